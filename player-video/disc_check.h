// Whether disc files can be played as the disc: what is checked before a
// run touches its port, and `vantor-player --check-disc`, which also reads
// every packet and measures the exact seeks.
#ifndef VANTOR_PLAYER_VIDEO_DISC_CHECK_H
#define VANTOR_PLAYER_VIDEO_DISC_CHECK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player-video/disc_probe.h"
#include "player-video/frame_map.h"
#include "sim/deck.h"

namespace vantor::player_video {

// Why a file cannot be seeked exactly, "" when it can: an MPEG program or
// transport stream, a variable rate, a rate that is not the edition's.
std::string WhyNotSeekable(const DiscFacts& facts, double edition_fps);
// The ffmpeg command that makes a file that can be (H.264 in MKV, a
// keyframe every 12 pictures, no B-frames, at the edition's rate), the
// names quoted for a POSIX shell.
std::string ReencodeCommand(const std::string& path, double edition_fps);
// The last disc frame the built-in games ask for on this edition.
int32_t GamesLastFrame(const sim::Disc& disc);

// The files of `map` probed (every packet when `thorough`), their lengths
// set in it. False with *why, the file named, for the first that is not a
// video or cannot be seeked exactly (with the command that re-encodes it).
bool JudgeFiles(const std::vector<int>& fds, const std::vector<std::string>& paths, const sim::Disc& disc,
                bool thorough, FrameMap* map, std::vector<DiscFacts>* facts, std::string* why);
// Whether the map reaches the games' last frame; false with *why.
bool CoversGames(const FrameMap& map, const sim::Disc& disc, std::string* why);
// JudgeFiles, then CoversGames.
bool JudgeDisc(const std::vector<int>& fds, const std::vector<std::string>& paths, const sim::Disc& disc,
               bool thorough, FrameMap* map, std::vector<DiscFacts>* facts, std::string* why);

// --check-disc: prints the facts of each file, whether the games' frames
// are covered and the time of 50 random exact seeks; the refusal on `err`.
// 0 when the disc can be played, 1 when not.
int CheckDisc(const std::vector<std::string>& paths, FrameMap map, const sim::Disc& disc, std::FILE* out,
              std::FILE* err);

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_DISC_CHECK_H
