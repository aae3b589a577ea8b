// vantor-player as a process: what it refuses before the port is touched,
// with a clear line and a status (2 for the command line, 1 for the disc,
// the display or the port), and --check-disc's report and refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/player-video/test_disc.h"
#include "tests/support/child_process.h"
#include "tests/support/launcher.h"

namespace vantor::testing {
namespace {

// Runs the vantor-player executable as a child process and checks its exit status and what it
// prints. RunPlayer forks, gathers standard output and standard error until both close or the time
// is up, and returns them with the status. The tests give it command lines that must be refused,
// ports that cannot be taken, and discs to check, made by TestDisc or written on the spot. They
// compare fixed parts of the messages where the rest can vary, and the whole text where it is
// known.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs vantor-player with `args` (and `env` added), waiting up to 120 s.
Ran RunPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  int out_pipe[2], err_pipe[2];
  // The four pipe descriptors close at exec, while the copies dup2 makes on 1 and 2 do not carry
  // the flag and stay open for the program.
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  // Taken before the fork, since getpid in the child gives the child's own id.
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    EndWithTheTest(test);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // putenv keeps the pointer and copies nothing; the strings in env last until execv, which
    // passes the changed environment on. "DISPLAY=" sets an empty value, it does not remove the
    // variable.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<std::string> words = LaunchWords(VANTOR_PLAYER_EXECUTABLE);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must not change from here on.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves the test's own exit handlers and copied output
    // buffers alone.
    _exit(127);
  }
  // The parent must drop its write ends, or the reads would never meet the end of file and each
  // run would last until the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Ran ran;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  // Both pipes are read in turn as data comes, so the program cannot block on one full pipe while
  // the test waits on the other. The poll's limit of 1000 ms brings the loop back to the deadline
  // even when nothing is printed.
  while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
    poll(fds, 2, 1000);
    for (int i = 0; i < 2; ++i) {
      // A closed write end may be reported as POLLHUP alone; the read then returns 0 and the pipe
      // is counted as done.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll passes over an entry whose descriptor is negative, so the other pipe can go on
        // alone.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? ran.out : ran.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // A pipe still open here means the deadline has passed; without the kill, waitpid could wait
  // forever.
  if (open_fds > 0) kill(pid, SIGKILL);
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, which matches no status the tests expect.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // This does not stop the test, so the caller still gets the output gathered so far to show with
  // its own failures.
  EXPECT_EQ(open_fds, 0) << "vantor-player did not end within 120 s";
  return ran;
}

std::string Folder() { return VANTOR_TEST_DISC_DIR; }
TestDiscRecipe PalDisc() { return {"pal-side.mkv", 54000, 1, "25", kH264}; }

TEST(PlayerProgram, BadInputIsRefusedBeforeThePortIsTouched) {
  std::string pal = TestDisc(PalDisc());
  std::string program_stream = TestDisc({"program-stream.mpg", 300, 1, "25", "-c:v mpeg2video -f vob"});
  std::string short_disc = TestDisc({"short.mkv", 3000, 1, "25", kH264});
  std::string text = Folder() + "/not-a-video.mkv";
  std::ofstream(text) << "not a video\n";
  // Where --port-pty would have its link made; the loop below checks after each run that nothing
  // is there.
  std::string pty = Folder() + "/program-test-com1";
  std::vector<std::string> port = {"--kind", "PIONEER", "--port-pty", pty};
  // Adds to a copy of the common port arguments, so the cases do not affect each other.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = port;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string says;
  };
  // The text in `says` is a part of the message, as folder names differ between machines. In
  // EscapedArgument the argument holds a real escape byte, and the message must show it as the
  // four characters \x1b. The short disc is sound as a video and refused for its length alone,
  // 3000 frames against 46674.
  const Case cases[] = {
      {"NoArguments", {}, {}, 2, "no player kind: give --kind PHILIPS, PHILIPS_OLD, PIONEER or SONY"},
      {"UnknownKind", {"--kind", "LD700"}, {}, 2, "--kind 'LD700': not a player kind"},
      {"TwoPorts", with({"--port", "/dev/ttyUSB0", "--disc", pal}), {}, 2, "--port and --port-pty both given"},
      {"NoDisc", port, {}, 2, "no disc: give --disc FILE"},
      {"BadRate", with({"--rate", "9601", "--disc", pal}), {}, 2, "--rate '9601': not a rate"},
      {"BadVideo", with({"--video", "hdmi", "--disc", pal}), {}, 2, "--video 'hdmi': not a video output"},
      {"EscapedArgument", {"--kind", "A\x1b[2J"}, {}, 2, "--kind 'A\\x1b[2J'"},
      {"NoFile", with({"--disc", Folder() + "/absent.mkv"}), {}, 1, "absent.mkv': No such file or directory"},
      {"AFolder", with({"--disc", Folder()}), {}, 1, "a folder, not a video file"},
      {"NotAVideo", with({"--disc", text}), {}, 1, "not-a-video.mkv': not a video file"},
      {"TooShort", with({"--disc", short_disc}), {}, 1,
       "the disc is too short for the game: its last frame is 3000, the games ask for frames up to 46674"},
      {"Unseekable", with({"--disc", program_stream}), {}, 1, "an MPEG program stream (VOB, MPG) cannot be seeked"},
      {"NoDrm", with({"--disc", pal, "--video", "drm"}), {}, 1, "(to run without a screen: --video none)"},
      {"NoDesktop", with({"--disc", pal, "--video", "window"}), {"DISPLAY=", "WAYLAND_DISPLAY="}, 1,
       "no desktop to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set) (to run without a screen: "
       "--video none)"},
      {"StillsFolderMissing", with({"--disc", pal, "--video", "none", "--stills", Folder() + "/absent"}), {}, 1,
       "the stills folder"},
      {"MetricsFileADevice", with({"--disc", pal, "--video", "none", "--metrics-file", "/dev/null"}), {}, 1,
       "the metrics file '/dev/null'"},
  };
  for (const Case& c : cases) {
    struct stat info;
    // The case expects DRM output to fail, which can be counted on only where /dev/dri does not
    // exist.
    if (std::string(c.name) == "NoDrm" && stat("/dev/dri", &info) == 0) continue;  // this machine has one
    Ran ran = RunPlayer(c.args, c.env);
    EXPECT_EQ(ran.status, c.status) << c.name << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.name << " says: " << ran.err;
    // No message may carry a raw escape byte, which a terminal would obey.
    EXPECT_EQ(ran.err.find('\x1b'), std::string::npos) << c.name;
    // lstat looks at the link itself, so even one that points nowhere would be found.
    EXPECT_NE(lstat(pty.c_str(), &info), 0) << c.name << ": the port's link was made";
  }
}

