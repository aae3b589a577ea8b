#include "tests/dos/dosbox_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace vantor::dostest {

namespace fs = std::filesystem;
using machine::kMillisecond;
using machine::kSecond;
using machine::Nanos;

namespace {

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Environment of a child: ours with some variables replaced or removed
// (an empty value removes).
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (auto& [k, v] : changes) replaced = replaced || k == key;
    if (!replaced) env.push_back(entry);
  }
  for (auto& [k, v] : changes)
    if (!v.empty()) env.push_back(k + "=" + v);
  return env;
}

// Started with fork and exec rather than posix_spawn, so that it ends with
// the test; throws when the program can't be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output, int extra_fd = -1) {
  (void)extra_fd;  // inherited as it is (not close-on-exec)
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Closed by a successful exec; a byte on it says the child could not start.
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls: the test has threads of its own.
    testing::EndWithTheTest(test);
    int in = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0 && out >= 0 && dup2(in, 0) == 0 && dup2(out, 1) == 1 && dup2(out, 2) == 2) {
      execve(args[0], args.data(), envp.data());
    }
    (void)!write(started[1], "x", 1);
    _exit(127);
  }
  close(started[1]);
  char failed;
  ssize_t n = 0;
  while (pid > 0 && (n = read(started[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  bool exec_failed = n == 1;
  close(started[0]);
  if (exec_failed) waitpid(pid, nullptr, 0);
  if (pid < 0 || exec_failed) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

std::string SerialLine(uint16_t port) {
  if (port == 0) return "disabled";
  return "nullmodem server:127.0.0.1 port:" + std::to_string(port) + " transparent:0 txdelay:0";
}

}  // namespace

std::string MissingTools(bool keys) {
  std::string missing;
  if (FindInPath("dosbox").empty()) missing += " dosbox";
  if (keys && FindInPath("Xvfb").empty()) missing += " Xvfb";
  if (keys && FindInPath("xdotool").empty()) missing += " xdotool";
  return missing.empty() ? "" : missing.substr(1);
}

Dosbox::Dosbox(RealTimeLoop& loop, const DosboxProgram& program) : loop_(loop) {
  char pattern[] = "/tmp/vantor-dosbox-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fs::create_directory(dir_ + "/c");
  std::string name = fs::path(program.com_file).filename().string();
  program_name_ = fs::path(program.com_file).stem().string();
  fs::copy_file(program.com_file, dir_ + "/c/" + name);
  for (const std::string& file : program.extra_files)
    fs::copy_file(file, dir_ + "/c/" + fs::path(file).filename().string());

  std::ofstream conf(dir_ + "/dosbox.conf");
  conf << "[sdl]\nfullscreen=false\noutput=surface\n"
       << "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" << dir_ << "/capture\n"
       << "[render]\nframeskip=0\n"
       << "[cpu]\ncore=normal\ncycles=max\n"
       << "[mixer]\nnosound=true\n"
       << "[serial]\nserial1=" << SerialLine(program.com1_port) << "\nserial2="
       << SerialLine(program.com2_port) << "\nserial3=disabled\nserial4=disabled\n"
       << "[dos]\nkeyboardlayout=none\n"
       << "[autoexec]\nmount c " << dir_ << "/c\nc:\n";
  for (const std::string& line : program.before) conf << line << "\n";
  conf << name << " " << program.command_tail << " > OUT.TXT\n"
       << "echo 0 > RC.TXT\n";
  // "if errorlevel n" holds for a status of n or more, so the last line of
  // the file is the status. (DOSBox's shell opens a redirection even when
  // the condition fails, hence appending.)
  for (int n = 1; n <= 9; n++) conf << "if errorlevel " << n << " echo " << n << " >> RC.TXT\n";
  for (const std::string& line : program.after) conf << line << "\n";
  conf << "exit\n";
  conf.close();

  std::vector<std::pair<std::string, std::string>> env = {{"HOME", dir_},
                                                          {"SDL_AUDIODRIVER", "dummy"}};
  if (program.keys) {
    StartXvfb();
    env.push_back({"DISPLAY", display_});
    env.push_back({"SDL_VIDEODRIVER", ""});
  } else {
    env.push_back({"DISPLAY", ""});
    env.push_back({"SDL_VIDEODRIVER", "dummy"});
  }
  dosbox_pid_ = Spawn({FindInPath("dosbox"), "-conf", dir_ + "/dosbox.conf", "-noconsole"},
                      ChildEnvironment(env), dir_ + "/dosbox.log");
}

// Whether an X server answers on the local socket of a display number.
static bool DisplayAnswers(const std::string& number) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + number;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

void Dosbox::StartXvfb() {
  // Each test takes a display number of its own, drawn at random from a
  // wide range: Xvfb's own search for a free number (-displayfd alone) races
  // with servers that other tests start at the same moment, and a number
  // that another test has just given up may still lose its socket to that
  // server's shutdown. A number in use makes Xvfb end at once; another is
  // drawn. Xvfb writes the number to the pipe once it is ready. -noreset:
  // by default the server resets when its last client leaves (here, the
  // probe below), and a client that connects during that reset, as DOSBox
  // does on a loaded machine, is refused ("Couldn't open X11 display").
  std::random_device seed;
  std::mt19937 draw(seed());
  for (int attempt = 0; attempt < 20; attempt++) {
    std::string number = std::to_string(std::uniform_int_distribution<int>(1000, 59999)(draw));
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    xvfb_pid_ = Spawn({FindInPath("Xvfb"), ":" + number, "-displayfd", std::to_string(fds[1]),
                       "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
                      ChildEnvironment({}), dir_ + "/xvfb.log", fds[1]);
    close(fds[1]);
    std::string answer;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      answer += c;
    }
    close(fds[0]);
    if (answer == number && waitpid(xvfb_pid_, nullptr, WNOHANG) == 0 && DisplayAnswers(number)) {
      display_ = ":" + number;
      return;
    }
    kill(xvfb_pid_, SIGTERM);
    waitpid(xvfb_pid_, nullptr, 0);
    xvfb_pid_ = -1;
  }
  throw std::runtime_error("Xvfb did not start: " + ReadFile("xvfb.log"));
}

Dosbox::~Dosbox() {
  if (dosbox_pid_ > 0 && !Exited()) {
    kill(dosbox_pid_, SIGKILL);
    waitpid(dosbox_pid_, nullptr, 0);
  }
  if (xvfb_pid_ > 0) {
    kill(xvfb_pid_, SIGTERM);
    waitpid(xvfb_pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!std::getenv("VANTOR_KEEP_DOSBOX_DIR")) fs::remove_all(dir_, ignored);
}

bool Dosbox::Exited() {
  if (exited_) return true;
  int status;
  if (waitpid(dosbox_pid_, &status, WNOHANG) == dosbox_pid_) exited_ = true;
  return exited_;
}

bool Dosbox::WaitExit(Nanos timeout) {
  return loop_.RunUntil([this] { return Exited(); }, timeout);
}

bool Dosbox::PressKey(const std::string& key) {
  if (display_.empty()) return false;
  // Waits until DOSBox's window title names the running program (a key
  // typed while DOSBox still sets up its window is lost), gives the window
  // the focus and types into it with the XTEST extension (SDL ignores
  // synthetic events sent to a window).
  pid_t pid = Spawn({FindInPath("xdotool"), "search", "--sync", "--name",
                     "DOSBox.*Program: +" + program_name_, "windowfocus",
                     "--sync", "key", "--clearmodifiers", key},
                    ChildEnvironment({{"DISPLAY", display_}}), dir_ + "/xdotool.log");
  int status = 0;
  bool done = loop_.RunUntil(
      [&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30 * kSecond);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  // xdotool may end with an X error when the key ends the program and
  // DOSBox closes its window at once; the key has been typed by then.
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
         loop_.RunUntil([this] { return Exited(); }, 2 * kSecond);
}

std::string Dosbox::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Dosbox::Console() const {
  std::string raw = ReadFile("c/OUT.TXT");
  std::string text;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

std::optional<int> Dosbox::Status() const {
  std::string rc = ReadFile("c/RC.TXT");
  std::optional<int> status;
  for (char c : rc)
    if (c >= '0' && c <= '9') status = c - '0';
  return status;
}

std::string Dosbox::Log() const {
  std::string log = ReadFile("dosbox.log");
  std::string xvfb = ReadFile("xvfb.log");
  if (!display_.empty()) log += "--- Xvfb on display " + display_ + ":\n" + xvfb;
  return log;
}

}  // namespace vantor::dostest
