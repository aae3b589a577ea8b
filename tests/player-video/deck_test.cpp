// What the media deck shows and sounds besides searches: play at the
// disc's rate, a still that holds, black for video off and stop, the frame
// display, each audio channel in the PCM, the frame map's gap and a second
// file, and a disc that can no longer be read.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "player-video/disc_watch.h"
#include "tests/player-video/media_fixture.h"

namespace vantor::testing {
namespace {

using player_video::FrameMap;
using player_video::SearchPace;
using sim::PlayerKind;

const sim::Disc kPal{"Philips 1983 (PAL)", 25.0, 54000};
TestDiscRecipe PalDisc() { return {"pal-side.mkv", 54000, 1, "25", kH264}; }
// A short file with sound, its pictures numbered from 1.
TestDiscRecipe ShortDisc() { return {"short-sound.mkv", 1000, 1, "25", kH264, true}; }

class MediaDeckTest : public MediaPlayerTest {
 protected:
  void StartPioneer(SearchPace pace = SearchPace::kFast) {
    Start({PlayerKind::kPioneer, kPal, pace, "", ""}, FrameMap::Single(TestDisc(PalDisc()), 1));
  }
  // Waits until the picture in memory is `frame` (or black for -2).
  bool ScreenShows(int64_t frame, double seconds = 5) {
    return PumpUntil([&] { return frame == -2 ? IsBlack(Screen()) : NumberOf(Screen()) == frame; }, seconds);
  }
};

TEST_F(MediaDeckTest, PlayAdvancesAtTheDiscsRate) {
  Start({PlayerKind::kPhilips, kPal, SearchPace::kFast, "", ""}, FrameMap::Single(TestDisc(PalDisc()), 1));
  EXPECT_EQ(Printable(Exchange("F01000N\r", 3)), Printable("A1\r"));
  auto start = std::chrono::steady_clock::now();
  for (double seconds : {1.0, 3.0}) {
    Pump(seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t shown = NumberOf(Screen());
    // Within one frame a second of the rate, plus the one the clock reading
    // may fall between.
    EXPECT_NEAR(static_cast<double>(shown), 1000 + 25 * elapsed, 1 + elapsed) << "after " << elapsed << " s";
  }
}

TEST_F(MediaDeckTest, AStillHoldsItsFrameExactly) {
  StartPioneer();
  EXPECT_EQ(Printable(Exchange("02000SEPL\r", 2)), Printable("R\r"));
  Pump(0.7);
  EXPECT_EQ(Printable(Exchange("ST\r", 2)), Printable("R\r"));
  int32_t frame = deck_->Frame();
  ASSERT_TRUE(ScreenShows(frame)) << "the still shows " << NumberOf(Screen()) << ", the deck says " << frame;
  Pump(0.5);
  EXPECT_EQ(NumberOf(Screen()), frame) << "half a second later";
  EXPECT_EQ(deck_->FrameOnScreen(), frame);
}

TEST_F(MediaDeckTest, VideoOffAndStopShowBlack) {
  StartPioneer();
  EXPECT_EQ(Printable(Exchange("00166SE\r", 2)), Printable("R\r"));
  EXPECT_EQ(NumberOf(Screen()), 166);
  EXPECT_EQ(Printable(Exchange("0VD\r", 2)), Printable("R\r"));
  EXPECT_TRUE(ScreenShows(-2)) << "video off";
  EXPECT_EQ(deck_->FrameOnScreen(), -1);
  EXPECT_EQ(Printable(Exchange("1VD\r", 2)), Printable("R\r"));
  EXPECT_TRUE(ScreenShows(166)) << "video on again";
  EXPECT_EQ(Printable(Exchange("RJ\r", 2)), Printable("R\r"));
  EXPECT_TRUE(ScreenShows(-2)) << "stopped";
}

TEST_F(MediaDeckTest, TheFrameDisplayDrawsOnThePicture) {
  StartPioneer();
  EXPECT_EQ(Printable(Exchange("00166SE\r", 2)), Printable("R\r"));
  player_video::Picture plain = Screen();
  EXPECT_EQ(Printable(Exchange("1DS\r", 2)), Printable("R\r"));
  ASSERT_TRUE(PumpUntil([&] { return Screen().rgb != plain.rgb; }, 5)) << "the display never showed";
  // Drawn at the top left, the blocks of the picture elsewhere as they were.
  const player_video::Picture& shown = Screen();
  size_t changed_low = 0;
  for (int y = shown.height / 2; y < shown.height; ++y) {
    for (int x = 0; x < shown.width * 3; ++x) {
      size_t i = static_cast<size_t>(y) * shown.width * 3 + x;
      changed_low += shown.rgb[i] != plain.rgb[i];
    }
  }
  EXPECT_EQ(changed_low, 0u) << "pixels changed in the picture's lower half";
  EXPECT_EQ(Printable(Exchange("0DS\r", 2)), Printable("R\r"));
  EXPECT_TRUE(PumpUntil([&] { return Screen().rgb == plain.rgb; }, 5)) << "the display stayed";
}

TEST_F(MediaDeckTest, TheDecksPaceHoldsTheAnswerBackToTheModelsSearchTime) {
  StartPioneer(SearchPace::kDeck);
  EXPECT_EQ(Printable(Exchange("SA\r", 2)), Printable("R\r"));
  Nanos sent = events_.Now();
  EXPECT_EQ(Printable(Exchange("30000SE\r", 2)), Printable("R\r"));
  Nanos answered = *FirstSent(sent);
  EXPECT_GE(answered - sent, sim::TimedDeck::SearchTime(1, 30000)) << "answered before the model's search time";
  EXPECT_EQ(NumberOf(Screen()), 30000);
}

// The channels of the sound written while the short disc plays: whether
// each is heard.
struct Heard {
  bool left;
  bool right;
};

// The first 0.2 s are left out: sound that was in the output's buffer
// before the switch (its latency) may still come out as it was.
Heard ReadPcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double sum[2] = {0, 0};
  size_t count = 0;
  for (size_t i = 44 + 4 * 9600; i + 4 <= bytes.size(); i += 4, ++count) {
    for (int c = 0; c < 2; ++c) {
      int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i + 2 * c]) |
                                            static_cast<uint8_t>(bytes[i + 2 * c + 1]) << 8);
      sum[c] += static_cast<double>(sample) * sample;
    }
  }
  EXPECT_GT(count, 14400u) << "less than 0.5 s of sound in " << path;
  auto rms = [&](int c) { return count ? std::sqrt(sum[c] / static_cast<double>(count)) : 0.0; };
  return {rms(0) > 100, rms(1) > 100};
}

