#include "platform/host/host_console.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tty/sudden_exit.h"

namespace vantor::host {

namespace {

// Shared with the signal handlers, so plain globals of async-signal-safe kinds.
volatile sig_atomic_t g_stop_signals = 0;  // SIGINT, SIGTERM, SIGHUP seen
volatile sig_atomic_t g_hard_signals = 0;  // SIGINT, SIGTERM seen
volatile sig_atomic_t g_key_mode = 0;      // the terminal is in key mode
volatile sig_atomic_t g_console_speaker = 0;
int g_signal_write_fd = -1;
struct termios g_saved_termios;

constexpr long kPitClock = 1193182;  // the speaker's timer input, Hz

// Async-signal-safe: tcsetattr, ioctl, write.
void RestoreTerminalNow() {
  if (g_key_mode) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
    g_key_mode = 0;
  }
  if (g_console_speaker) ioctl(STDOUT_FILENO, KIOCSOUND, 0);
}

void WakeLoop() {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(g_signal_write_fd, &byte, 1);
  (void)ignored;
  errno = saved;
}

void OnStopSignal(int signo) {
  if (signo != SIGHUP) {
    // The hang-up of a terminal can come twice (kernel and shell); a person
    // or a service manager repeating SIGINT/SIGTERM means: now.
    if (g_hard_signals > 0) {
      tty::UndoAtSuddenExit();
      RestoreTerminalNow();
      signal(signo, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signo);
      sigprocmask(SIG_UNBLOCK, &set, nullptr);  // blocked while its handler runs
      raise(signo);
      _exit(128 + signo);
    }
    g_hard_signals = g_hard_signals + 1;
  }
  g_stop_signals = g_stop_signals + 1;
  WakeLoop();
}

// Ctrl-Z: give the terminal back while stopped; SIGCONT brings key mode back.
void OnSuspend(int) {
  int saved = errno;
  bool was_key_mode = g_key_mode;
  RestoreTerminalNow();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued; returning from the handler blocks SIGTSTP again until then.
  signal(SIGTSTP, OnSuspend);
  if (was_key_mode) WakeLoop();
  errno = saved;
}

volatile sig_atomic_t g_continued = 0;
void OnContinue(int) {
  g_continued = 1;
  WakeLoop();
}

bool InForeground() {
  pid_t group = tcgetpgrp(STDIN_FILENO);
  return group != -1 && group == getpgrp();
}

void Install(int signo, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace

HostConsole::HostConsole() {
  if (pipe2(signal_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    signal_pipe_[0] = signal_pipe_[1] = -1;
  }
  g_signal_write_fd = signal_pipe_[1];
  Install(SIGINT, OnStopSignal);
  Install(SIGTERM, OnStopSignal);
  Install(SIGHUP, OnStopSignal);
  Install(SIGTSTP, OnSuspend);
  Install(SIGCONT, OnContinue);
  // A closed standard output must not kill the bridge before the player
  // has its stop sequence; writes then just fail.
  signal(SIGPIPE, SIG_IGN);

  stdout_tty_ = isatty(STDOUT_FILENO);
  if (ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0) {
    speaker_ = Speaker::kConsole;
    g_console_speaker = 1;
  } else if (stdout_tty_) {
    speaker_ = Speaker::kBell;
  }
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) EnterKeyMode();
}

void HostConsole::EnterKeyMode() {
  // In the background the keys belong to the shell (and tcsetattr would stop us).
  if (g_key_mode || !InForeground()) return;
  struct termios mode = g_saved_termios;
  mode.c_lflag &= ~(ICANON | ECHO | ECHONL);  // ISIG stays: Ctrl-C is a stop signal
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // Typed-ahead input would stop the bridge at once; it is not a key press
  // for this run.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0) g_key_mode = 1;
}

int HostConsole::key_fd() const { return g_key_mode && !key_pressed_ ? STDIN_FILENO : -1; }

int HostConsole::output_fd() const { return output_gone_ ? -1 : STDOUT_FILENO; }

void HostConsole::HandleKeyEvents(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) key_pressed_ = true;
}

void HostConsole::HandleOutputEvents(short revents) {
  // A pipe's write end reports POLLERR once its reader is gone; a terminal
  // POLLHUP after a hang-up.
  if (revents & (POLLERR | POLLHUP)) output_gone_ = true;
}

void HostConsole::HandleSignalPipe() {
  char drain[64];
  while (read(signal_pipe_[0], drain, sizeof drain) > 0) {
  }
  if (g_continued) {
    g_continued = 0;
    EnterKeyMode();  // back in the foreground after a suspend, or moved there
  }
}

bool HostConsole::stop_requested() const {
  return key_pressed_ || g_stop_signals > 0 || output_gone_;
}

void HostConsole::Write(const char* data, size_t size) {
  if (size == 0) return;
  out_.append(data, size);
  last_byte_ = data[size - 1];
  if (out_.size() >= 4096) Flush();
}

void HostConsole::Flush() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&pfd, 1, 1000) <= 0) break;
    } else {
      // Gone (a closed pipe, a hung-up terminal): the text is dropped, and
      // a closed pipe ends the run.
      if (n < 0 && errno == EPIPE) output_gone_ = true;
      break;
    }
  }
  out_.clear();
}

void HostConsole::EndLastLine() {
  if (last_byte_ != '\n') Write("\n", 1);
}

void HostConsole::ClearScreen() {
  // Only a terminal has a screen; a log file or a journal gets no escapes.
  if (stdout_tty_) Write("\033[H\033[2J", 7);
}

void HostConsole::SoundOn(uint16_t hz) {
  switch (speaker_) {
    case Speaker::kConsole:
      if (hz > 0) ioctl(STDOUT_FILENO, KIOCSOUND, static_cast<int>(kPitClock / hz));
      break;
    case Speaker::kBell:
      Write("\a", 1);
      Flush();
      break;
    case Speaker::kNone:
      break;
  }
}

void HostConsole::SoundOff() {
  if (speaker_ == Speaker::kConsole) ioctl(STDOUT_FILENO, KIOCSOUND, 0);
}

void HostConsole::Restore() {
  Flush();
  RestoreTerminalNow();
}

}  // namespace vantor::host
