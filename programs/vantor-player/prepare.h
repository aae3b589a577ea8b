// What vantor-player checks and opens before it touches the port: the
// frame map, the disc files (a video that can be seeked exactly, long
// enough for the games), the stills folder, the metrics file, and the
// screen, which shows the disc's first picture. Each refusal is one line
// for a person, with a hint where one helps.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_PREPARE_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_PREPARE_H

#include <memory>
#include <optional>
#include <string>

#include "player-video/disc_files.h"
#include "player-video/frame_map.h"
#include "player-video/mpv_screen.h"
#include "programs/vantor-player/options.h"

namespace vantor::player_front {

// The map of the options: the --frame-map file read, or the one --disc
// file from --first-frame. nullopt and *why when the map cannot be read.
std::optional<player_video::FrameMap> ReadFrameMap(const PlayerOptions& options, std::string* why);

// The output --video asks for, as this computer has it: auto is a window on
// a desktop (DISPLAY or WAYLAND_DISPLAY set), else DRM/KMS. nullopt and *why
// (with the hint --video none) when there is nothing to show it on.
std::optional<player_video::VideoOut> ResolveVideo(player_video::VideoOut asked, std::string* why);

struct Prepared {
  player_video::FrameMap map = player_video::FrameMap::Single("", 1);
  player_video::DiscFiles files;
  std::unique_ptr<player_video::MpvScreen> screen;
};

// False with *why at the first fault.
bool Prepare(const PlayerOptions& options, Prepared* prepared, std::string* why);

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_PREPARE_H
