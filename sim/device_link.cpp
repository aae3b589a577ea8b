#include "sim/device_link.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "tty/printable_name.h"
#include "tty/tty_settings.h"

namespace vantor::sim {

namespace {
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
}  // namespace

DeviceLink::DeviceLink(DeviceLoop& loop, std::string path)
    : loop_(loop), path_(std::move(path)), name_(tty::PrintableName(path_)) {
  loop_.links_.push_back(this);
}

DeviceLink::~DeviceLink() {
  auto& links = loop_.links_;
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
  Close(0);
}

bool DeviceLink::Open(std::string* why) {
  if (!device_.Open(path_, nullptr, why)) return false;
  ApplySettings();
  int status;
  modem_lines_ = ioctl(fd(), TIOCMGET, &status) == 0;
  // The peer drives nothing yet.
  DriveLine(TIOCM_RTS, false);
  DriveLine(TIOCM_DTR, false);
  marks_.Reset(fd());
  tty::DiscardInput(fd());
  if (!modem_lines_) {
    // The bridge's lines read as on, from the start.
    dtr_ = rts_ = true;
    Log(WireRecord::Kind::kDtr, 1);
    Log(WireRecord::Kind::kRts, 1);
  }
  SampleLines();
  return true;
}

void DeviceLink::OpenMaster(int fd) {
  master_ = fd;
  modem_lines_ = false;
  dtr_ = rts_ = true;
  Log(WireRecord::Kind::kDtr, 1);
  Log(WireRecord::Kind::kRts, 1);
}

void DeviceLink::Close(Nanos drain) {
  if (fd() < 0) return;
  Flush();
  if (master_ >= 0) {
    master_ = -1;
    return;
  }
  device_.Release(drain);
}

void DeviceLink::SetFormat(const FrameFormat& format) {
  format_ = format;
  ApplySettings();
}

void DeviceLink::ApplySettings() {
  if (fd() < 0 || master_ >= 0) return;  // a master's line is its slave's owner's
  int error = tty::ApplyTtySettings(fd(), format_);
  settings_error_.clear();
  if (error != 0) {
    settings_error_ = "cannot set " + std::to_string(format_.bit_rate) + " bit/s, " +
                      std::to_string(format_.data_bits) + " data bits: " + strerror(error);
  }
}

void DeviceLink::DriveLine(int bit, bool on) {
  if (fd() < 0 || !modem_lines_) return;  // no modem lines: it goes nowhere
  ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &bit);
}

void DeviceLink::SetCts(bool on) {
  if (on != cts_) Log(WireRecord::Kind::kCts, on);
  cts_ = on;
  DriveLine(TIOCM_RTS, on);
}

void DeviceLink::SetDsr(bool on) {
  if (on != dsr_) Log(WireRecord::Kind::kDsr, on);
  dsr_ = on;
  DriveLine(TIOCM_DTR, on);
}

void DeviceLink::SetDcd(bool on) {
  if (on != dcd_) Log(WireRecord::Kind::kDcd, on);
  dcd_ = on;
}

void DeviceLink::SetRi(bool on) {
  if (on != ri_) Log(WireRecord::Kind::kRi, on);
  ri_ = on;
}

// The bridge's DTR on the device's DSR or DCD, its RTS on CTS.
void DeviceLink::SampleLines() {
  next_sample_ = loop_.events().Now() + kModemRefresh;
  if (fd() < 0 || !modem_lines_) return;
  int status;
  if (ioctl(fd(), TIOCMGET, &status) != 0) {
    if (errno == EIO || errno == ENODEV || errno == ENXIO) GoAway(strerror(errno));
    return;
  }
  bool dtr = status & (TIOCM_DSR | TIOCM_CAR);
  bool rts = status & TIOCM_CTS;
  if (dtr == dtr_ && rts == rts_) return;
  if (dtr != dtr_) Log(WireRecord::Kind::kDtr, dtr);
  if (rts != rts_) Log(WireRecord::Kind::kRts, rts);
  dtr_ = dtr;
  rts_ = rts;
  if (listener_) listener_->OnModemControl(dtr_, rts_);
}

short DeviceLink::poll_events() const { return static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)); }

Nanos DeviceLink::NextDeadline() const { return fd() >= 0 && modem_lines_ ? next_sample_ : kNever; }

void DeviceLink::Service(Nanos now) {
  if (fd() >= 0 && modem_lines_ && now >= next_sample_) SampleLines();
}

