// The line side of one emulated UART on the Linux host: a tty device (a
// serial port, a USB adapter, or a pseudo-terminal in tests).
//
// The UART drives it through SerialLine: frame format and bit rate become
// termios settings, DTR and RTS become TIOCMBIS/TIOCMBIC, each transmitted
// frame is written to the device as the UART's shift register takes it. The
// event loop (HostIo) feeds it the other way: received bytes, with the
// driver's error marks decoded, go into the UART's receive FIFO no faster
// than the line's bit rate carries them and only while the FIFO has room;
// the modem status lines are read every 10 ms. A device without modem lines
// (a pseudo-terminal) shows CTS, DSR and DCD asserted. A device that goes
// away (unplugged) leaves the line silent with CTS, DSR and DCD dropped and
// is reopened once a second with the last settings, when the device now
// opened under its name is the same one (DeviceIdentity). The device's own
// settings are saved when it is taken and put back when it is given back.
#ifndef VANTOR_PLATFORM_HOST_TTY_LINE_H
#define VANTOR_PLATFORM_HOST_TTY_LINE_H

#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/host_wire_log.h"
#include "platform/machine/event_queue.h"
#include "platform/machine/serial_line.h"
#include "platform/machine/uart16550.h"
#include "tty/device_identity.h"
#include "tty/marked_input.h"
#include "tty/tty_device.h"
#include "tty/tty_settings.h"

namespace vantor::host {

using machine::Nanos;

class TtyLine : public machine::SerialLine {
 public:
  static constexpr Nanos kModemRefresh = 10 * machine::kMillisecond;
  static constexpr Nanos kReopenInterval = 1 * machine::kSecond;
  static constexpr size_t kQueueLimit = 4096;  // bytes held on either side of the device
  static constexpr size_t kReadSize = 512;     // bytes taken from the device at a time

  // `com` (1-4) names the port in messages; `path` is the device.
  TtyLine(int com, std::string path);
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  // Opens the device at start-up: exclusive, raw, settings of a UART after
  // reset. On failure returns false and says why in *why, for a person.
  bool Open(std::string* why);
  // The UART whose line side this is; pushes the modem status to it.
  void Connect(machine::Uart16550* uart, Nanos now);

  // Event loop side. fd() is -1 while the device is gone.
  int fd() const { return fd_; }
  short poll_events() const;
  // After poll(): reads what arrived, writes what waits, notices a hang-up.
  void HandleEvents(short revents, Nanos now);
  // Delivers held bytes to the UART while its FIFO has room, applies
  // settings, refreshes the modem lines and reopens a gone device when due.
  // Cheap when there is nothing to do; the host calls it very often.
  void Service(Nanos now);
  // The latest time Service must run again (a large value when never).
  Nanos NextDeadline() const;
  // At exit: gives output that waits up to `limit` to leave, then closes.
  void Shutdown(Nanos limit);

  const std::string& path() const { return path_; }
  // path() as messages print it, control bytes escaped.
  const std::string& name() const { return name_; }
  // Whether the UART has sent anything on this line.
  bool sent_any() const { return sent_any_; }
  bool has_modem_lines() const { return modem_lines_; }
  // The device opened at start (valid once Open succeeded).
  const tty::DeviceIdentity& identity() const { return identity_; }
  // Counts every change this line made to the UART (a byte, a modem line).
  uint64_t activity() const { return activity_; }
  // Records in `log` what crosses the device: bytes each way as they are
  // read and written, modem lines as sampled and as set, line errors, the
  // device going and coming back, settings applied. COM1 is the player's
  // cable, COM2 the board's.
  void SetRecorder(HostWireLog* log);

  // SerialLine
  void SetFormat(const machine::FrameFormat& format) override;
  void Transmit(uint8_t byte) override;
  void SetBreak(bool on) override;
  void SetModemControl(bool dtr, bool rts) override;

 private:
  struct RxByte {
    uint8_t byte;
    uint8_t errors;
  };

  // Returns the fd or -1. A device other than the one opened first is
  // refused (*different set).
  int OpenDevice(std::string* why, bool* different);
  // Gives the device back once what was written has left (or `drain_limit`
  // has come).
  void ReleaseDevice(Nanos drain_limit);
  void Configure(Nanos now);         // settings, break, modem outputs after an open
  void ApplySettings();
  void ApplyModemControl();
  void RefreshModemStatus(Nanos now);
  void PushModemStatus(bool cts, bool dsr, bool dcd, bool ri);
  void ReadAvailable(Nanos now);
  void Hold(uint8_t byte, uint8_t errors);
  void Deliver(Nanos now);
  Nanos LineFrameTime() const;
  Nanos DeliveryAllowance() const;
  bool HasRoom() const { return rx_.size() + kReadSize <= kQueueLimit; }
  void FlushOutput();
  void GoAway(Nanos now, const char* why);
  void TryReopen(Nanos now);
  record::Direction Towards(bool to_device) const;
  void RecordLine(int which, bool on);  // an index into logged_
  void RecordReceived(uint8_t byte, uint8_t errors);

  int com_;
  std::string path_;
  std::string name_;
  tty::TtyDevice device_;
  bool sent_any_ = false;
  tty::DeviceIdentity identity_;   // of the device opened at start
  bool identity_known_ = false;
  std::string refusal_;       // why the last reopen failed, said once
  int fd_ = -1;
  bool gone_ = false;
  bool hangup_pending_ = false;  // a write failed; noticed at the next Service
  uint64_t activity_ = 0;
  Nanos next_reopen_ = 0;
  machine::Uart16550* uart_ = nullptr;

  // What the UART drives; applied again after every reopen.
  machine::FrameFormat format_;
  bool settings_dirty_ = true;
  Nanos settings_changed_ = 0;
  bool break_on_ = false;
  bool dtr_ = false, rts_ = false;
  bool applied_dtr_ = false, applied_rts_ = false;
  bool modem_control_known_ = false;

  // Modem status lines.
  bool modem_lines_ = false;
  Nanos next_modem_refresh_ = 0;
  bool status_known_ = false;
  bool cts_ = false, dsr_ = false, dcd_ = false, ri_ = false;

  // Reception.
  tty::MarkedInput marks_;
  bool overrun_pending_ = false;  // a byte was lost here; the next one shows it
  std::deque<RxByte> rx_;
  // When the line would have carried the bytes delivered so far. A byte
  // goes when this is no later than now, or, with the FIFO on, up to a
  // FIFO's worth of frames later: a burst after a quiet line (a packet from
  // a USB adapter) arrives at once, a flood at the bit rate.
  Nanos line_free_ = 0;

  // Transmission that the device could not take at once.
  std::deque<uint8_t> tx_;

  // The wire log, and the line states last written to it (all off at
  // first, as on a cable nobody drives yet).
  HostWireLog* log_ = nullptr;
  bool logged_[7] = {};  // DTR, RTS, BREAK, CTS, DSR, DCD, RI
  bool settings_logged_ = false;
  record::LineSettings logged_settings_;
  Nanos read_time_ = 0;  // when the bytes being parsed were read
};

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_TTY_LINE_H
