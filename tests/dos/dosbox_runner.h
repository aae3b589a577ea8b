// Runs a DOS program in DOSBox for a test: a private folder mounted as C:,
// the program's output redirected to a file and its exit status recorded by
// the batch file, COM1 and COM2 as null-modem clients of the harness's
// listening ports, and, when the test presses keys, a window on a private
// Xvfb display that xdotool can type into.
#ifndef VANTOR_TESTS_DOS_DOSBOX_RUNNER_H
#define VANTOR_TESTS_DOS_DOSBOX_RUNNER_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/dos/nullmodem_link.h"

namespace vantor::dostest {

struct DosboxProgram {
  std::string com_file;     // path of the .COM on this machine
  std::string command_tail;  // arguments as typed after the name
  uint16_t com1_port = 0;   // null-modem server port for COM1; 0: no COM1 device
  uint16_t com2_port = 0;
  bool keys = false;        // run in a window under Xvfb so PressKey works
  // Batch lines run before and after the program (in C:, where other
  // programs can be copied with `extra_files`).
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<std::string> extra_files;
};

// What is missing to run DOSBox (with keys: also Xvfb and xdotool); empty
// when everything is there.
std::string MissingTools(bool keys);

class Dosbox {
 public:
  // Starts DOSBox (and Xvfb for keys). The links' ports must be listening.
  Dosbox(RealTimeLoop& loop, const DosboxProgram& program);
  ~Dosbox();  // ends what is still running and removes the folder
  Dosbox(const Dosbox&) = delete;
  Dosbox& operator=(const Dosbox&) = delete;

  // Types a key into DOSBox's window; false when it could not (true also
  // when DOSBox ended right after it).
  bool PressKey(const std::string& key = "space");  // an xdotool key name
  // Serves the loop until DOSBox has ended; false on timeout.
  bool WaitExit(machine::Nanos timeout);
  bool Exited();

  // The program's standard output with DOS's CR LF line ends turned into
  // LF (a lone CR stays), once DOSBox has ended.
  std::string Console() const;
  // The exit status that the batch file recorded (0 to 9), if it ran.
  std::optional<int> Status() const;
  std::string Log() const;  // DOSBox's own output, for failure messages
  // A file of the mounted folder, e.g. one that a batch line wrote.
  std::string DriveFile(const std::string& name) const { return ReadFile("c/" + name); }

 private:
  std::string ReadFile(const std::string& name) const;
  void StartXvfb();

  RealTimeLoop& loop_;
  std::string dir_;
  std::string display_;
  std::string program_name_;
  pid_t dosbox_pid_ = -1;
  pid_t xvfb_pid_ = -1;
  bool exited_ = false;
};

}  // namespace vantor::dostest

#endif  // VANTOR_TESTS_DOS_DOSBOX_RUNNER_H
