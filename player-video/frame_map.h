// Where each frame of the disc is in the disc files.
//
// A plain capture is one file whose frame F - F0 is the disc's frame F (F0,
// the disc frame of the file's first picture, is 1 by default). A capture
// with gaps, or cut into several files, is described by a map file, one
// range a line:
//
//   # first disc frame   file                first file frame
//   1                    side-a-part1.mkv    0
//   20001                side-a-part2.mkv    0
//
// A range runs from its first disc frame up to the next range's first, or
// to the end of its file if that comes sooner; what no range covers is a
// frame that is not on the disc. File names are relative to the map's
// folder and may hold spaces (the first and the last word of a line are the
// numbers); '#' starts a comment.
#ifndef VANTOR_PLAYER_VIDEO_FRAME_MAP_H
#define VANTOR_PLAYER_VIDEO_FRAME_MAP_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::player_video {

class FrameMap {
 public:
  struct Range {
    int32_t first_disc_frame;
    size_t file;  // index into files()
    int64_t first_file_frame;
  };
  struct Place {
    size_t file;
    int64_t frame;  // counted from the file's first picture, 0 on
  };

  // One file whose frame F - first_frame is the disc's frame F.
  static FrameMap Single(const std::string& file, int32_t first_frame);
  // A map's text; `folder` is what relative file names are taken from. On a
  // fault: nullopt, and *error says which line and why.
  static std::optional<FrameMap> Parse(const std::string& text, const std::string& folder, std::string* error);

  const std::vector<std::string>& files() const { return files_; }
  const std::vector<Range>& ranges() const { return ranges_; }
  // How many pictures a file holds, once it has been looked at; until then
  // its ranges run up to the next one.
  void SetFileFrames(size_t file, int64_t frames);

  std::optional<Place> Find(int32_t disc_frame) const;
  // The disc frame that a file's picture shows; nullopt when no range
  // covers it.
  std::optional<int32_t> DiscFrame(const Place& place) const;
  // The first disc frame after `disc_frame` that lies in another range or in
  // no range: where a playing disc leaves the picture it plays.
  int32_t RangeEnd(int32_t disc_frame) const;
  // The last disc frame any range covers.
  int32_t LastFrame() const;

 private:
  // The disc frames [first, end) that range i covers.
  int64_t End(size_t i) const;

  std::vector<std::string> files_;
  std::vector<int64_t> file_frames_;  // -1: not known
  std::vector<Range> ranges_;         // in disc order
};

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_FRAME_MAP_H
