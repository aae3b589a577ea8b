// The PC's master 8259 programmable interrupt controller, as the BIOS leaves
// it: edge-triggered, fixed priorities (IRQ 0 highest), vector base 0x08,
// non-specific EOI.
#ifndef VANTOR_PLATFORM_MACHINE_PIC8259_H
#define VANTOR_PLATFORM_MACHINE_PIC8259_H

#include <cstdint>

namespace vantor::machine {

class Pic8259 {
 public:
  Pic8259();
  uint8_t Read(uint16_t port);  // 0x20: IRR or ISR (OCW3 select), 0x21: IMR
  void Write(uint16_t port, uint8_t value);
  void SetIrq(int irq, bool level);  // a rising edge latches the request in IRR
  // Whether an unmasked request of higher priority than any in service waits.
  bool HasPending() const;
  // The CPU's INTA cycle: moves the request to ISR and returns its vector.
  uint8_t Acknowledge();
  uint8_t irr() const;
  uint8_t isr() const;
  uint8_t imr() const;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_PIC8259_H
