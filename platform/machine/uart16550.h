// The 8250/16450/16550 family UART, register by register as the datasheets
// describe them, with the PC wiring: the IRQ output is gated by MCR OUT2.
//
// Timing follows the divisor and the line control register: a byte written
// while the transmit shift register is idle moves into it at once and takes
// one frame time to leave; the receiver takes what the line delivers. In
// FIFO mode the character time-out fires after four character times without
// a byte received or read.
#ifndef VANTOR_PLATFORM_MACHINE_UART16550_H
#define VANTOR_PLATFORM_MACHINE_UART16550_H

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/machine/event_queue.h"
#include "platform/machine/serial_line.h"

namespace vantor::machine {

// Chip variants as they answer the usual identification probe.
// kAbsent models an empty address: every read is 0xFF, writes are ignored.
enum class UartVariant { kAbsent, k8250, k16450, k16550, k16550A, k16650, k16750 };

const char* UartVariantName(UartVariant variant);
bool ParseUartVariant(const char* name, UartVariant* variant);  // "16550A", "8250", "absent" ...

class Uart16550 : public SerialLineReceiver {
 public:
  Uart16550(EventQueue& events, UartVariant variant);
  ~Uart16550() override;
  Uart16550(const Uart16550&) = delete;
  Uart16550& operator=(const Uart16550&) = delete;

  UartVariant variant() const { return variant_; }
  // Register access at offset 0-7 from the base address.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // nullptr: an unconnected line. The new line gets the current format,
  // break state and modem outputs.
  void AttachLine(SerialLine* line);
  // The interrupt output as the PC sees it (INTR AND OUT2); called on every change.
  void SetIrqCallback(std::function<void(bool level)> callback);
  bool IrqLevel() const { return irq_level_; }

  // SerialLineReceiver
  void ReceiveFrame(uint8_t byte, uint8_t errors) override;
  void SetModemStatus(bool cts, bool dsr, bool dcd, bool ri) override;

  FrameFormat format() const;
  bool dtr() const;  // MCR outputs as driven on the line
  bool rts() const;

  // Inspection for tests and the harness.
  uint16_t divisor() const { return divisor_; }
  bool fifo_enabled() const { return fifo_enabled_; }
  size_t rx_fifo_level() const { return rx_fifo_.size(); }
  size_t fifo_capacity() const;
  // Counts every change of state, reads with side effects included; the
  // machine uses it to see idle polling.
  uint64_t generation() const { return generation_; }

 private:
  struct RxEntry {
    uint8_t byte;
    uint8_t errors;
  };

  bool present() const { return variant_ != UartVariant::kAbsent; }
  bool has_fifo() const;
  bool has_scratch() const { return variant_ != UartVariant::k8250; }
  bool loopback() const { return (mcr_ & 0x10) != 0; }
  bool data_ready() const;
  bool thr_empty() const;
  size_t rx_trigger() const;
  uint8_t fifo_id_bits() const;
  uint8_t InterruptId() const;  // the IIR identification bits, 0x01 when none
  void UpdateIrq();             // recomputes the IRQ output after every change
  void FormatChanged();
  void ModemOutputsChanged();
  void UpdateModemInputs();
  void StartTransmitter();
  void TransmitDone();
  void Receive(uint8_t byte, uint8_t errors);
  void ArmTimeout();
  void CancelTimeout();
  void TimeoutEvent();
  void ClearRxFifo();
  void ClearTxFifo();

  EventQueue& events_;
  UartVariant variant_;
  SerialLine* line_ = nullptr;
  std::function<void(bool)> irq_callback_;
  bool irq_level_ = false;

  uint16_t divisor_ = 12;  // as the BIOS leaves a port: 9600 bit/s, 8N1
  uint8_t lcr_ = 0x03;
  uint8_t ier_ = 0;
  uint8_t mcr_ = 0;
  uint8_t scr_ = 0;
  uint8_t fcr_ = 0;  // FIFO enable, trigger level and the 16750's 64-byte bit
  bool fifo_enabled_ = false;

  uint8_t rbr_ = 0;  // receive holding register (the last byte read in FIFO mode)
  bool rbr_full_ = false;
  uint8_t thr_ = 0;
  bool thr_full_ = false;
  bool tsr_busy_ = false;
  std::deque<RxEntry> rx_fifo_;
  std::deque<uint8_t> tx_fifo_;
  uint8_t lsr_errors_ = 0;  // OE, PE, FE, BI latched until LSR is read
  bool thr_ipending_ = false;
  bool timeout_ipending_ = false;
  // The character time-out: the deadline moves with every byte received or
  // read; one event waits for it and re-arms itself when the deadline moved.
  static constexpr Nanos kNoDeadline = INT64_MAX;
  Nanos timeout_deadline_ = kNoDeadline;
  Nanos timeout_event_time_ = 0;
  EventQueue::EventId timeout_event_ = 0;
  EventQueue::EventId transmit_event_ = 0;
  uint8_t tsr_byte_ = 0;
  bool tsr_looped_ = false;  // the frame in the shift register goes to our own receiver

  // Modem inputs from the line, and the status the MSR shows.
  bool line_cts_ = false, line_dsr_ = false, line_dcd_ = false, line_ri_ = false;
  uint8_t msr_status_ = 0;  // bits 4-7
  uint8_t msr_deltas_ = 0;  // bits 0-3
  // What the line was last told.
  bool line_dtr_ = false, line_rts_ = false, line_break_ = false;
  FrameFormat line_format_;

  uint64_t generation_ = 0;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_UART16550_H
