// Test discs, made at test time by piping generated pictures into ffmpeg:
// small pictures (160x120 unless said), each carrying its own number as a 4x4 pattern of
// black and white blocks (bit 0 top left, row by row), so that a picture
// read back from the screen or from a still says which frame it is.
#ifndef VANTOR_TESTS_PLAYER_VIDEO_TEST_DISC_H
#define VANTOR_TESTS_PLAYER_VIDEO_TEST_DISC_H

#include <cstdint>
#include <string>

#include "player-video/mpv_screen.h"

namespace vantor::testing {

struct TestDiscRecipe {
  std::string name;        // the file's name in the build's test-disc folder, with its extension
  int64_t frames;          // pictures in the file
  int64_t first_number;    // the number the file's first picture carries
  const char* rate;        // ffmpeg's rate: "25", "30000/1001"
  std::string video_args;  // ffmpeg's output options for the video ("-c:v libx264 ...")
  bool sound = false;      // a tone of 440 Hz on the left, 1000 Hz on the right
  int width = 160;
  int height = 120;
  bool grain = false;      // noise over the pictures, for the decoder to work as on a real capture
};

// H.264 with a keyframe every 12 pictures and no B-frames.
extern const char kH264[];

// The file, made when it is not there yet (made once for all the tests of
// a build: under a lock, written beside and renamed). Fails the test when
// ffmpeg cannot make it.
std::string TestDisc(const TestDiscRecipe& recipe);

// The number a picture carries; -1 when its blocks are not clearly black
// or white (a black screen reads 0 only if every block is black, see
// IsBlack).
int64_t NumberOf(const player_video::Picture& picture);
// Whether every pixel is near black.
bool IsBlack(const player_video::Picture& picture);
// A PNG file read back; an empty picture when it is not one.
player_video::Picture ReadPng(const std::string& path);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_PLAYER_VIDEO_TEST_DISC_H
