// Disc frames to file pictures: the first frame's offset, a map's ranges
// bounded by the next range and by their file's length, the gaps between,
// and the maps refused with the line and the reason.
#include "player-video/frame_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantor::player_video {
namespace {

// Checks how a FrameMap turns a disc frame into a file's index and a picture within that file, and
// back again. Maps come from Single, for one file, or from Parse, for a text of ranges; the files'
// lengths are given afterwards with SetFileFrames, and from then on they bound the lookups. File
// pictures count from 0, whatever number the disc's first frame has. Lookups are compared as
// "file:picture" text, so one table column holds both hits and misses.
std::string Where(const std::optional<FrameMap::Place>& place) {
  if (!place) return "not on the disc";
  return std::to_string(place->file) + ":" + std::to_string(place->frame);
}

TEST(FrameMap, OneFileStartsAtTheFirstFrame) {
  struct Case {
    int32_t first_frame;
    int32_t disc_frame;
    std::string where;
  };
  // The picture is the disc frame less the first frame: 150 - 100 = 50. No length is set here, so
  // only the lower bound can refuse a frame.
  const Case cases[] = {
      {1, 1, "0:0"}, {1, 54000, "0:53999"}, {1, 0, "not on the disc"},  // default F0: frame 1 is the first picture
      {100, 99, "not on the disc"}, {100, 100, "0:0"}, {100, 150, "0:50"},
      {0, 0, "0:0"},
  };
  for (const Case& c : cases) {
    FrameMap map = FrameMap::Single("disc.mkv", c.first_frame);
    EXPECT_EQ(Where(map.Find(c.disc_frame)), c.where) << "F0 " << c.first_frame << ", frame " << c.disc_frame;
  }
  FrameMap map = FrameMap::Single("disc.mkv", 1);
  // With 54000 pictures starting at disc frame 1, the last is 1 + 54000 - 1 = 54000. DiscFrame
  // goes the other way: picture 165 is frame 166.
  map.SetFileFrames(0, 54000);
  EXPECT_EQ(Where(map.Find(54001)), "not on the disc") << "past the file's last picture";
  EXPECT_EQ(map.LastFrame(), 54000);
  EXPECT_EQ(map.DiscFrame({0, 165}), 166);
}

TEST(FrameMap, RangesAndTheGapsBetweenThem) {
  std::string error;
  // The file name may hold spaces, as it is what stands between the two numbers. Relative names
  // are put under the folder given, absolute ones are kept.
  auto map = FrameMap::Parse(
      "# first disc frame, file, first file frame\n"
      "1 part one.mkv 0\n"
      "\n"
      "1001   /discs/b.mkv   500   # the second part, after a gap\n"
      "3001 part one.mkv 2000\n",
      "/media/stick", &error);
  ASSERT_TRUE(map) << error;
  // Three ranges but two files: a name used twice shares one index, so one SetFileFrames call
  // serves both of its ranges.
  ASSERT_EQ(map->files().size(), 2u);
  EXPECT_EQ(map->files()[0], "/media/stick/part one.mkv");
  EXPECT_EQ(map->files()[1], "/discs/b.mkv");
  map->SetFileFrames(0, 2100);
  map->SetFileFrames(1, 1000);
  struct Case {
    int32_t disc_frame;
    std::string where;
  };
  // Frame 1500 is picture 500 + (1500 - 1001) = 999, the last of b.mkv's 1000; frame 3100 is 2000
  // + (3100 - 3001) = 2099, the last of 2100.
  const Case cases[] = {
      {1, "0:0"},       {1000, "0:999"},  // up to the next range
      {1001, "1:500"},  {1500, "1:999"},  // b.mkv ends with its 1000th picture
      {1501, "not on the disc"}, {3000, "not on the disc"},  // the gap
      {3001, "0:2000"}, {3100, "0:2099"}, {3101, "not on the disc"},  // the file's end
  };
  for (const Case& c : cases) EXPECT_EQ(Where(map->Find(c.disc_frame)), c.where) << "frame " << c.disc_frame;
  // 1001 + (700 - 500) = 1201.
  EXPECT_EQ(map->DiscFrame({1, 700}), 1201);
  EXPECT_EQ(map->DiscFrame({1, 100}), std::nullopt) << "before the range's first file frame";
  EXPECT_EQ(map->LastFrame(), 3100);
}

TEST(FrameMap, MapsThatAreRefusedSayWhichLineAndWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "it holds no range"},
      {"# only a comment\n", "it holds no range"},
      {"1\n", "line 1: not 'first disc frame, file, first file frame'"},
      {"1 a.mkv\n", "line 1: not 'first disc frame, file, first file frame'"},
      {"x a.mkv 0\n", "line 1: the first disc frame is not a frame number (0 to 99999)"},
      {"100000 a.mkv 0\n", "line 1: the first disc frame is not a frame number (0 to 99999)"},
      {"1 a.mkv -5\n", "line 1: the first file frame is not a number"},
      {"1 a.mkv 0\n\n1 b.mkv 0\n",
       "line 3: the ranges must come in the order of the disc, each starting after the one before"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(FrameMap::Parse(c.text, "", &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace vantor::player_video
