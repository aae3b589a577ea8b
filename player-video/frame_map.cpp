/*
 * Parses the map text into ranges and translates between disc frames and pictures in files, both
 * ways. Parse() makes the first disc frames strictly rising, and the searches from the back rely
 * on that order. A range's end is not stored but worked out by End() at each question, so a length
 * given to SetFileFrames() takes effect at once.
 */
#include "player-video/frame_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace vantor::player_video {

namespace {

// The end of a last range whose file length is not known: beyond any int32_t frame, yet far from
// overflowing int64_t.
constexpr int64_t kUnbounded = int64_t{1} << 40;

// Digits only, so no sign or space gets through, and at most 12 of them, which strtoll cannot
// overflow on. On false, *value is untouched.
bool ReadNumber(const std::string& word, int64_t* value) {
  if (word.empty() || word.size() > 12) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtoll(word.c_str(), nullptr, 10);
  return true;
}

// Dropping '\r' lets a map with Windows line ends be read.
std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

}  // namespace

FrameMap FrameMap::Single(const std::string& file, int32_t first_frame) {
  FrameMap map;
  map.files_ = {file};
  map.file_frames_ = {-1};
  map.ranges_ = {{first_frame, 0, 0}};
  return map;
}

std::optional<FrameMap> FrameMap::Parse(const std::string& text, const std::string& folder, std::string* error) {
  FrameMap map;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    ++number;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t first_end = line.find_first_of(" \t");
    size_t last_begin = line.find_last_of(" \t");
    if (first_end == std::string::npos) {
      return fail("not 'first disc frame, file, first file frame'");
    }
    // What lies between the first and the last blank is the name: in "1 side a.mkv 0" that is
    // "side a.mkv". A line of two words leaves nothing here and is refused below.
    std::string file = Trim(line.substr(first_end, last_begin - first_end));
    int64_t disc_frame = 0, file_frame = 0;
    if (file.empty()) return fail("not 'first disc frame, file, first file frame'");
    if (!ReadNumber(line.substr(0, first_end), &disc_frame) || disc_frame > 99999) {
      return fail("the first disc frame is not a frame number (0 to 99999)");
    }
    if (!ReadNumber(line.substr(last_begin + 1), &file_frame)) {
      return fail("the first file frame is not a number");
    }
    if (!map.ranges_.empty() && disc_frame <= map.ranges_.back().first_disc_frame) {
      return fail("the ranges must come in the order of the disc, each starting after the one before");
    }
    std::string path = file[0] == '/' || folder.empty() ? file : folder + "/" + file;
    // A file named in several ranges gets one index, so it is listed once and its length holds for
    // all of them.
    auto known = std::find(map.files_.begin(), map.files_.end(), path);
    size_t index = static_cast<size_t>(known - map.files_.begin());
    if (known == map.files_.end()) {
      map.files_.push_back(path);
      map.file_frames_.push_back(-1);
    }
    map.ranges_.push_back({static_cast<int32_t>(disc_frame), index, file_frame});
  }
  if (map.ranges_.empty()) {
    number = 0;
    *error = "it holds no range";
    return std::nullopt;
  }
  return map;
}

void FrameMap::SetFileFrames(size_t file, int64_t frames) {
  if (file < file_frames_.size()) file_frames_[file] = frames;
}

// The sooner of the next range's start and the file's end. A range from disc frame 1 at file frame
// 0, with 500 pictures and the next range at 20001, ends at 501. A start beyond the file's last
// picture makes the range empty, not negative.
int64_t FrameMap::End(size_t i) const {
  const Range& r = ranges_[i];
  int64_t end = i + 1 < ranges_.size() ? ranges_[i + 1].first_disc_frame : kUnbounded;
  int64_t frames = file_frames_[r.file];
  if (frames >= 0) end = std::min(end, r.first_disc_frame + std::max<int64_t>(0, frames - r.first_file_frame));
  return end;
}

// From the back, the first range that starts at or before the frame is the only one that can hold
// it; past its end lies a gap.
std::optional<FrameMap::Place> FrameMap::Find(int32_t disc_frame) const {
  for (size_t i = ranges_.size(); i-- > 0;) {
    const Range& r = ranges_[i];
    if (disc_frame < r.first_disc_frame) continue;
    if (disc_frame >= End(i)) return std::nullopt;
    return Place{r.file, r.first_file_frame + (disc_frame - r.first_disc_frame)};
  }
  return std::nullopt;
}

// Where several ranges show the same picture, the lowest disc frame is returned.
std::optional<int32_t> FrameMap::DiscFrame(const Place& place) const {
  for (size_t i = 0; i < ranges_.size(); ++i) {
    const Range& r = ranges_[i];
    if (r.file != place.file || place.frame < r.first_file_frame) continue;
    int64_t disc = r.first_disc_frame + (place.frame - r.first_file_frame);
    if (disc < End(i)) return static_cast<int32_t>(disc);
  }
  return std::nullopt;
}

// With a range covering 1 to 500 and the next at 20001, frame 300 gives 501, but frame 600, in the
// gap, gives just 601. Before the first range it gives that range's start.
int32_t FrameMap::RangeEnd(int32_t disc_frame) const {
  for (size_t i = ranges_.size(); i-- > 0;) {
    if (disc_frame < ranges_[i].first_disc_frame) continue;
    int64_t end = End(i);
    if (disc_frame >= end) return disc_frame + 1;
    return static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
  }
  return ranges_.empty() ? disc_frame + 1 : ranges_.front().first_disc_frame;
}

// While the last range's file length is unknown, this is INT32_MAX.
int32_t FrameMap::LastFrame() const {
  int64_t last = 0;
  for (size_t i = 0; i < ranges_.size(); ++i) last = std::max(last, End(i) - 1);
  return static_cast<int32_t>(std::min<int64_t>(last, INT32_MAX));
}

}  // namespace vantor::player_video
