// End-to-end harness for the real `vantor` executable: pseudo-terminals
// standing in for the board and the player, the process with its standard
// output and error captured, and one loop that moves bytes between them in
// real time while the test code plays the two peers.
#ifndef VANTOR_TESTS_HOST_VANTOR_PROCESS_H
#define VANTOR_TESTS_HOST_VANTOR_PROCESS_H

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor::hosttest {

// One pseudo-terminal: the test holds the master side, the program under
// test opens the slave side as its serial device.
class PtyPeer {
 public:
  // A serial device starts raw, as another program left it: unlike a
  // closed serial port, a pseudo-terminal whose master is open echoes
  // what it receives when its settings say so, into what the test reads.
  // A terminal (a keyboard, a program's own terminal) starts as a shell
  // finds it, canonical and echoing.
  enum Kind { kSerialDevice, kTerminal };
  explicit PtyPeer(Kind kind = kSerialDevice);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& device() const { return device_; }
  // The settings it was made with, and those it has now.
  const termios& own_settings() const { return own_settings_; }
  termios settings() const;
  int master() const { return master_; }
  void Send(const std::string& bytes);
  // Writes what the device takes now, without waiting; returns how much.
  size_t Offer(const std::string& bytes);
  // Closes the master side: for the program the device has gone away.
  void Close();
  // Unplugs the device as the program that holds it sees a USB adapter
  // unplugged (every open file of the slave side hung up) and leaves it
  // back with the settings it had at first, under its own number: for the
  // program the same device after a replug. Opening the slave past the
  // program's TIOCEXCL needs root; returns false without it.
  bool HangUp();

  // Everything received from the program, in order.
  std::string received;
  // Called with each chunk of bytes as it arrives; may call Send().
  std::function<void(const std::string& chunk)> on_receive;

  // Whether the device is left for exclusive use (TIOCEXCL): a plain user
  // can't open it then. False where that can't be told.
  bool Exclusive() const;

  // Reads what is there; returns false when nothing could be read.
  bool ReadAvailable();
  // Whether the last read found no one on the slave side (and nothing left).
  bool hung_up() const { return hung_up_; }

 private:
  int master_ = -1;
  std::string device_;
  termios own_settings_ = {};  // the settings it was made with
  bool hung_up_ = false;
};

// Well-behaved players on a pseudo-terminal, answering as they receive.
// Pioneer: every command line completes at once ("R").
void PlayPioneer(PtyPeer& player);
// Sony: every byte acknowledged (0x0A); a search ('C' ... '@') completes at
// once (0x01).
void PlaySony(PtyPeer& player);
// The newer Philips: its start command ",1" answered "S", a search with
// play "1", without it "0"; empty lines (the extra carriage returns) and
// the rest unanswered.
void PlayPhilips(PtyPeer& player);

// Random bytes of every value, written into `fd` from a thread of its own
// without a pause for as long as the object lives: the pseudo-terminal
// always holds more than the program has read.
class FloodThread {
 public:
  FloodThread(int fd, unsigned seed);
  ~FloodThread();
  FloodThread(const FloodThread&) = delete;
  FloodThread& operator=(const FloodThread&) = delete;
  size_t written() const { return written_; }

 private:
  void Run();
  int fd_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> written_{0};
  std::thread thread_;
};

// How the program is started besides its arguments and environment.
struct StartOptions {
  // Standard input is /dev/null (no terminal, as under a service manager),
  // or this device as the controlling terminal of a new session, the
  // program in its foreground.
  std::string terminal;
  // Run as user and group "nobody" (the test runs as root).
  bool as_nobody = false;
  // Standard error is a pseudo-terminal (read as `err`, with the
  // terminal's CR LF line ends) instead of a pipe.
  bool stderr_terminal = false;
  // JOURNAL_STREAM names standard error, as systemd sets it for a service
  // whose output goes to the journal.
  bool journal_stream = false;
  // A program of the machine the tests run on (/bin/sh), not of this
  // build: started as it is, never through the launcher.
  bool machine_program = false;
  // Without a terminal, in a session of its own, as a service runs: the
  // first terminal it opened without O_NOCTTY would become its controlling
  // terminal.
  bool new_session = false;
};

// The words that start a program of this build, for a shell command line:
// empty, or in a cross build the emulator's (quoted, with a blank after).
std::string LauncherWords();

// The program, started with arguments and environment, standard output and
// error captured.
class VantorProcess {
 public:
  VantorProcess(const std::string& executable, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const StartOptions& options = {});
  ~VantorProcess();  // kills the program if it still runs
  VantorProcess(const VantorProcess&) = delete;
  VantorProcess& operator=(const VantorProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signo);
  // The exit status once the program has ended normally; -1 - signo if a
  // signal ended it; nullopt while it runs.
  std::optional<int> Poll();

  std::string out;  // standard output so far
  std::string err;  // standard error so far
  int out_fd() const { return out_fd_; }
  int err_fd() const { return err_fd_; }
  void ReadOutput();
  // Closes the test's end of standard output, as a reader that went away.
  void CloseOutput();

  // CPU time (user + system) used so far, from /proc.
  double CpuSeconds() const;
  // The device number of its controlling terminal, 0 for none, from /proc.
  unsigned long ControllingTerminal() const;

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::optional<int> status_;
};

// Moves bytes until `done` holds or `timeout` passes; returns `done`'s last
// value. Once the program has ended, takes in what it sent last (the tty may
// hand it over a little later) before the final test of `done`.
using Clock = std::chrono::steady_clock;
bool PumpUntil(VantorProcess& process, const std::vector<PtyPeer*>& peers,
               const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Whether two settings agree in their flags and rate.
bool SameSettings(const termios& a, const termios& b);

// Bytes in a readable form for failure messages: \r, \n, \t, \xNN.
std::string Printable(const std::string& bytes);

}  // namespace vantor::hosttest

#endif  // VANTOR_TESTS_HOST_VANTOR_PROCESS_H
