/*
 * Tries the start-up conditions of a bridge run without starting one, and prints a pass or fail
 * line for each. CheckPorts judges the keywords, then opens COM1 and COM2 in turn, sets and reads
 * back their line settings, and finally waits for the board's CTS. A failed step does not end the
 * check: its result goes into one Report, whose End gives the verdict and the exit status. Both
 * lines stay open until the CTS check is over, because that check needs the DTR and RTS that
 * CheckSettings raised on COM2.
 */
#include "platform/host/cli/port_check.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include "platform/host/cli/refusal.h"
#include "platform/host/host_log.h"
#include "platform/host/printable_name.h"
#include "platform/host/tty_line.h"
#include "platform/host/tty_settings.h"
#include "record/frame_settings.h"

namespace vantor::host::cli {

namespace {

constexpr uint32_t kBoardRate = 9600;
// How long the board may take to show CTS once DTR and RTS are up.
constexpr Nanos kCtsWait = 1 * machine::kSecond;
constexpr Nanos kCtsPoll = 10 * machine::kMillisecond;

// Prints each result at once and keeps the names of the failed items, so that End can repeat them
// in one closing line and return 1, or 0 when nothing failed.
class Report {
 public:
  explicit Report(FILE* out) : out_(out) {
    // Without this call the program stays in the C locale, and nl_langinfo would not report the
    // person's UTF-8 setting.
    setlocale(LC_CTYPE, "");
    // Output to a file or pipe gets the plain words even in a UTF-8 locale. "OK" is padded to the
    // width of "FAIL" so that the items line up.
    bool utf8 = isatty(fileno(out)) && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    pass_ = utf8 ? "\u2713" : "OK  ";
    fail_ = utf8 ? "\u2717" : "FAIL";
  }
  void Item(bool passed, const std::string& item, const std::string& text) {
    fprintf(out_, "%s %s: %s\n", passed ? pass_ : fail_, item.c_str(), text.c_str());
    if (!passed) failed_.push_back(item);
  }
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
  machine::FrameFormat wanted;
  wanted.bit_rate = rate;
  // Comes before the settings, so both lines are up for the later CTS check even when setting the
  // port fails.
  line.SetModemControl(true, true);
  std::string item = "COM" + std::to_string(com) + " line settings";
  if (int error = ApplyTtySettings(line.fd(), wanted)) {
    report.Item(false, item, "cannot set " + SettingsText(wanted) + ": " + strerror(error));
    return;
  }
  // The set call can succeed although the device took only part of the request, so only the
  // comparison with what is read back counts as a pass.
  machine::FrameFormat taken;
  if (int error = ReadTtySettings(line.fd(), &taken)) {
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
  // With a limit of 1 s and a pause of 10 ms the lines are read about 100 times at most. The limit
  // is tested after a read, so CTS is looked at at least once.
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

}  // namespace

int CheckPorts(const std::vector<std::string>& keywords, const PortDevices& devices, FILE* out) {
  Report report(out);
  std::string refusal = RefusalReason(keywords);
  // Parsed even when the keywords were refused, because COM1's rate comes from LDPspeed and the
  // ports are still checked.
  CommandLine command = ParseKeywords(keywords);
  std::string words;
  for (const std::string& k : keywords) words += (words.empty() ? "" : " ") + PrintableName(k);
  report.Item(refusal.empty(), "keywords", refusal.empty() ? words : refusal);

  std::unique_ptr<TtyLine> lines[2];
  for (int com = 1; com <= 2; ++com) {
    const std::string& path = devices.path[com - 1];
    std::string item = "COM" + std::to_string(com) + (com == 1 ? " player" : " board");
    bool is_device = false;
    // A port that shares its file with an earlier one is reported and not opened, so its settings
    // cannot overwrite those of the other port.
    if (int earlier = EarlierPortOfSameFile(devices, com, &is_device)) {
      report.Item(false, item,
                  PrintableName(path) + ": the same " + (is_device ? "device" : "file") + " as COM" + std::to_string(earlier) +
                      "; " + PortSettingHint(com));
      continue;
    }
    auto line = std::make_unique<TtyLine>(com, path);
    std::string why;
    if (!line->Open(&why)) {
      report.Item(false, item, PrintableName(path) + ": " + PrintableName(why) + "; " + PortSettingHint(com));
      continue;
    }
    report.Item(true, item, PrintableName(path) + " opened: " + PrintableName(line->identity().Describe()));
    CheckSettings(report, *line, com, com == 1 ? static_cast<uint32_t>(command.LDPspeed) : kBoardRate);
    // Kept even when CheckSettings reported a failure: the port is open, so it still needs its
    // Shutdown, and COM2 still gets its CTS check.
    lines[com - 1] = std::move(line);
  }
  // Empty when COM2 was a duplicate or did not open; that failure is already reported, and no CTS
  // item is added.
  if (lines[1]) CheckBoardCts(report, *lines[1]);
  for (auto& line : lines) {
    // The limit is the present moment, so closing does not wait for output to leave.
    if (line) line->Shutdown(HostNow());
  }
  return report.End();
}

}  // namespace vantor::host::cli