void DeviceLink::Serve(short revents) {
  if (fd() < 0) return;
  if (revents & POLLNVAL) {
    GoAway("closed");
    return;
  }
  // Bytes that came before a hang-up are still read and delivered.
  if (revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
  if (fd() >= 0 && (revents & (POLLHUP | POLLERR))) {
    GoAway("hung up");
    return;
  }
  if (fd() >= 0 && (revents & POLLOUT)) Flush();
}

void DeviceLink::ReadAvailable() {
  uint8_t data[kReadSize];
  tty::MarkedInput::Byte bytes[kReadSize + 1];
  while (fd() >= 0) {
    ssize_t n = read(fd(), data, sizeof data);
    if (n > 0) {
      size_t count = static_cast<size_t>(n);
      if (master_ >= 0) {
        for (size_t i = 0; i < count; ++i) bytes[i] = {data[i], 0};
      } else {
        count = marks_.Decode(fd(), data, count, format_.parity != machine::Parity::kNone, bytes);
      }
      if (count && !modem_lines_) BridgeBusy();
      for (size_t i = 0; i < count; ++i) {
        Log(WireRecord::Kind::kToPeer, bytes[i].byte, bytes[i].errors);
        if (listener_) listener_->OnReceive(bytes[i].byte, bytes[i].errors);
      }
      if (static_cast<size_t>(n) < sizeof data) return;
      continue;
    }
    if (n == 0) {
      GoAway("end of file");
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) GoAway(strerror(errno));
    return;
  }
}

// The peer's transmitter keeps the line's pace: the log gives each byte the
// start of its frame, and the transmitter is idle when the last frame has
// ended.
// Without modem lines: the bridge holds DTR low while it handles what it
// sends about, so its DTR reads low until a field after its last byte.
void DeviceLink::BridgeBusy() {
  Nanos now = loop_.events().Now();
  busy_until_ = now + kBusyAfterByte;
  if (!dtr_) return;  // a wake-up is due already
  dtr_ = false;
  loop_.events().Schedule(busy_until_, [this] { BridgeIdle(); });
}

void DeviceLink::BridgeIdle() {
  Nanos now = loop_.events().Now();
  if (now < busy_until_) {
    loop_.events().Schedule(busy_until_, [this] { BridgeIdle(); });
    return;
  }
  dtr_ = true;
  if (listener_) listener_->OnModemControl(dtr_, rts_);
}

void DeviceLink::Send(uint8_t byte) {
  // A serial port's UART takes it at once and sends it at the line's pace
  // (behind a break, once the break has ended); without a line to pace it
  // (a pseudo-terminal) it goes when its frame has ended, when a receiver
  // at the far end of a line would have it.
  bool written = modem_lines_ && breaks_queued_ == 0;
  if (written) Write(byte);
  tx_queue_.push_back({false, byte, 0, written});
  if (!tx_busy_) StartTransmitter();
}

void DeviceLink::SendBreak(Nanos duration) {
  ++breaks_queued_;
  tx_queue_.push_back({true, 0, duration, false});
  if (!tx_busy_) StartTransmitter();
}

// One item per frame time (or break length), as the peer's UART sends it.
void DeviceLink::StartTransmitter() {
  if (tx_queue_.empty()) {
    tx_busy_ = false;
    return;
  }
  TxItem item = tx_queue_.front();
  tx_queue_.pop_front();
  tx_busy_ = true;
  Nanos busy;
  if (item.is_break) {
    Log(WireRecord::Kind::kPeerBreak, 1);
    if (fd() >= 0) ioctl(fd(), TIOCSBRK);
    busy = item.duration;
  } else {
    Log(WireRecord::Kind::kFromPeer, item.byte);
    if (!item.written && modem_lines_) Write(item.byte);
    busy = format_.FrameTime();
  }
  events().ScheduleAfter(busy, [this, item] {
    if (item.is_break) {
      if (fd() >= 0) ioctl(fd(), TIOCCBRK);
      Log(WireRecord::Kind::kPeerBreak, 0);
      --breaks_queued_;
    } else if (!modem_lines_) {
      Write(item.byte);
    }
    StartTransmitter();
  });
}

void DeviceLink::Write(uint8_t byte) {
  if (fd() < 0) return;  // gone: the byte goes nowhere, as on an unplugged cable
  out_.push_back(byte);
  Flush();
}

void DeviceLink::Flush() {
  while (fd() >= 0 && !out_.empty()) {
    uint8_t chunk[256];
    size_t size = std::min(out_.size(), sizeof chunk);
    std::copy(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(size), chunk);
    ssize_t n = write(fd(), chunk, size);
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full device (nobody reads the far end) takes the rest when it can.
    if (n < 0 && errno != EAGAIN) GoAway(strerror(errno));
    return;
  }
}

void DeviceLink::GoAway(const std::string& why) {
  if (gone()) return;
  gone_at_ = loop_.events().Now();
  gone_reason_ = why;
  out_.clear();
  master_ = -1;
  device_.Release(0);  // a device still there (a write failed) gets its settings back
  if (on_gone_) on_gone_();
}

void DeviceLink::Log(WireRecord::Kind kind, uint8_t value, uint8_t errors) {
  WireRecord record{loop_.events().Now(), kind, value, errors};
  log_.push_back(record);
  if (observer_) observer_(record);
}

}  // namespace vantor::sim
