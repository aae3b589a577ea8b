#include "platform/host/tty_line.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/host/host_log.h"
#include "platform/uart_regs.h"
#include "record/frame_settings.h"
#include "tty/printable_name.h"

namespace vantor::host {

namespace {

constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
// Settings are applied once the UART has stopped changing them for this long
// (start-up programs LCR and the divisor in several steps), or at once before
// a byte is sent.
constexpr Nanos kSettle = 1 * machine::kMillisecond;

// The lines the wire log follows, in the order of TtyLine::logged_.
enum LoggedLine { kDtr, kRts, kBreak, kCts, kDsr, kDcd, kRi };
const char* const kLineNames[] = {"DTR", "RTS", "BREAK", "CTS", "DSR", "DCD", "RI"};

}  // namespace

TtyLine::TtyLine(int com, std::string path)
    : com_(com), path_(std::move(path)), name_(tty::PrintableName(path_)) {}

TtyLine::~TtyLine() { ReleaseDevice(0); }

int TtyLine::OpenDevice(std::string* why, bool* different) {
  if (!device_.Open(path_, identity_known_ ? &identity_ : nullptr, why)) {
    *different = device_.refusal() == tty::Refusal::kDifferentDevice;
    return -1;
  }
  *different = false;
  if (!identity_known_) {
    identity_ = device_.identity();
    identity_known_ = true;
  }
  return device_.fd();
}

void TtyLine::ReleaseDevice(Nanos drain_limit) {
  if (fd_ < 0) return;
  device_.Release(std::max<Nanos>(0, drain_limit - HostNow()));
  fd_ = -1;
}

bool TtyLine::Open(std::string* why) {
  bool different;
  fd_ = OpenDevice(why, &different);
  if (fd_ < 0) return false;
  Configure(HostNow());
  return true;
}

void TtyLine::Configure(Nanos now) {
  settings_dirty_ = true;
  ApplySettings();
  ioctl(fd_, break_on_ ? TIOCSBRK : TIOCCBRK);
  int status;
  modem_lines_ = ioctl(fd_, TIOCMGET, &status) == 0;
  modem_control_known_ = false;
  ApplyModemControl();
  tty::RequestLowLatency(fd_);
  marks_.Reset(fd_);
  tty::DiscardInput(fd_);
  if (uart_) RefreshModemStatus(now);
  next_modem_refresh_ = now + kModemRefresh;
}

void TtyLine::Connect(machine::Uart16550* uart, Nanos now) {
  uart_ = uart;
  status_known_ = false;
  if (fd_ >= 0) {
    RefreshModemStatus(now);
  } else {
    PushModemStatus(false, false, false, false);
  }
}

void TtyLine::ApplySettings() {
  if (fd_ < 0) return;
  settings_dirty_ = false;
  int error = tty::ApplyTtySettings(fd_, format_);
  if (error != 0 && error != EINTR) {
    HostMessage(Level::kError, "COM%d (%s): cannot set %u bit/s, %u data bits: %s", com_, name_.c_str(),
                format_.bit_rate, format_.data_bits, strerror(error));
    return;
  }
  record::LineSettings settings = record::SettingsOf(format_);
  if (log_ && (!settings_logged_ || settings != logged_settings_)) {
    settings_logged_ = true;
    logged_settings_ = settings;
    log_->writer().Settings(HostNow(), com_, settings);
  }
}

void TtyLine::ApplyModemControl() {
  if (fd_ < 0 || !modem_lines_) return;  // no modem lines: DTR and RTS go nowhere
  int set = 0, clear = 0;
  if (!modem_control_known_ || dtr_ != applied_dtr_) (dtr_ ? set : clear) |= TIOCM_DTR;
  if (!modem_control_known_ || rts_ != applied_rts_) (rts_ ? set : clear) |= TIOCM_RTS;
  if (set) ioctl(fd_, TIOCMBIS, &set);
  if (clear) ioctl(fd_, TIOCMBIC, &clear);
  applied_dtr_ = dtr_;
  applied_rts_ = rts_;
  modem_control_known_ = true;
}

void TtyLine::RefreshModemStatus(Nanos now) {
  if (fd_ < 0) return;
  if (!modem_lines_) {
    // A pseudo-terminal: a peer that is always there and always ready.
    PushModemStatus(true, true, true, false);
    return;
  }
  int status;
  if (ioctl(fd_, TIOCMGET, &status) != 0) {
    if (errno == EIO || errno == ENODEV || errno == ENXIO) GoAway(now, strerror(errno));
    return;
  }
  PushModemStatus(status & TIOCM_CTS, status & TIOCM_DSR, status & TIOCM_CAR, status & TIOCM_RNG);
}

void TtyLine::PushModemStatus(bool cts, bool dsr, bool dcd, bool ri) {
  if (status_known_ && cts == cts_ && dsr == dsr_ && dcd == dcd_ && ri == ri_) return;
  status_known_ = true;
  cts_ = cts;
  dsr_ = dsr;
  dcd_ = dcd;
  ri_ = ri;
  RecordLine(kCts, cts);
  RecordLine(kDsr, dsr);
  RecordLine(kDcd, dcd);
  RecordLine(kRi, ri);
  ++activity_;
  if (uart_) uart_->SetModemStatus(cts, dsr, dcd, ri);
}

// Input is read only while there is room to hold a full read: a device
// that delivers faster than the line's rate (a pseudo-terminal) waits in
// the kernel, and its writer with it, as on a cable.
short TtyLine::poll_events() const {
  if (fd_ < 0) return 0;
  return static_cast<short>((HasRoom() ? POLLIN : 0) | (tx_.empty() ? 0 : POLLOUT));
}

void TtyLine::HandleEvents(short revents, Nanos now) {
  if (fd_ < 0 || revents == 0) return;
  if (revents & POLLNVAL) {
    GoAway(now, "closed");
    return;
  }
  // Bytes that came before a hang-up are still read and kept.
  if (revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable(now);
  if (fd_ >= 0 && (revents & (POLLHUP | POLLERR))) {
    GoAway(now, "hung up");
    return;
  }
  if (fd_ >= 0 && (revents & POLLOUT)) FlushOutput();
}

void TtyLine::ReadAvailable(Nanos now) {
  uint8_t data[kReadSize];
  for (int round = 0; round < 8 && fd_ >= 0 && HasRoom(); ++round) {
    ssize_t n = read(fd_, data, sizeof data);
    if (n > 0) {
      if (log_) read_time_ = HostNow();
      tty::MarkedInput::Byte bytes[kReadSize + 1];
      size_t count = marks_.Decode(fd_, data, static_cast<size_t>(n), format_.parity != machine::Parity::kNone, bytes);
      for (size_t i = 0; i < count; ++i) Hold(bytes[i].byte, bytes[i].errors);
      if (static_cast<size_t>(n) < sizeof data) break;
      continue;
    }
    if (n == 0) {
      GoAway(now, "end of file");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) break;
    GoAway(now, strerror(errno));
    return;
  }
  Deliver(now);
}

void TtyLine::Hold(uint8_t byte, uint8_t errors) {
  if (rx_.size() >= kQueueLimit) {
    // Not reached while reads wait for room; kept as a UART would keep it:
    // the byte is lost and the next one shows the overrun.
    overrun_pending_ = true;
    RecordReceived(byte, errors);
    return;
  }
  if (overrun_pending_) errors |= UART_LSR_OE;
  overrun_pending_ = false;
  RecordReceived(byte, errors);
  rx_.push_back({byte, errors});
}

// A divisor of 0 leaves the device at its own rate: then there is no pace.
Nanos TtyLine::LineFrameTime() const { return format_.bit_rate == 0 ? 0 : format_.FrameTime(); }

// How far ahead of the line a byte may go: a FIFO's worth with the FIFO on.
Nanos TtyLine::DeliveryAllowance() const {
  if (!uart_ || !uart_->fifo_enabled()) return 0;
  return static_cast<Nanos>(uart_->fifo_capacity() - 1) * LineFrameTime();
}

// Bytes go into the UART no faster than the line carries them, so that the
// program's receive handler, however much waits, ends with the bytes it
// found and its main loop runs between interrupts, as on a real UART. With
// the FIFO on they go only while it has room, so a burst from the device
// (a USB adapter's packet) never overruns it; with the FIFO off each one
// replaces the last, at the line's own pace.
void TtyLine::Deliver(Nanos now) {
  if (!uart_) return;
  Nanos frame = LineFrameTime();
  Nanos allowance = DeliveryAllowance();
  while (!rx_.empty()) {
    if (uart_->fifo_enabled() && uart_->rx_fifo_level() >= uart_->fifo_capacity()) return;
    if (line_free_ > now + allowance) return;
    line_free_ = std::max(line_free_, now) + frame;
    RxByte next = rx_.front();
    rx_.pop_front();
    ++activity_;
    uart_->ReceiveFrame(next.byte, next.errors);
  }
}

void TtyLine::FlushOutput() {
  while (fd_ >= 0 && !tx_.empty()) {
    uint8_t chunk[256];
    size_t size = std::min(tx_.size(), sizeof chunk);
    std::copy(tx_.begin(), tx_.begin() + static_cast<ptrdiff_t>(size), chunk);
    ssize_t n = write(fd_, chunk, size);
    if (n > 0) {
      tx_.erase(tx_.begin(), tx_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) hangup_pending_ = true;
    return;
  }
}

void TtyLine::GoAway(Nanos now, const char* why) {
  if (log_) log_->writer().Device(now, Towards(false), "gone", why);
  HostMessage(Level::kWarning, "COM%d (%s) went away (%s); trying to reopen it every second", com_, name_.c_str(),
              why);
  ReleaseDevice(0);  // a device still there (a write failed) gets its settings back
  gone_ = true;
  hangup_pending_ = false;
  next_reopen_ = now + kReopenInterval;
  tx_.clear();
  modem_lines_ = false;
  PushModemStatus(false, false, false, false);
}

void TtyLine::TryReopen(Nanos now) {
  std::string why;
  bool different;
  int fd = OpenDevice(&why, &different);
  if (fd < 0) {
    next_reopen_ = now + kReopenInterval;
    // A device that is not the one awaited, or one that another program
    // holds, is worth a word, once; its mere absence is not.
    if (device_.refusal() == tty::Refusal::kMissing) {
      refusal_.clear();
    } else if (why != refusal_) {
      refusal_ = why;
      HostMessage(Level::kWarning, "COM%d (%s): %s; %s", com_, name_.c_str(), tty::PrintableName(why).c_str(),
                  different ? "not opened, still waiting for the one that went away" : "still waiting");
    }
    return;
  }
  refusal_.clear();
  fd_ = fd;
  gone_ = false;
  if (log_) log_->writer().Device(now, Towards(false), "back");
  settings_logged_ = false;  // the settings are applied again
  Configure(now);
  HostMessage(Level::kNotice, "COM%d (%s) is back", com_, name_.c_str());
}

void TtyLine::Service(Nanos now) {
  if (log_) log_->Service(now);
  if (hangup_pending_) GoAway(now, "write failed");
  if (gone_) {
    if (now >= next_reopen_) TryReopen(now);
  } else if (fd_ >= 0) {
    if (settings_dirty_ && now - settings_changed_ >= kSettle) ApplySettings();
    if (modem_lines_ && now >= next_modem_refresh_) {
      next_modem_refresh_ = now + kModemRefresh;
      RefreshModemStatus(now);
    }
  }
  if (!rx_.empty()) Deliver(now);
}

Nanos TtyLine::NextDeadline() const {
  Nanos next = kNever;
  if (gone_) next = std::min(next, next_reopen_);
  if (fd_ >= 0 && modem_lines_) next = std::min(next, next_modem_refresh_);
  if (fd_ >= 0 && settings_dirty_) next = std::min(next, settings_changed_ + kSettle);
  if (!rx_.empty() && uart_ &&
      (!uart_->fifo_enabled() || uart_->rx_fifo_level() < uart_->fifo_capacity())) {
    next = std::min(next, line_free_ - DeliveryAllowance());
  }
  if (log_) next = std::min(next, log_->NextDeadline());
  return next;
}

void TtyLine::Shutdown(Nanos limit) {
  while (fd_ >= 0 && !tx_.empty() && HostNow() < limit) {
    pollfd pfd = {fd_, POLLOUT, 0};
    Nanos left = limit - HostNow();
    int ms = static_cast<int>(std::max<Nanos>(1, left / machine::kMillisecond));
    if (poll(&pfd, 1, ms) <= 0) break;
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
    FlushOutput();
  }
  ReleaseDevice(limit);
}

void TtyLine::SetFormat(const machine::FrameFormat& format) {
  if (format == format_) return;
  format_ = format;
  settings_dirty_ = true;
  settings_changed_ = HostNow();
}

void TtyLine::Transmit(uint8_t byte) {
  sent_any_ = true;
  if (fd_ < 0) return;  // no device: the frame goes nowhere, as on an unplugged cable
  if (settings_dirty_) ApplySettings();
  if (log_) log_->writer().Byte(HostNow(), Towards(true), byte, format_.FrameTime() * 3 / 2);
  if (tx_.empty()) {
    ssize_t n;
    do {
      n = write(fd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) return;
    if (n < 0 && errno != EAGAIN) {
      hangup_pending_ = true;
      return;
    }
  }
  // The device's buffer is full (a pseudo-terminal nobody reads): hold the
  // byte until it takes more; beyond the limit the byte is dropped.
  if (tx_.size() < kQueueLimit) tx_.push_back(byte);
}

void TtyLine::SetBreak(bool on) {
  break_on_ = on;
  RecordLine(kBreak, on);
  if (fd_ >= 0) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

void TtyLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  RecordLine(kDtr, dtr);
  RecordLine(kRts, rts);
  ApplyModemControl();
}

void TtyLine::SetRecorder(HostWireLog* log) { log_ = com_ == 1 || com_ == 2 ? log : nullptr; }

record::Direction TtyLine::Towards(bool to_device) const {
  if (com_ == 2) return to_device ? record::Direction::kBridgeToBoard : record::Direction::kBoardToBridge;
  return to_device ? record::Direction::kBridgeToPlayer : record::Direction::kPlayerToBridge;
}

void TtyLine::RecordLine(int which, bool on) {
  if (!log_) return;
  if (logged_[which] == on) return;
  logged_[which] = on;
  log_->writer().LineChange(HostNow(), Towards(which < kCts), kLineNames[which], on);
}

// A byte as read from the device, with the errors its mark carried.
void TtyLine::RecordReceived(uint8_t byte, uint8_t errors) {
  if (!log_) return;
  record::WireLogWriter& w = log_->writer();
  record::Direction from = Towards(false);
  w.Byte(read_time_, from, byte, format_.FrameTime() * 3 / 2);
  if (errors & UART_LSR_OE) w.Error(read_time_, from, "overrun");
  if (errors & UART_LSR_BI) {
    w.Error(read_time_, from, "break");
  } else if (errors & UART_LSR_FE) {
    w.Error(read_time_, from, "framing");
  }
  if (errors & UART_LSR_PE) w.Error(read_time_, from, "parity");
}

}  // namespace vantor::host
