// Pictures as PNG, for the stills the player writes and the tests that
// read them back.
#ifndef VANTOR_PLAYER_VIDEO_PNG_PICTURE_H
#define VANTOR_PLAYER_VIDEO_PNG_PICTURE_H

#include <string>

#include "player-video/mpv_screen.h"

namespace vantor::player_video {

// The PNG file's bytes; "" when libpng fails.
std::string EncodePng(const Picture& picture);
// An 8-bit RGB or RGBA PNG read into RGB; false when it is not one.
bool DecodePng(const std::string& bytes, Picture* picture);

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_PNG_PICTURE_H
