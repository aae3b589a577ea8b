#include "tests/host/vantor_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/launcher.h"

namespace vantor::hosttest {

PtyPeer::PtyPeer(Kind kind) {
  int slave = -1;
  char name[128];
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  tcgetattr(slave, &own_settings_);
  if (kind == kSerialDevice) {
    cfmakeraw(&own_settings_);
    tcsetattr(slave, TCSANOW, &own_settings_);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Only the test holds the master: closing it must hang the device up.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  device_ = name;
  close(slave);
}

PtyPeer::~PtyPeer() { Close(); }

void PtyPeer::Close() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPeer::Send(const std::string& bytes) {
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    }
  }
}

size_t PtyPeer::Offer(const std::string& bytes) {
  if (master_ < 0 || bytes.empty()) return 0;
  ssize_t n = write(master_, bytes.data(), bytes.size());
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The hang-up of TIOCVHANGUP by vhangup() in a child whose controlling
// terminal the device becomes: for qemu's user-mode emulation, which does
// not translate that ioctl (ENOSYS). The child ignores the SIGHUP it gets.
static bool HangUpAsControllingTerminal(const char* device) {
  const pid_t test = getpid();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    testing::EndWithTheTest(test);
    signal(SIGHUP, SIG_IGN);
    int fd = setsid() < 0 ? -1 : open(device, O_RDWR | O_NONBLOCK);
    _exit(fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0 && vhangup() == 0 ? 0 : 1);
  }
  int status;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PtyPeer::HangUp() {
  int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool done = ioctl(fd, TIOCVHANGUP) == 0 || (errno == ENOSYS && HangUpAsControllingTerminal(device_.c_str()));
  close(fd);
  if (!done) return false;
  // The settings stay with the pseudo-terminal: put the first ones back.
  return tcsetattr(master_, TCSANOW, &own_settings_) == 0;
}

bool PtyPeer::Exclusive() const {
  // Root opens it past TIOCEXCL and asks; anyone else is refused.
  int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  bool known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  close(fd);
  return known && exclusive != 0;
}

termios PtyPeer::settings() const {
  termios mode = {};
  tcgetattr(master_, &mode);  // the slave side's, which the program sets
  return mode;
}

bool PtyPeer::ReadAvailable() {
  bool any = false;
  char data[512];
  for (;;) {
    if (master_ < 0) return any;
    ssize_t n = read(master_, data, sizeof data);
    if (n <= 0) {
      hung_up_ = n < 0 && errno == EIO;  // no one has the slave open, nothing left
      return any;
    }
    hung_up_ = false;
    any = true;
    std::string chunk(data, static_cast<size_t>(n));
    received += chunk;
    if (on_receive) on_receive(chunk);
  }
}

std::string LauncherWords() {
  std::string words;
  for (const char* word : testing::kLauncher) {
    if (word) words += std::string("'") + word + "' ";
  }
  return words;
}

void PlayPioneer(PtyPeer& player) {
  player.on_receive = [&player](const std::string& chunk) {
    for (char c : chunk) {
      if (c == '\r') player.Send("R\r");
    }
  };
}

void PlaySony(PtyPeer& player) {
  player.on_receive = [&player](const std::string& chunk) {
    for (char c : chunk) {
      player.Send(c == '@' ? "\x0A\x01" : "\x0A");
    }
  };
}

void PlayPhilips(PtyPeer& player) {
  auto line = std::make_shared<std::string>();
  player.on_receive = [&player, line](const std::string& chunk) {
    for (char c : chunk) {
      if (c != '\r') {
        *line += c;
        continue;
      }
      if (*line == ",1") player.Send("S\r");
      if (!line->empty() && (*line)[0] == 'F') {
        player.Send(line->find('N') != std::string::npos ? "1\r" : "0\r");
      }
      line->clear();
    }
  };
}

FloodThread::FloodThread(int fd, unsigned seed) : fd_(fd) {
  std::mt19937 random(seed);
  for (int i = 0; i < 65536; ++i) bytes_ += static_cast<char>(random());
  thread_ = std::thread([this] { Run(); });
}

FloodThread::~FloodThread() {
  stop_ = true;
  thread_.join();
}

void FloodThread::Run() {
  size_t at = 0;
  while (!stop_) {
    ssize_t n = write(fd_, bytes_.data() + at, std::min<size_t>(4096, bytes_.size() - at));
    if (n > 0) {
      written_ += static_cast<size_t>(n);
      at = (at + static_cast<size_t>(n)) % bytes_.size();
    } else {
      pollfd pfd = {fd_, POLLOUT, 0};
      poll(&pfd, 1, 10);
    }
  }
}

VantorProcess::VantorProcess(const std::string& executable, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             const StartOptions& options) {
  const std::string& terminal = options.terminal;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.stderr_terminal) {
    // err_pipe[0] the master side, err_pipe[1] the program's terminal.
    if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t test = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    testing::EndWithTheTest(test);
    if (terminal.empty()) {
      // Its own process group, so signals sent to the test don't reach it.
      if (options.new_session) {
        setsid();
      } else {
        setpgid(0, 0);
      }
      dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
    } else {
      // A session leader's first terminal opened becomes its controlling one.
      setsid();
      dup2(open(terminal.c_str(), O_RDWR), STDIN_FILENO);
    }
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // As a shell starts it: a closed pipe would end it by SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    struct stat st;
    if (options.journal_stream && fstat(STDERR_FILENO, &st) == 0) {
      std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      setenv("JOURNAL_STREAM", stream.c_str(), 1);
    }
    if (options.as_nobody) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
      testing::EndWithTheTest(test);
    }
    std::vector<char*> argv;
    for (const char* word : testing::kLauncher) {
      if (word && !options.machine_program) argv.push_back(const_cast<char*>(word));
    }
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

VantorProcess::~VantorProcess() {
  if (!Poll()) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  close(err_fd_);
}

void VantorProcess::Signal(int signo) { kill(pid_, signo); }

std::optional<int> VantorProcess::Poll() {
  if (status_) return status_;
  int status;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  ReadOutput();
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
  return status_;
}

void VantorProcess::ReadOutput() {
  char data[4096];
  for (int fd : {out_fd_, err_fd_}) {
    if (fd < 0) continue;
    ssize_t n;
    while ((n = read(fd, data, sizeof data)) > 0) {
      (fd == out_fd_ ? out : err).append(data, static_cast<size_t>(n));
    }
  }
}

void VantorProcess::CloseOutput() {
  ReadOutput();
  close(out_fd_);
  out_fd_ = -1;
}

// Fields 3 (the state) and on of /proc/PID/stat, after the command name,
// which may hold blanks.
static std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields(3);
  if (text.rfind(')') == std::string::npos) return fields;
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  while (rest >> field) fields.push_back(field);
  return fields;
}

