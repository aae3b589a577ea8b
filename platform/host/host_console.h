// The person's side of the host: standard output for the bridge's console,
// the terminal as the keyboard, the stop signals, and the speaker.
//
// Keyboard: when standard input is a terminal and the program runs in its
// foreground, the terminal is put into non-canonical mode without echo, so a
// single key press is seen; the key is looked at (poll), never read. The
// mode is restored at exit, when the program is suspended, and before a
// second stop signal ends it; pending input is discarded then, so the key
// that stopped the bridge does not land in the shell.
// Signals: SIGINT, SIGTERM and SIGHUP count as a key press, so the bridge
// stops the normal way and the player gets its stop sequence; a second
// SIGINT or SIGTERM ends the program at once, after putting the devices'
// own settings back and removing the lock files (tty/sudden_exit.h). Without a
// terminal only the signals end a run. Standard output that goes away (the reader of a pipe
// ended) counts as a key press too; SIGPIPE is ignored so that it cannot end
// the program before the player's stop sequence.
// Speaker: the PC speaker through KIOCSOUND on a Linux virtual console, else
// the terminal bell once per tone when standard output is a terminal, else
// nothing.
#ifndef VANTOR_PLATFORM_HOST_HOST_CONSOLE_H
#define VANTOR_PLATFORM_HOST_HOST_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::host {

class HostConsole {
 public:
  HostConsole();  // installs the signal handlers and sets up the terminal; lives until exit
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // What the event loop polls: the terminal while no key has been seen
  // (-1 otherwise), the read end of the signal pipe, and standard output
  // for its going away (-1 once it has gone).
  int key_fd() const;
  int signal_fd() const { return signal_pipe_[0]; }
  int output_fd() const;
  // After poll(): a readable terminal is a key press (also a hung-up one).
  void HandleKeyEvents(short revents);
  // After poll() reported an error or hang-up on standard output.
  void HandleOutputEvents(short revents);
  // After the signal pipe turned readable: empties it, takes the signal in.
  void HandleSignalPipe();
  // Whether a key press, a stop signal or the end of standard output has
  // come. Cheap; no system call.
  bool stop_requested() const;

  // Standard output, buffered; Flush() writes it out (before the program
  // blocks, and at exit).
  void Write(const char* data, size_t size);
  void Flush();
  void ClearScreen();

  void SoundOn(uint16_t hz);
  void SoundOff();

  // Ends the console's last line with a line feed if it has none, so that
  // a reader of lines gets it too.
  void EndLastLine();

  // Terminal and speaker back as they were; output flushed.
  void Restore();

 private:
  void EnterKeyMode();

  int signal_pipe_[2] = {-1, -1};
  bool key_pressed_ = false;
  bool stdout_tty_ = false;
  bool output_gone_ = false;  // standard output's reader went away
  char last_byte_ = '\n';     // of the console so far
  enum class Speaker { kNone, kBell, kConsole } speaker_ = Speaker::kNone;
  std::string out_;
};

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_CONSOLE_H