struct AudioCase {
  const char* name;
  PlayerKind kind;
  std::string switches;  // sent before the play
  size_t answer_bytes;
  Heard heard;
};

class AudioChannels : public MediaPlayerTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioChannels, EachSwitchSilencesItsChannel) {
  const AudioCase& c = GetParam();
  std::string pcm = std::string(VANTOR_TEST_DISC_DIR) + "/sound-" + c.name + ".wav";
  std::remove(pcm.c_str());
  Start({c.kind, kPal, SearchPace::kFast, "", pcm}, FrameMap::Single(TestDisc(ShortDisc()), 1));
  if (!c.switches.empty()) Exchange(c.switches, c.answer_bytes);
  if (c.kind == PlayerKind::kSony) {
    Exchange("\x3A", 1);  // play
  } else {
    EXPECT_EQ(Printable(Exchange("00100SEPL\r", 2)), Printable("R\r"));
  }
  Pump(1.5);
  player_.reset();  // the deck goes before its screen
  screen_.reset();  // the sound file complete
  Heard heard = ReadPcm(pcm);
  EXPECT_EQ(heard.left, c.heard.left) << "channel 1 (left)";
  EXPECT_EQ(heard.right, c.heard.right) << "channel 2 (right)";
}

const AudioCase kAudioCases[] = {
    {"Both", PlayerKind::kPioneer, "", 0, {true, true}},
    {"Channel1Only", PlayerKind::kPioneer, "1AD\r", 2, {true, false}},
    {"Channel2Only", PlayerKind::kPioneer, "2AD\r", 2, {false, true}},
    {"Neither", PlayerKind::kPioneer, "0AD\r", 2, {false, false}},
    {"SonyChannel1Off", PlayerKind::kSony, "\x47", 1, {false, true}},
    {"SonyMute", PlayerKind::kSony, "\x24", 1, {false, false}},
};
INSTANTIATE_TEST_SUITE_P(Switches, AudioChannels, ::testing::ValuesIn(kAudioCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MediaDeckTest, TheMapsGapIsNotOnTheDiscAndItsFilesAreShown) {
  std::string error;
  auto map = FrameMap::Parse("1 " + TestDisc(ShortDisc()) + " 0\n2001 " + TestDisc(PalDisc()) + " 2000\n", "", &error);
  ASSERT_TRUE(map) << error;
  map->SetFileFrames(0, 1000);
  map->SetFileFrames(1, 54000);
  Start({PlayerKind::kPioneer, kPal, SearchPace::kFast, "", ""}, *map);
  struct Case {
    int32_t frame;
    const char* answer;
    int64_t shown;  // the number on the picture afterwards
  };
  const Case cases[] = {
      {500, "R\r", 500},      {1000, "R\r", 1000},  // the short file
      {1001, "E12\r", 1000},  {1500, "E12\r", 1000}, {2000, "E12\r", 1000},  // the gap: the picture stays
      {2001, "R\r", 2001},    {40000, "R\r", 40000},  // the whole side from its frame 2000 on
      {700, "R\r", 700},      // and back to the short file
  };
  for (const Case& c : cases) {
    char command[16];
    std::snprintf(command, sizeof command, "%05dSE\r", static_cast<int>(c.frame));
    EXPECT_EQ(Printable(Exchange(command, std::string(c.answer).size())), Printable(c.answer)) << c.frame;
    EXPECT_EQ(NumberOf(Screen()), c.shown) << "after the search for " << c.frame;
  }
}

TEST_F(MediaDeckTest, PlayGoesOnAcrossTheMapsRangesAndIsBlackInAGap) {
  std::string error;
  // The short file holds frames 1 to 1000, the whole side from 1001 on; then
  // a gap from 3001 to 3999.
  auto map = FrameMap::Parse("1 " + TestDisc(ShortDisc()) + " 0\n1001 " + TestDisc(PalDisc()) + " 1000\n" +
                                 "3001 " + TestDisc(ShortDisc()) + " 999\n4000 " + TestDisc(PalDisc()) + " 3999\n",
                             "", &error);
  ASSERT_TRUE(map) << error;
  Start({PlayerKind::kPioneer, kPal, SearchPace::kFast, "", ""}, *map);
  EXPECT_EQ(Printable(Exchange("00980SEPL\r", 2)), Printable("R\r"));
  EXPECT_TRUE(PumpUntil([&] { return NumberOf(Screen()) > 1010; }, 5))
      << "from the short file on into the side; shows " << NumberOf(Screen());
  EXPECT_EQ(Printable(Exchange("02990SEPL\r", 2)), Printable("R\r"));
  EXPECT_TRUE(ScreenShows(-2)) << "the gap after 3000";
}

TEST_F(MediaDeckTest, ADiscThatCannotBeReadFindsNothingAndShowsBlack) {
  StartPioneer();
  EXPECT_EQ(Printable(Exchange("00166SE\r", 2)), Printable("R\r"));
  deck_->SetFault("the disc file is gone");
  EXPECT_TRUE(ScreenShows(-2));
  EXPECT_EQ(Printable(Exchange("00200SE\r", 4)), Printable("E12\r"));
  EXPECT_EQ(Printable(Exchange("?F\r", 6)), Printable("00166\r")) << "the player still answers";
}

TEST_F(MediaDeckTest, AFilePulledOutMidRunLeavesAPlayerWithAFaultyDisc) {
  // A disc file of its own, to be pulled out.
  std::string disc = std::string(VANTOR_TEST_DISC_DIR) + "/pulled-out-" + std::to_string(getpid()) + ".mkv";
  std::filesystem::copy_file(TestDisc(ShortDisc()), disc, std::filesystem::copy_options::overwrite_existing);
  Start({PlayerKind::kPioneer, kPal, SearchPace::kFast, "", ""}, FrameMap::Single(disc, 1));
  std::vector<std::string> said;
  player_video::DiscWatch watch(events_, files_, *screen_, *deck_, [&said](const std::string& why) {
    said.push_back(why);
  });
  EXPECT_EQ(Printable(Exchange("00500SEPL\r", 2)), Printable("R\r"));
  ASSERT_EQ(std::rename(disc.c_str(), (disc + ".away").c_str()), 0);
  std::remove((disc + ".away").c_str());
  ASSERT_TRUE(PumpUntil([&] { return !said.empty(); }, 5)) << "the pulled file was not noticed";
  EXPECT_EQ(said, std::vector<std::string>{"'" + disc + "' is gone (No such file or directory)"});
  EXPECT_TRUE(ScreenShows(-2));
  EXPECT_EQ(Printable(Exchange("00200SE\r", 4)), Printable("E12\r")) << "a search on the faulty disc";
  EXPECT_EQ(Printable(Exchange("PL\r", 2)), Printable("R\r")) << "the port still answers";
  Pump(1.5);
  EXPECT_EQ(said.size(), 1u) << "said once";
}

}  // namespace
}  // namespace vantor::testing
