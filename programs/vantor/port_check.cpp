/*
 * Tries what a run needs and prints one line per item, then a verdict. CheckPorts drives it: it
 * judges the keywords, opens and sets COM1 and COM2, waits for the board's CTS, and tries the wire
 * log and metrics file. A failed item does not end the check, so one call shows several faults;
 * the Report gathers them and turns them into the exit status. The opened ports stay open until
 * the file checks are done, because those compare the log with the ports' descriptors.
 */
#include "programs/vantor/port_check.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/host/host_log.h"
#include "platform/host/tty_line.h"
#include "programs/vantor/refusal.h"
#include "record/frame_settings.h"
#include "record/metrics.h"
#include "tty/device_identity.h"
#include "tty/printable_name.h"
#include "tty/tty_settings.h"

namespace vantor::host::cli {

namespace {

constexpr uint32_t kBoardRate = 9600;
// How long the board may take to show CTS once DTR and RTS are up.
constexpr Nanos kCtsWait = 1 * machine::kSecond;
constexpr Nanos kCtsPoll = 10 * machine::kMillisecond;

// Prints items as they come and remembers the names of the failed ones for the last line.
class Report {
 public:
  explicit Report(FILE* out) : out_(out) {
    // nl_langinfo answers for the locale set in the process, which is "C" until setlocale is
    // called; without this the marks would not be chosen on a UTF-8 terminal.
    setlocale(LC_CTYPE, "");
    bool utf8 = isatty(fileno(out)) && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // "OK" is padded to the width of "FAIL" so that the item names line up.
    pass_ = utf8 ? "\u2713" : "OK  ";
    fail_ = utf8 ? "\u2717" : "FAIL";
  }
  void Item(bool passed, const std::string& item, const std::string& text) {
    fprintf(out_, "%s %s: %s\n", passed ? pass_ : fail_, item.c_str(), text.c_str());
    if (!passed) failed_.push_back(item);
  }
  // Returns the status main ends with. If the board's CTS and the wire log failed, the line reads
  // "A run could not start: COM2 board CTS, wire log."
  int End() {
    if (failed_.empty()) {
      fprintf(out_, "A run could start.\n");
      return 0;
    }
    std::string names;
    for (const std::string& item : failed_) names += (names.empty() ? "" : ", ") + item;
    fprintf(out_, "A run could not start: %s.\n", names.c_str());
    return 1;
  }

 private:
  FILE* out_;
  const char* pass_;
  const char* fail_;
  std::vector<std::string> failed_;
};

std::string SettingsText(const machine::FrameFormat& format) {
  record::LineSettings s = record::SettingsOf(format);
  return std::to_string(s.bit_rate) + " bit/s " + std::to_string(s.data_bits) + s.parity + std::to_string(s.stop_bits);
}

// Sets the port as the bridge's start-up does (8N1 at `rate`, DTR and RTS
// on) and reads the settings back.
void CheckSettings(Report& report, TtyLine& line, int com, uint32_t rate) {
  // Only the rate is filled in; the other fields keep FrameFormat's defaults.
  machine::FrameFormat wanted;
  wanted.bit_rate = rate;
  // CheckBoardCts relies on this for COM2, as the board answers with CTS once these lines are up.
  line.SetModemControl(true, true);
  std::string item = "COM" + std::to_string(com) + " line settings";
  if (int error = tty::ApplyTtySettings(line.fd(), wanted)) {
    report.Item(false, item, "cannot set " + SettingsText(wanted) + ": " + strerror(error));
    return;
  }
  // Read back because tcsetattr reports success when it could make any of the changes, so a device
  // may have kept another rate.
  machine::FrameFormat taken;
  if (int error = tty::ReadTtySettings(line.fd(), &taken)) {
    report.Item(false, item, std::string("cannot read them back: ") + strerror(error));
  } else if (taken != wanted) {
    report.Item(false, item, "the device took " + SettingsText(taken) + ", not " + SettingsText(wanted));
  } else {
    report.Item(true, item, SettingsText(taken));
  }
}

// The board's ready line, as the bridge's first wait reads it.
void CheckBoardCts(Report& report, const TtyLine& board) {
  const char* item = "COM2 board CTS";
  if (!board.has_modem_lines()) {
    report.Item(true, item, "no modem lines (a pseudo-terminal): taken as ready");
    return;
  }
  // The lines are read before the time is tested, so there is at least one reading. With 10 ms
  // between readings, one second allows about 100.
  Nanos until = HostNow() + kCtsWait;
  for (;;) {
    int status = 0;
    if (ioctl(board.fd(), TIOCMGET, &status) != 0) {
      report.Item(false, item, std::string("cannot read the modem lines: ") + strerror(errno));
      return;
    }
    if (status & TIOCM_CTS) {
      report.Item(true, item, "ready");
      return;
    }
    if (HostNow() >= until) break;
    usleep(static_cast<useconds_t>(kCtsPoll / machine::kMicrosecond));
  }
  report.Item(false, item, "not ready: the board is off, or its CTS is not wired through");
}

// The wire log as a run opens it (for appending, created when missing),
// without writing it: a file the check had to create is removed again. A
// FIFO or a device is looked at, not opened (the open would end a FIFO
// reader's input or raise a line's DTR). True when a run would go on; *file
// is the log's file when there is one.
bool CheckWireLog(Report& report, const std::string& path, const std::unique_ptr<TtyLine> (&ports)[2],
                  struct stat* file) {
  const char* item = "wire log";
  const std::string name = tty::PrintableName(path);
  struct stat st;
  // stat follows symbolic links, so a link to a device is treated as the device. If it fails, the
  // open further down finds the reason or creates the file.
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    for (int com = 1; com <= 2; ++com) {
      struct stat port;
      // A port that did not open is null here and is not compared.
      if (ports[com - 1] && fstat(ports[com - 1]->fd(), &port) == 0 && tty::SameFile(st, port)) {
        report.Item(false, item, name + ": the same device as COM" + std::to_string(com));
        return false;
      }
    }
    if (S_ISFIFO(st.st_mode)) {
      // `*file` is left untouched on this path, so the caller's zeroed st_ino tells that no file
      // was filled in.
      report.Item(true, item, name + ": a FIFO; without a program reading it a run goes on without the log");
      return true;
    }
    if (access(path.c_str(), W_OK) != 0) {
      report.Item(false, item, name + ": " + strerror(errno));
      return false;
    }
    *file = st;
    report.Item(true, item, name + ": can be written");
    return true;
  }
  const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(path.c_str(), flags);
  bool created = false;
  // The first open goes without O_CREAT to tell an existing log from a missing one. O_EXCL then
  // makes `created` true only for a file made by this very call, so the unlink below cannot remove
  // a log that was there before.
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    created = fd >= 0;
  }
  if (fd < 0) {
    report.Item(false, item, name + ": " + strerror(errno));
    return false;
  }
  bool folder = fstat(fd, file) == 0 && S_ISDIR(file->st_mode);
  close(fd);
  if (created) unlink(path.c_str());
  if (folder) {
    report.Item(false, item, name + ": " + strerror(EISDIR));
    return false;
  }
  report.Item(true, item, name + (created ? ": can be created" : ": can be appended to"));
  return true;
}

