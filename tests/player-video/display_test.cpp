// The disc's picture on a real output: a window on an X display (a private
// Xvfb) and, where this machine has one, DRM/KMS. The picture is read back
// through libmpv's screenshot of what it shows, as --stills writes it.
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/player-video/media_fixture.h"
#include "tests/support/child_process.h"

namespace vantor::testing {
namespace {

using player_video::FrameMap;
using player_video::VideoOut;

// Puts an emulated Pioneer player on a real video output and checks that the pictures read back
// are the frames it was asked for. Each test settles which output is there, calls the fixture's
// Start to open the screen and the player, and then runs the shared searches. Those send commands
// over the emulated cable and read stills from the same screen_ that the player's deck draws on.
// For the window, the X server has to be up and named in the environment before Start, and has to
// outlive the screen.
const sim::Disc kPal{"Philips 1983 (PAL)", 25.0, 54000};
TestDiscRecipe PalDisc() { return {"pal-side.mkv", 54000, 1, "25", kH264}; }

// A private X server for the test's life; its display in display().
class Xvfb {
 public:
  // The server picks a free display number itself and writes it to the descriptor named by
  // -displayfd, so the read below also waits until there is a display. On a failure display_ stays
  // empty, which the test checks.
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      EndWithTheTest(test);
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // With this copy of the write end left open, the read would block forever if the server ended
    // without writing.
    close(fds[1]);
    char number[16] = {};
    ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    // "99\n" gives n = 3; the newline is taken off and display_ becomes ":99".
    if (n > 0) display_ = ":" + std::string(number, static_cast<size_t>(n - (number[n - 1] == '\n')));
  }
  ~Xvfb() {
    // The guard matters after a failed fork: kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class DisplayTest : public MediaPlayerTest {
 protected:
  // Searches for each frame; what libmpv shows is that frame.
  void SearchesShowTheirFrames() {
    // The searches go forward to 30001 and then far back to 2.
    for (int32_t frame : {166, 30001, 2}) {
      char command[16];
      // Five digits, padded with zeros: 166 is sent as "00166SE\r".
      std::snprintf(command, sizeof command, "%05dSE\r", static_cast<int>(frame));
      EXPECT_EQ(Printable(Exchange(command, 2)), Printable("R\r"));
      // The process id keeps test processes running side by side from writing over each other's
      // still.
      std::string still = std::string(VANTOR_TEST_DISC_DIR) + "/display-" + std::to_string(getpid()) + ".png";
      std::string error;
      ASSERT_TRUE(screen_->WriteStill(still, &error)) << error;
      EXPECT_EQ(NumberOf(ReadPng(still)), frame);
      std::remove(still.c_str());
    }
  }
};

TEST_F(DisplayTest, AWindowShowsTheFrameAskedFor) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "not under AddressSanitizer: the X11 and GL drivers that libmpv loads leave allocations behind in "
                  "modules unloaded by the end, which LeakSanitizer reports and cannot name";
#endif
  if (system("command -v Xvfb >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "Xvfb is missing (tests/player-video/install-deps.sh)";
    GTEST_SKIP() << "Xvfb is missing (sh tests/player-video/install-deps.sh, as root, installs it)";
  }
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb gave no display";
  setenv("DISPLAY", x.display().c_str(), 1);
  // Without this, the window could open on the Wayland desktop of whoever runs the test.
  unsetenv("WAYLAND_DISPLAY");
  Start({sim::PlayerKind::kPioneer, kPal, player_video::SearchPace::kFast, "", "", VideoOut::kWindow},
        FrameMap::Single(TestDisc(PalDisc()), 1));
  SearchesShowTheirFrames();
  // x is a local and ends with this body, before the fixture's destructor runs, so the window must
  // close here while its server lives. The player goes first because its deck holds a reference to
  // the screen.
  player_.reset();
  screen_.reset();
}

TEST_F(DisplayTest, DrmShowsTheFrameAskedFor) {
  glob_t found;
  bool drm = glob("/dev/dri/card*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  if (!drm) GTEST_SKIP() << "this machine has no /dev/dri/card*: the DRM/KMS output is not tried here";
  Start({sim::PlayerKind::kPioneer, kPal, player_video::SearchPace::kFast, "", "", VideoOut::kDrm},
        FrameMap::Single(TestDisc(PalDisc()), 1));
  SearchesShowTheirFrames();
}

}  // namespace
}  // namespace vantor::testing
