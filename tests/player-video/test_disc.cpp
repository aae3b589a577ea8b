/*
 * Makes video files of numbered pictures and reads the numbers back from decoded ones. TestDisc
 * returns a file that is already there, or takes a lock and has Encode pipe the output of Picture
 * into an ffmpeg child process. NumberOf reverses the block pattern that Picture draws, so the two
 * must keep the same layout and levels that can be told apart.
 */
#include "tests/player-video/test_disc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "player-video/png_picture.h"
#include "tests/support/launcher.h"

namespace vantor::testing {

namespace {

// Where the discs are kept: the build's folder, or one that several builds
// share (VANTOR_TEST_DISCS; .ci/run's builds, the emulated ones among them,
// which would otherwise each encode the same discs). The build's folder is
// made either way: the tests keep what they write there.
std::string Folder() {
  mkdir(VANTOR_TEST_DISC_DIR, 0755);
  const char* shared = std::getenv("VANTOR_TEST_DISCS");
  // An empty variable counts as unset.
  if (!shared || !*shared) return VANTOR_TEST_DISC_DIR;
  mkdir(shared, 0755);
  return shared;
}

// Draws the low 16 bits of `number`, so numbers up to 65535 stay distinct. For 166, bits 1, 2, 5
// and 7 are white: the second and third blocks of the top row, the second and fourth of the next.
void Picture(const TestDiscRecipe& recipe, int64_t number, std::vector<uint8_t>* gray) {
  const int w = recipe.width, h = recipe.height, bw = w / 4, bh = h / 4;
  gray->assign(static_cast<size_t>(w) * h, 16);
  for (int bit = 0; bit < 16; ++bit) {
    if (!((number >> bit) & 1)) continue;
    int bx = (bit % 4) * bw, by = (bit / 4) * bh;
    for (int y = by; y < by + bh; ++y) {
      for (int x = bx; x < bx + bw; ++x) (*gray)[static_cast<size_t>(y) * w + x] = 235;
    }
  }
  if (!recipe.grain) return;
  // Seeded from the number, so a picture gets the same grain each time it is made.
  uint32_t state = static_cast<uint32_t>(number) * 2654435761u + 1;
  for (uint8_t& v : *gray) {
    state = state * 1664525u + 1013904223u;
    // The top four bits give 0 to 15, so the shift is -8 to 7: black becomes 8 to 23 and white 227
    // to 242, which neither wraps a byte nor confuses NumberOf.
    v = static_cast<uint8_t>(v + static_cast<int>(state >> 28) - 8);
  }
}

// Runs ffmpeg with `args`, its standard input the pictures.
bool Encode(const TestDiscRecipe& recipe, const std::string& out) {
  // In a cross build ffmpeg is the target's, as this test is.
  std::vector<std::string> args = LaunchWords("ffmpeg");
  // Raw video has no header, so size, format and rate must come before the input. -nostdin keeps
  // ffmpeg from taking picture bytes as key presses.
  args.insert(args.end(), {"-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s",
                           std::to_string(recipe.width) + "x" + std::to_string(recipe.height), "-r", recipe.rate,
                           "-i", "pipe:0"});
  if (recipe.sound) {
    // The tones have no end of their own; -shortest stops them with the pictures.
    for (const char* a : {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                          "sine=frequency=1000:sample_rate=48000", "-filter_complex",
                          "[1:a][2:a]amerge=inputs=2[a]", "-map", "0:v", "-map", "[a]", "-c:a", "pcm_s16le",
                          "-shortest"}) {
      args.push_back(a);
    }
  }
  // Split at white space only, with no quoting.
  std::istringstream words(recipe.video_args);
  for (std::string w; words >> w;) args.push_back(w);
  args.push_back(out);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    // Left open here, the write end would keep ffmpeg from ever seeing the end of its input.
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's read end closed, a write fails once ffmpeg has died, and SIGPIPE ignored
  // turns that into an error return instead of the test's death.
  close(pipe_fds[0]);
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<uint8_t> gray;
  bool written = true;
  for (int64_t i = 0; i < recipe.frames && written; ++i) {
    Picture(recipe, recipe.first_number + i, &gray);
    const uint8_t* p = gray.data();
    size_t left = gray.size();
    while (left > 0) {
      // A pipe may take only part of a picture, so the rest is offered again.
      ssize_t n = write(pipe_fds[1], p, left);
      if (n <= 0) {
        written = false;
        break;
      }
      p += n, left -= static_cast<size_t>(n);
    }
  }
  // Must come before waitpid: ffmpeg finishes only when its input ends.
  close(pipe_fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const char kH264[] = "-c:v libx264 -preset ultrafast -g 12 -bf 0 -pix_fmt yuv420p";

// The name alone identifies a disc: different recipes need different names, and a changed recipe
// has no effect while the old file exists.
std::string TestDisc(const TestDiscRecipe& recipe) {
  std::string path = Folder() + "/" + recipe.name;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return path;
  int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  flock(lock, LOCK_EX);
  // Looked up again under the lock, as another process may have made the disc during the wait.
  if (stat(path.c_str(), &info) != 0) {
    size_t dot = path.rfind('.');
    // The extension stays last, as in "pal-side.partial.mkv", because ffmpeg chooses the container
    // by it.
    std::string temporary = path.substr(0, dot) + ".partial" + path.substr(dot);
    if (Encode(recipe, temporary)) {
      rename(temporary.c_str(), path.c_str());
    } else {
      ADD_FAILURE() << "ffmpeg could not make the test disc " << path << " (sh tests/player-video/install-deps.sh)";
    }
  }
  close(lock);
  return path;
}

// Blocks scale with the picture's own size. At 160x120, bit 5 is sampled at x 60, y 45.
int64_t NumberOf(const player_video::Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return -1;
  int64_t number = 0;
  int bw = picture.width / 4, bh = picture.height / 4;
  for (int bit = 0; bit < 16; ++bit) {
    // The middle of the block, away from the edges that the encoder blurs.
    int x = (bit % 4) * bw + bw / 2, y = (bit / 4) * bh + bh / 2;
    const uint8_t* rgb = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
    int level = (rgb[0] + rgb[1] + rgb[2]) / 3;
    if (level > 60 && level < 190) return -1;
    if (level >= 190) number |= int64_t{1} << bit;
  }
  return number;
}

bool IsBlack(const player_video::Picture& picture) {
  if (picture.rgb.empty()) return false;
  for (uint8_t v : picture.rgb) {
    if (v > 8) return false;
  }
  return true;
}

player_video::Picture ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  player_video::Picture picture;
  if (!player_video::DecodePng(bytes, &picture)) picture = {};
  return picture;
}

}  // namespace vantor::testing