// The wire log and the metrics file of VANTOR_WIRE_LOG and
// VANTOR_METRICS_FILE, tried as a run tries them before its first byte.
void CheckFiles(Report& report, const std::unique_ptr<TtyLine> (&ports)[2]) {
  const char* log = getenv("VANTOR_WIRE_LOG");
  const char* metrics = getenv("VANTOR_METRICS_FILE");
  // A variable that is set but empty counts as not set.
  bool logging = log && *log, metering = metrics && *metrics;
  struct stat log_file = {};
  bool log_ok = logging && CheckWireLog(report, log, ports, &log_file);
  if (!metering) return;
  const char* item = "metrics file";
  const std::string name = tty::PrintableName(metrics);
  std::string why;
  // The names are compared first because a log that does not exist yet has no file left to compare
  // with: the check has removed the one it made.
  if (logging && record::SameFileName(log, metrics)) {
    report.Item(false, item, name + ": the same file as the wire log");
  } else if (!record::CanReplace(metrics, log_ok && log_file.st_ino ? &log_file : nullptr, &why)) {
    report.Item(false, item, name + ": " + why);
  } else {
    report.Item(true, item, name + ": can be written");
  }
}

}  // namespace

// The result is 0 when no item failed and 1 otherwise.
int CheckPorts(const std::vector<std::string>& keywords, const PortDevices& devices, FILE* out) {
  Report report(out);
  std::string refusal = RefusalReason(keywords);
  // Parsed even when the keywords are refused, since the player's rate is needed for COM1's
  // settings.
  CommandLine command = ParseKeywords(keywords);
  std::string words;
  for (const std::string& k : keywords) words += (words.empty() ? "" : " ") + tty::PrintableName(k);
  report.Item(refusal.empty(), "keywords", refusal.empty() ? words : refusal);

  std::unique_ptr<TtyLine> lines[2];
  for (int com = 1; com <= 2; ++com) {
    const std::string& path = devices.path[com - 1];
    std::string item = "COM" + std::to_string(com) + (com == 1 ? " player" : " board");
    bool is_device = false;
    // A file already named for an earlier port is reported and not opened a second time; its entry
    // in `lines` stays null, and later steps skip it.
    if (int earlier = EarlierPortOfSameFile(devices, com, &is_device)) {
      report.Item(false, item,
                  tty::PrintableName(path) + ": the same " + (is_device ? "device" : "file") + " as COM" + std::to_string(earlier) +
                      "; " + PortSettingHint(com));
      continue;
    }
    auto line = std::make_unique<TtyLine>(com, path);
    std::string why;
    if (!line->Open(&why)) {
      report.Item(false, item, tty::PrintableName(path) + ": " + tty::PrintableName(why) + "; " + PortSettingHint(com));
      continue;
    }
    report.Item(true, item, tty::PrintableName(path) + " opened: " + tty::PrintableName(line->identity().Describe()));
    // The player's rate comes from the keywords, the board's is fixed.
    CheckSettings(report, *line, com, com == 1 ? static_cast<uint32_t>(command.LDPspeed) : kBoardRate);
    // Kept even when the settings failed, so the CTS and file checks still have the open port to
    // work with.
    lines[com - 1] = std::move(line);
  }
  if (lines[1]) CheckBoardCts(report, *lines[1]);
  CheckFiles(report, lines);
  // Comes after CheckFiles, which still uses the descriptors.
  for (auto& line : lines) {
    if (line) line->Shutdown(HostNow());
  }
  return report.End();
}

}  // namespace vantor::host::cli
