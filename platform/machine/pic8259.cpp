#include "platform/machine/pic8259.h"

namespace vantor::machine {

Pic8259::Pic8259() = default;

uint8_t Pic8259::Read(uint16_t port) {
  if (port & 1) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::Write(uint16_t port, uint8_t value) {
  ++generation_;
  if ((port & 1) == 0) {
    if (value & 0x10) {  // ICW1: start of initialisation
      init_step_ = 2;
      expect_icw3_ = (value & 0x02) == 0;  // not single: cascade, ICW3 follows
      expect_icw4_ = (value & 0x01) != 0;
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      read_isr_ = false;
    } else if (value & 0x08) {  // OCW3
      if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    } else {  // OCW2
      uint8_t command = value & 0xE0;
      if (command == 0x20) {  // non-specific EOI: the highest priority in service
        for (int irq = 0; irq < 8; ++irq) {
          if (isr_ & (1u << irq)) {
            isr_ = static_cast<uint8_t>(isr_ & ~(1u << irq));
            break;
          }
        }
      } else if (command == 0x60) {  // specific EOI
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
      }
      // Rotation commands are not modelled: the PC runs fixed priorities.
    }
    return;
  }
  switch (init_step_) {
    case 2:
      vector_base_ = value & 0xF8;
      init_step_ = expect_icw3_ ? 3 : (expect_icw4_ ? 4 : 0);
      return;
    case 3:
      init_step_ = expect_icw4_ ? 4 : 0;
      return;
    case 4:
      init_step_ = 0;
      return;
    default:
      imr_ = value;
      return;
  }
}

void Pic8259::SetIrq(int irq, bool level) {
  if (irq < 0 || irq > 7) return;
  uint8_t mask = static_cast<uint8_t>(1u << irq);
  bool was = (lines_ & mask) != 0;
  if (level && !was) {
    irr_ |= mask;
    ++generation_;
  }
  // Edge-triggered: the request stays latched when the line falls again
  // before the CPU acknowledges it.
  lines_ = level ? (lines_ | mask) : static_cast<uint8_t>(lines_ & ~mask);
}

int Pic8259::PendingIrq() const {
  uint8_t requests = static_cast<uint8_t>(irr_ & ~imr_);
  if (requests == 0) return -1;
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t mask = static_cast<uint8_t>(1u << irq);
    if (isr_ & mask) return -1;  // this and every lower priority must wait
    if (requests & mask) return irq;
  }
  return -1;
}

bool Pic8259::HasPending() const { return PendingIrq() >= 0; }

uint8_t Pic8259::Acknowledge() {
  ++generation_;
  int irq = PendingIrq();
  if (irq < 0) return static_cast<uint8_t>(vector_base_ + 7);
  uint8_t mask = static_cast<uint8_t>(1u << irq);
  irr_ = static_cast<uint8_t>(irr_ & ~mask);
  isr_ |= mask;
  return static_cast<uint8_t>(vector_base_ + irq);
}

}  // namespace vantor::machine