double VantorProcess::CpuSeconds() const {
  std::vector<std::string> fields = StatFields(pid_);
  if (fields.size() <= 15) return 0;
  long ticks = std::stol(fields[14]) + std::stol(fields[15]);  // utime, stime
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

unsigned long VantorProcess::ControllingTerminal() const {
  std::vector<std::string> fields = StatFields(pid_);
  return fields.size() > 7 ? std::stoul(fields[7]) : 0;  // tty_nr
}

// Once the program has ended: takes in what it wrote last. A pseudo-terminal
// hands the bytes written before the slave side was closed to the master up
// to a second or so later on a loaded machine; the master reports the
// hang-up (EIO) only when nothing is left.
static void DrainAfterExit(const std::vector<PtyPeer*>& peers) {
  Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool all_closed = true;
    for (PtyPeer* peer : peers) {
      peer->ReadAvailable();
      all_closed &= peer->master() < 0 || peer->hung_up();
    }
    if (all_closed || Clock::now() >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool PumpUntil(VantorProcess& process, const std::vector<PtyPeer*>& peers,
               const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    // Checked before `done`, which may itself ask whether the program ended.
    if (process.Poll()) {
      DrainAfterExit(peers);
      process.ReadOutput();
      return done();
    }
    if (done()) return true;
    if (Clock::now() >= end) return done();
    std::vector<pollfd> fds;
    for (PtyPeer* peer : peers) {
      if (peer->master() >= 0) fds.push_back({peer->master(), POLLIN, 0});
    }
    if (process.out_fd() >= 0) fds.push_back({process.out_fd(), POLLIN, 0});
    fds.push_back({process.err_fd(), POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), 5);
    bool any = false;
    for (PtyPeer* peer : peers) any |= peer->ReadAvailable();
    process.ReadOutput();
    // A master without anyone on its slave side reports a hang-up at once;
    // don't spin on it while the program opens (or reopens) the device.
    if (ready > 0 && !any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetospeed(&a) == cfgetospeed(&b) && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace vantor::hosttest
