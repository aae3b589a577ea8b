// The 8250/16450/16550 family UART, register by register as the datasheets
// describe them, with the PC wiring: the IRQ output is gated by MCR OUT2.
#ifndef VANTOR_PLATFORM_MACHINE_UART16550_H
#define VANTOR_PLATFORM_MACHINE_UART16550_H

#include <cstdint>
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

  UartVariant variant() const;
  // Register access at offset 0-7 from the base address.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  void AttachLine(SerialLine* line);  // nullptr: an unconnected line
  // The interrupt output as the PC sees it (INTR AND OUT2); called on every change.
  void SetIrqCallback(std::function<void(bool level)> callback);
  bool IrqLevel() const;

  // SerialLineReceiver
  void ReceiveFrame(uint8_t byte, uint8_t errors) override;
  void SetModemStatus(bool cts, bool dsr, bool dcd, bool ri) override;

  FrameFormat format() const;
  bool dtr() const;  // MCR outputs as driven on the line
  bool rts() const;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_UART16550_H
