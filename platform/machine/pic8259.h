// The PC's master 8259 programmable interrupt controller, as the BIOS leaves
// it: edge-triggered, fixed priorities (IRQ 0 highest), vector base 0x08,
// non-specific EOI. An initialisation sequence (ICW1-ICW4) is accepted, so a
// program may reprogram the vector base. The mask starts clear, as after
// initialisation; the machine sets the BIOS's mask.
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
  // Without a request (it went away) it returns the IRQ 7 vector, as the
  // chip's spurious interrupt does, and sets nothing in service.
  uint8_t Acknowledge();
  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }
  uint8_t vector_base() const { return vector_base_; }
  // Counts every change of state; the machine uses it to see idle polling.
  uint64_t generation() const { return generation_; }

 private:
  int PendingIrq() const;  // -1 when none

  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0;
  uint8_t lines_ = 0;  // input levels, for edge detection
  uint8_t vector_base_ = 0x08;
  bool read_isr_ = false;
  int init_step_ = 0;  // 0: operating; 2-4: the next ICW expected
  bool expect_icw3_ = false;
  bool expect_icw4_ = false;
  uint64_t generation_ = 0;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_PIC8259_H
