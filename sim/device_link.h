// PeerLink on a real serial device (a USB adapter, a built-in port, a
// pseudo-terminal): the emulated board or player at wall-clock pace, the
// bridge whatever sits at the far end of the cable.
//
// The device is taken through the one opening path of tty/ (no
// controlling terminal, exclusive, UUCP lock, its own settings saved and
// given back), then set raw to the peer's frame format, line errors marked
// (PARMRK). What the peer sends goes to a serial port at once, whose UART
// sends it at the line's pace; to a device without a line (a
// pseudo-terminal) each byte goes when its frame has ended, as it would
// reach the far end of a line, so that the bridge can't answer a message
// before its last byte could have arrived. The log gives each byte the
// start of its frame at the peer's format, one after the other. Bytes from
// the bridge reach the peer as they are read, with the framing, parity and
// break errors of their marks.
//
// Modem lines follow a null-modem cable between two PC-style (DTE) ports,
// as the README wires the board: what the peer drives as CTS (the board's
// ready line) is the device's RTS, which the cable takes to the bridge's
// CTS; its DSR is the device's DTR. The bridge's DTR arrives on the
// device's DSR and DCD (either counts), its RTS on the device's CTS. DCD and
// RI have no wire on the peer's side of such a cable: they are only logged.
// The device's DTR and RTS are off until the peer raises them. A
// pseudo-terminal has no modem lines: the bridge's DTR and RTS read as on
// and what the peer drives goes nowhere, as the bridge takes a
// pseudo-terminal's lines; but the bridge drops DTR while it handles a
// message and sends its reply, and clears what came meanwhile, so its DTR
// reads off from each byte it sends until a video field (20 ms) after the
// last, and a board that holds its messages while DTR is off does not
// talk over the bridge's reply. That inference is not logged.
//
// A device that goes away (hung up, unplugged, a read or write that fails)
// is given back and stays gone: nothing crosses it any more, and gone_at()
// and gone_reason() say when and why.
#ifndef VANTOR_SIM_DEVICE_LINK_H
#define VANTOR_SIM_DEVICE_LINK_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_loop.h"
#include "sim/peer_link.h"
#include "tty/marked_input.h"
#include "tty/tty_device.h"

namespace vantor::sim {

class DeviceLink : public PeerLink {
 public:
  static constexpr Nanos kModemRefresh = 10 * kMillisecond;  // how often the bridge's lines are sampled
  static constexpr size_t kReadSize = 512;
  // Without modem lines, how long after its last byte the bridge reads as busy.
  static constexpr Nanos kBusyAfterByte = 20 * kMillisecond;

  DeviceLink(DeviceLoop& loop, std::string path);
  ~DeviceLink() override;  // gives the device back
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Takes the device and sets it to format(). False with the reason in
  // *why ("in use by another program", "not a serial device" ...).
  bool Open(std::string* why);
  // Takes the master side of a pseudo-terminal that this program made (and
  // keeps, and closes): its slave's owner (the bridge) sets the line, so the
  // link sets nothing, reads the bytes as they come (no line-error marks
  // on this side) and has no modem lines.
  void OpenMaster(int fd);
  // Gives the device back once what was sent has left, or `drain` has passed.
  void Close(Nanos drain);

  const std::string& path() const { return path_; }
  // path() with its control bytes escaped, for messages.
  const std::string& name() const { return name_; }
  bool has_modem_lines() const { return modem_lines_; }
  // The last failure to set the device's line ("" when none), said once.
  const std::string& settings_error() const { return settings_error_; }

  bool gone() const { return gone_at_.has_value(); }
  std::optional<Nanos> gone_at() const { return gone_at_; }
  const std::string& gone_reason() const { return gone_reason_; }
  // Called once, when the device goes away.
  void OnGone(std::function<void()> gone) { on_gone_ = std::move(gone); }
  // Called with every record as it is made.
  void set_observer(std::function<void(const WireRecord&)> observer) { observer_ = std::move(observer); }

  // PeerLink
  EventQueue& events() override { return loop_.events(); }
  void Attach(LinkListener* listener) override { listener_ = listener; }
  void SetFormat(const FrameFormat& format) override;
  const FrameFormat& format() const override { return format_; }
  void Send(uint8_t byte) override;
  void SendBreak(Nanos duration) override;
  bool TransmitterIdle() const override { return !tx_busy_ && tx_queue_.empty(); }
  void SetCts(bool on) override;
  void SetDsr(bool on) override;
  void SetDcd(bool on) override;
  void SetRi(bool on) override;
  bool dtr() const override { return dtr_; }
  bool rts() const override { return rts_; }
  const std::vector<WireRecord>& log() const override { return log_; }

 private:
  friend class DeviceLoop;
  struct TxItem {
    bool is_break;
    uint8_t byte;
    Nanos duration;
    bool written;  // a byte already given to the device
  };
  // Loop side: what to wait for on fd() (-1: nothing), what came, and when
  // the lines are due to be sampled again.
  int fd() const { return master_ >= 0 ? master_ : device_.fd(); }
  short poll_events() const;
  void Serve(short revents);
  Nanos NextDeadline() const;
  void Service(Nanos now);

  void ApplySettings();
  void DriveLine(int bit, bool on);
  void SampleLines();
  void ReadAvailable();
  void Write(uint8_t byte);
  void Flush();
  void StartTransmitter();
  void BridgeBusy();
  void BridgeIdle();
  void GoAway(const std::string& why);
  void Log(WireRecord::Kind kind, uint8_t value, uint8_t errors = 0);

  DeviceLoop& loop_;
  std::string path_;
  std::string name_;
  tty::TtyDevice device_;
  int master_ = -1;  // a pseudo-terminal's master side, instead of device_
  tty::MarkedInput marks_;
  LinkListener* listener_ = nullptr;
  FrameFormat format_;
  std::string settings_error_;

  bool modem_lines_ = false;
  Nanos next_sample_ = 0;
  bool cts_ = false, dsr_ = false, dcd_ = false, ri_ = false;  // as the peer drives them
  bool dtr_ = false, rts_ = false;                            // the bridge's, as they arrive
  Nanos busy_until_ = 0;  // without modem lines: DTR reads off until then

  std::deque<TxItem> tx_queue_;
  bool tx_busy_ = false;
  int breaks_queued_ = 0;  // not yet ended
  std::deque<uint8_t> out_;  // written bytes the device could not take yet

  std::optional<Nanos> gone_at_;
  std::string gone_reason_;
  std::function<void()> on_gone_;
  std::vector<WireRecord> log_;
  std::function<void(const WireRecord&)> observer_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_DEVICE_LINK_H
