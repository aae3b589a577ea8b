#include "platform/machine/uart16550.h"

#include <strings.h>

#include "platform/uart_regs.h"

namespace vantor::machine {

namespace {

struct VariantName {
  UartVariant variant;
  const char* name;
};
constexpr VariantName kVariantNames[] = {
    {UartVariant::kAbsent, "absent"}, {UartVariant::k8250, "8250"},
    {UartVariant::k16450, "16450"},   {UartVariant::k16550, "16550"},
    {UartVariant::k16550A, "16550A"}, {UartVariant::k16650, "16650"},
    {UartVariant::k16750, "16750"},
};

constexpr uint8_t kLsrErrorBits = UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;

}  // namespace

const char* UartVariantName(UartVariant variant) {
  for (const auto& entry : kVariantNames) {
    if (entry.variant == variant) return entry.name;
  }
  return "?";
}

bool ParseUartVariant(const char* name, UartVariant* variant) {
  for (const auto& entry : kVariantNames) {
    if (strcasecmp(entry.name, name) == 0) {
      *variant = entry.variant;
      return true;
    }
  }
  return false;
}

Uart16550::Uart16550(EventQueue& events, UartVariant variant) : events_(events), variant_(variant) {
  line_format_ = format();
}

Uart16550::~Uart16550() {
  events_.Cancel(timeout_event_);
  events_.Cancel(transmit_event_);
}

bool Uart16550::has_fifo() const {
  return variant_ == UartVariant::k16550 || variant_ == UartVariant::k16550A ||
         variant_ == UartVariant::k16650 || variant_ == UartVariant::k16750;
}

size_t Uart16550::fifo_capacity() const {
  if (variant_ == UartVariant::k16750 && (fcr_ & UART_FCR_ENABLE_64)) return 64;
  return 16;
}

size_t Uart16550::rx_trigger() const {
  static constexpr size_t kLevels16[4] = {1, 4, 8, 14};
  static constexpr size_t kLevels64[4] = {1, 16, 32, 56};
  unsigned index = (fcr_ >> 6) & 3;
  return fifo_capacity() == 64 ? kLevels64[index] : kLevels16[index];
}

bool Uart16550::data_ready() const { return fifo_enabled_ ? !rx_fifo_.empty() : rbr_full_; }

bool Uart16550::thr_empty() const { return fifo_enabled_ ? tx_fifo_.empty() : !thr_full_; }

// IIR bits 7-5 with the FIFOs on, as each chip answers them.
uint8_t Uart16550::fifo_id_bits() const {
  if (!fifo_enabled_) return 0;
  switch (variant_) {
    case UartVariant::k16550:
      // The original 16550's FIFOs are unreliable; it shows only bit 7.
      return 0x80;
    case UartVariant::k16650:
      // Follows the identification probe's view of a 16650 (bit 6 without
      // bit 7) rather than the chip's own datasheet, which shows 0xC0 like
      // a 16550A and tells itself apart through its enhanced registers.
      return 0x40;
    case UartVariant::k16750:
      return static_cast<uint8_t>(0xC0 | (fcr_ & UART_FCR_ENABLE_64));
    default:
      return 0xC0;
  }
}

uint8_t Uart16550::InterruptId() const {
  if ((ier_ & UART_IER_RLSI) && (lsr_errors_ & kLsrErrorBits)) return UART_IIR_RLSI;
  if ((ier_ & UART_IER_RDI) && fifo_enabled_ && timeout_ipending_) return UART_IIR_CTI;
  if ((ier_ & UART_IER_RDI) && data_ready() &&
      (!fifo_enabled_ || rx_fifo_.size() >= rx_trigger())) {
    return UART_IIR_RDI;
  }
  if ((ier_ & UART_IER_THRI) && thr_ipending_) return UART_IIR_THRI;
  if ((ier_ & UART_IER_MSI) && (msr_deltas_ & UART_MSR_DELTAS)) return UART_IIR_MSI;
  return UART_IIR_NO_INT;
}

// The one place that decides the IRQ output. On a PC the UART's INTR pin
// reaches the 8259 only through a buffer enabled by OUT2; in loopback mode
// the chip forces its OUT2 pin inactive, so no interrupt reaches the PIC.
void Uart16550::UpdateIrq() {
  bool intr = InterruptId() != UART_IIR_NO_INT;
  bool level = present() && intr && (mcr_ & UART_MCR_OUT2) && !loopback();
  if (level == irq_level_) return;
  irq_level_ = level;
  if (irq_callback_) irq_callback_(level);
}

FrameFormat Uart16550::format() const {
  FrameFormat f;
  f.bit_rate = divisor_ == 0 ? 0 : UART_BASE_BAUD / divisor_;
  f.data_bits = static_cast<uint8_t>(5 + (lcr_ & 0x03));
  if (!(lcr_ & UART_LCR_PARITY)) {
    f.parity = Parity::kNone;
  } else if (lcr_ & UART_LCR_SPAR) {
    f.parity = (lcr_ & UART_LCR_EPAR) ? Parity::kSpace : Parity::kMark;
  } else {
    f.parity = (lcr_ & UART_LCR_EPAR) ? Parity::kEven : Parity::kOdd;
  }
  f.stop_bits = (lcr_ & UART_LCR_STOP) ? 2 : 1;
  return f;
}

bool Uart16550::dtr() const { return !loopback() && (mcr_ & UART_MCR_DTR); }
bool Uart16550::rts() const { return !loopback() && (mcr_ & UART_MCR_RTS); }

void Uart16550::AttachLine(SerialLine* line) {
  line_ = line;
  line_format_ = format();
  line_break_ = (lcr_ & UART_LCR_SBC) && !loopback();
  line_dtr_ = dtr();
  line_rts_ = rts();
  if (!line_) return;
  line_->SetFormat(line_format_);
  line_->SetBreak(line_break_);
  line_->SetModemControl(line_dtr_, line_rts_);
}

void Uart16550::SetIrqCallback(std::function<void(bool level)> callback) {
  irq_callback_ = std::move(callback);
}

void Uart16550::FormatChanged() {
  FrameFormat f = format();
  if (f != line_format_) {
    line_format_ = f;
    if (line_) line_->SetFormat(f);
  }
  bool brk = (lcr_ & UART_LCR_SBC) && !loopback();
  if (brk != line_break_) {
    line_break_ = brk;
    if (line_) line_->SetBreak(brk);
  }
}

void Uart16550::ModemOutputsChanged() {
  bool d = dtr(), r = rts();
  if (d != line_dtr_ || r != line_rts_) {
    line_dtr_ = d;
    line_rts_ = r;
    if (line_) line_->SetModemControl(d, r);
  }
  FormatChanged();  // break is not driven onto the line in loopback
  UpdateModemInputs();
}

// MSR status from the line, or in loopback from MCR: RTS->CTS, DTR->DSR,
// OUT1->RI, OUT2->DCD. A change sets its delta bit; RI sets TERI only on its
// trailing edge.
void Uart16550::UpdateModemInputs() {
  bool cts, dsr, ri, dcd;
  if (loopback()) {
    cts = mcr_ & UART_MCR_RTS;
    dsr = mcr_ & UART_MCR_DTR;
    ri = mcr_ & UART_MCR_OUT1;
    dcd = mcr_ & UART_MCR_OUT2;
  } else {
    cts = line_cts_;
    dsr = line_dsr_;
    ri = line_ri_;
    dcd = line_dcd_;
  }
  uint8_t status = static_cast<uint8_t>((cts ? UART_MSR_CTS : 0) | (dsr ? UART_MSR_DSR : 0) |
                                        (ri ? UART_MSR_RI : 0) | (dcd ? UART_MSR_DCD : 0));
  uint8_t changed = status ^ msr_status_;
  if (changed & UART_MSR_CTS) msr_deltas_ |= UART_MSR_DCTS;
  if (changed & UART_MSR_DSR) msr_deltas_ |= UART_MSR_DDSR;
  if (changed & UART_MSR_DCD) msr_deltas_ |= UART_MSR_DDCD;
  if ((changed & UART_MSR_RI) && !(status & UART_MSR_RI)) msr_deltas_ |= UART_MSR_TERI;
  msr_status_ = status;
  UpdateIrq();
}

void Uart16550::SetModemStatus(bool cts, bool dsr, bool dcd, bool ri) {
  if (!present()) return;
  ++generation_;
  line_cts_ = cts;
  line_dsr_ = dsr;
  line_dcd_ = dcd;
  line_ri_ = ri;
  UpdateModemInputs();
}

void Uart16550::StartTransmitter() {
  if (tsr_busy_) return;
  uint8_t byte;
  if (fifo_enabled_) {
    if (tx_fifo_.empty()) return;
    byte = tx_fifo_.front();
    tx_fifo_.pop_front();
    if (tx_fifo_.empty()) thr_ipending_ = true;
  } else {
    if (!thr_full_) return;
    byte = thr_;
    thr_full_ = false;
    thr_ipending_ = true;
  }
  tsr_busy_ = true;
  tsr_byte_ = byte;
  tsr_looped_ = loopback();
  // In loopback the serial output stays marking; the frame goes only to
  // our own receiver, when it has been shifted out.
  if (!tsr_looped_ && line_) line_->Transmit(byte);
  transmit_event_ = events_.ScheduleAfter(format().FrameTime(), [this] { TransmitDone(); });
}

void Uart16550::TransmitDone() {
  transmit_event_ = 0;
  ++generation_;
  tsr_busy_ = false;
  if (tsr_looped_) Receive(tsr_byte_, 0);
  StartTransmitter();
  UpdateIrq();
}

void Uart16550::ReceiveFrame(uint8_t byte, uint8_t errors) {
  if (!present() || loopback()) return;  // in loopback the receiver hears only the transmitter
  Receive(byte, errors);
}

void Uart16550::Receive(uint8_t byte, uint8_t errors) {
  ++generation_;
  byte = static_cast<uint8_t>(byte & ((1u << format().data_bits) - 1));
  // An overrun that happened beyond the line (a host driver's count) shows at
  // once, as the chip's own does; the other errors travel with their byte.
  if (errors & UART_LSR_OE) lsr_errors_ |= UART_LSR_OE;
  errors &= UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;
  if (fifo_enabled_) {
    if (rx_fifo_.size() >= fifo_capacity()) {
      // The byte stays in the shift register and is overwritten; the FIFO is kept.
      lsr_errors_ |= UART_LSR_OE;
    } else {
      rx_fifo_.push_back({byte, errors});
      // A byte's error bits show in LSR when it reaches the top of the FIFO.
      if (rx_fifo_.size() == 1) lsr_errors_ |= errors;
    }
    ArmTimeout();
  } else {
    if (rbr_full_) lsr_errors_ |= UART_LSR_OE;
    rbr_ = byte;
    rbr_full_ = true;
    lsr_errors_ |= errors;
  }
  UpdateIrq();
}

void Uart16550::ArmTimeout() {
  timeout_deadline_ = events_.Now() + 4 * format().FrameTime();
  if (timeout_event_ && timeout_event_time_ <= timeout_deadline_) return;
  if (timeout_event_) events_.Cancel(timeout_event_);
  timeout_event_time_ = timeout_deadline_;
  timeout_event_ = events_.Schedule(timeout_deadline_, [this] { TimeoutEvent(); });
}

void Uart16550::TimeoutEvent() {
  timeout_event_ = 0;
  if (timeout_deadline_ == kNoDeadline) return;
  if (events_.Now() < timeout_deadline_) {
    timeout_event_time_ = timeout_deadline_;
    timeout_event_ = events_.Schedule(timeout_deadline_, [this] { TimeoutEvent(); });
    return;
  }
  timeout_deadline_ = kNoDeadline;
  if (fifo_enabled_ && !rx_fifo_.empty()) {
    ++generation_;
    timeout_ipending_ = true;
    UpdateIrq();
  }
}

// The waiting event, if any, finds no deadline and does nothing.
void Uart16550::CancelTimeout() { timeout_deadline_ = kNoDeadline; }

void Uart16550::ClearRxFifo() {
  rx_fifo_.clear();
  rbr_full_ = false;
  timeout_ipending_ = false;
  CancelTimeout();
  lsr_errors_ = static_cast<uint8_t>(lsr_errors_ & ~(UART_LSR_BI | UART_LSR_FE | UART_LSR_PE));
}

void Uart16550::ClearTxFifo() {
  tx_fifo_.clear();
  thr_full_ = false;
  thr_ipending_ = true;
}

uint8_t Uart16550::Read(uint8_t offset) {
  if (!present()) return 0xFF;
  bool dlab = lcr_ & UART_LCR_DLAB;
  switch (offset & 7) {
    case UART_RX: {
      if (dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
      if (fifo_enabled_) {
        if (!rx_fifo_.empty()) {
          ++generation_;
          rbr_ = rx_fifo_.front().byte;
          rx_fifo_.pop_front();
          if (!rx_fifo_.empty()) {
            lsr_errors_ |= rx_fifo_.front().errors;
            ArmTimeout();
          } else {
            CancelTimeout();
          }
        }
        if (timeout_ipending_) ++generation_;
        timeout_ipending_ = false;
      } else if (rbr_full_) {
        ++generation_;
        rbr_full_ = false;
      }
      UpdateIrq();
      return rbr_;
    }
    case UART_IER:
      if (dlab) return static_cast<uint8_t>(divisor_ >> 8);
      return ier_;
    case UART_IIR: {
      uint8_t id = InterruptId();
      if (id == UART_IIR_THRI) {
        ++generation_;
        thr_ipending_ = false;  // reading IIR that identifies THRE clears it
        UpdateIrq();
      }
      return static_cast<uint8_t>(id | fifo_id_bits());
    }
    case UART_LCR:
      return lcr_;
    case UART_MCR:
      return mcr_;
    case UART_LSR: {
      uint8_t value = lsr_errors_;
      if (data_ready()) value |= UART_LSR_DR;
      if (thr_empty()) value |= UART_LSR_THRE;
      if (thr_empty() && !tsr_busy_) value |= UART_LSR_TEMT;
      if (fifo_enabled_) {
        for (const RxEntry& entry : rx_fifo_) {
          if (entry.errors) {
            value |= UART_LSR_FIFOE;
            break;
          }
        }
      }
      if (lsr_errors_) {
        ++generation_;
        lsr_errors_ = 0;
        UpdateIrq();
      }
      return value;
    }
    case UART_MSR: {
      uint8_t value = static_cast<uint8_t>(msr_status_ | msr_deltas_);
      if (msr_deltas_) {
        ++generation_;
        msr_deltas_ = 0;
        UpdateIrq();
      }
      return value;
    }
    default:  // UART_SCR
      return has_scratch() ? scr_ : 0xFF;
  }
}

void Uart16550::Write(uint8_t offset, uint8_t value) {
  if (!present()) return;
  ++generation_;
  bool dlab = lcr_ & UART_LCR_DLAB;
  switch (offset & 7) {
    case UART_TX:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        FormatChanged();
        return;
      }
      thr_ipending_ = false;
      if (fifo_enabled_) {
        if (tx_fifo_.size() < fifo_capacity()) tx_fifo_.push_back(value);  // a full FIFO drops it
      } else {
        thr_ = value;
        thr_full_ = true;
      }
      StartTransmitter();
      UpdateIrq();
      return;
    case UART_IER: {
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        FormatChanged();
        return;
      }
      uint8_t changed = (ier_ ^ value) & 0x0F;
      ier_ = value & 0x0F;
      // Enabling the THRE interrupt while the holding register is empty
      // raises it at once.
      if (changed & UART_IER_THRI) thr_ipending_ = (ier_ & UART_IER_THRI) && thr_empty();
      UpdateIrq();
      return;
    }
    case UART_FCR: {
      if (!has_fifo()) return;
      bool enable = value & UART_FCR_ENABLE_FIFO;
      if (enable != fifo_enabled_) {
        // Switching the FIFOs on or off clears both.
        ClearRxFifo();
        ClearTxFifo();
        rbr_full_ = false;
        thr_full_ = false;
        fifo_enabled_ = enable;
        thr_ipending_ = (ier_ & UART_IER_THRI) != 0;
      }
      if (enable) {
        if (value & UART_FCR_CLEAR_RCVR) ClearRxFifo();
        if (value & UART_FCR_CLEAR_XMIT) {
          ClearTxFifo();
          thr_ipending_ = (ier_ & UART_IER_THRI) != 0;
        }
        uint8_t keep = UART_FCR_ENABLE_FIFO | UART_FCR_DMA_SELECT | UART_FCR_TRIGGER_MASK;
        // A real 16750 takes the 64-byte bit only while DLAB is set; the
        // identification probe writes it with DLAB clear and expects to see
        // bit 5 in IIR, so the model takes it either way.
        if (variant_ == UartVariant::k16750) keep |= UART_FCR_ENABLE_64;
        fcr_ = value & keep;
      } else {
        fcr_ = 0;
      }
      UpdateIrq();
      return;
    }
    case UART_LCR:
      lcr_ = value;
      FormatChanged();
      return;
    case UART_MCR:
      mcr_ = value & 0x1F;
      ModemOutputsChanged();
      return;
    case UART_LSR:
    case UART_MSR:
      return;  // factory test registers: writes have no effect here
    default:  // UART_SCR
      if (has_scratch()) scr_ = value;
      return;
  }
}

}  // namespace vantor::machine