TEST(PlayerProgram, APortThatCannotBeTakenIsRefusedWithItsReason) {
  std::string pal = TestDisc(PalDisc());
  struct Case {
    const char* port;
    const char* says;
  };
  // The first text stops after the colon because the system's own reason follows. /dev/null exists
  // and can be opened, but is no terminal, so it gets the program's own reason.
  const Case cases[] = {
      {"/dev/ttyVANTOR-absent", "vantor-player: the port '/dev/ttyVANTOR-absent': "},
      {"/dev/null", "vantor-player: the port '/dev/null': not a serial device"},
  };
  for (const Case& c : cases) {
    Ran ran = RunPlayer({"--kind", "SONY", "--port", c.port, "--disc", pal, "--video", "none", "--audio", "none"});
    EXPECT_EQ(ran.status, 1) << c.port << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.port << " says: " << ran.err;
  }
}

TEST(PlayerProgram, CheckDiscReportsTheFileAndItsSeeks) {
  Ran ran = RunPlayer({"--check-disc", TestDisc(PalDisc())});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The line on seeks is matched by its end only, as measured times differ from run to run.
  for (const char* line : {"  container: Matroska / WebM\n", "  codec: h264, 160x120\n",
                           "  frame rate: 25 a second, constant\n", "  frames: 54000\n",
                           "  keyframe interval: 12 (longest 12)\n",
                           "disc (Philips 1983 (PAL)): frames 1 to 54000; the games ask for frames up to 46674: covered\n",
                           "(50 random exact seeks)\n", "OK: the disc can be played\n"}) {
    EXPECT_NE(ran.out.find(line), std::string::npos) << "no line " << line << " in:\n" << ran.out;
  }
  // Too short: the facts and the seeks still, then the refusal.
  ran = RunPlayer({"--check-disc", TestDisc({"short.mkv", 3000, 1, "25", kH264})});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find("  frames: 3000\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("the games ask for frames up to 46674: NOT covered\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("(50 random exact seeks)\n"), std::string::npos) << ran.out;
  // The whole of standard error is compared, so any further message would fail the test too.
  EXPECT_EQ(ran.err, "vantor-player: the disc is too short for the game: its last frame is 3000, the games ask for "
                     "frames up to 46674\n");
  // The same disc passed above; naming an edition that runs at 29.97 makes its 25 pictures a
  // second the reason to refuse it.
  ran = RunPlayer({"--check-disc", TestDisc(PalDisc()), "--edition", "NTSC_1983"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("its frame rate is 25 pictures a second; the disc's edition runs at 29.97"),
            std::string::npos)
      << ran.err;
}

TEST(PlayerProgram, CheckDiscRefusesAProgramStreamWithTheCommandThatMendsIt) {
  std::string ps = TestDisc({"program-stream.mpg", 300, 1, "25", "-c:v mpeg2video -f vob"});
  Ran ran = RunPlayer({"--check-disc", ps});
  EXPECT_EQ(ran.status, 1);
  // The suggested file lies beside the source, with "-disc.mkv" in place of the extension:
  // /d/program-stream.mpg gives /d/program-stream-disc.mkv. The rate after -r is the 25 that the
  // stream was made with.
  std::string command = "ffmpeg -i '" + ps + "' -map 0:v:0 -map 0:a? -r 25 -c:v libx264 -preset slow -crf 18 -g 12 "
                        "-bf 0 -pix_fmt yuv420p -c:a flac '" + ps.substr(0, ps.rfind('/')) +
                        "/program-stream-disc.mkv'";
  EXPECT_EQ(ran.err, "vantor-player: '" + ps +
                         "': an MPEG program stream (VOB, MPG) cannot be seeked exactly: it has no index of its "
                         "pictures\n  make one that can be with:\n  " + command + "\n");
  // The refusal comes before any of the report is printed, unlike that of the short disc, which
  // follows its facts and seeks.
  EXPECT_EQ(ran.out, "");
}

}  // namespace
}  // namespace vantor::testing
