// DETECT: identification of the UART behind a base address.
#include "serial/serial.h"

#include "platform/uart_regs.h"

// Probes the UART at base and returns its type code: 0 none answers, 1 8250,
// 2 16450, 3 16550A, 4 16650, 5 16750, -1 not classified. Line control and
// scratch are left as they were found.
int16_t UARTTypeDetection(int16_t base) {
  const uint16_t b = static_cast<uint16_t>(base);
  int16_t result = -1;

  byte scratch = InPortB(b + UART_SCR);
  byte line_control = InPortB(b + UART_LCR);
  byte identification = InPortB(b + UART_IIR);

  // Line control must hold what is written to it; an empty address reads 0xFF.
  OutPortB(b + UART_LCR, 0x1B);
  if (InPortB(b + UART_LCR) != 0x1B) result = 0;
  if (result == -1) {
    OutPortB(b + UART_LCR, UART_LCR_WLEN8);
    if (InPortB(b + UART_LCR) != UART_LCR_WLEN8) result = 0;
  }

  // FIFO chips show their FIFO in the top bits of IIR once it is enabled.
  if (result == -1) {
    OutPortB(b + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_ENABLE_64);
    if ((InPortB(b + UART_IIR) & UART_IIR_FIFO_BIT7) && (InPortB(b + UART_IIR) & UART_IIR_FIFO_BIT6) &&
        (InPortB(b + UART_IIR) & UART_IIR_64BYTE)) {
      result = 5;
    } else if (!(InPortB(b + UART_IIR) & UART_IIR_FIFO_BIT7) &&
               (InPortB(b + UART_IIR) & UART_IIR_FIFO_BIT6)) {
      result = 4;
    } else if ((InPortB(b + UART_IIR) & UART_IIR_FIFO_BIT7) &&
               (InPortB(b + UART_IIR) & UART_IIR_FIFO_BIT6)) {
      result = 3;
    }
  }

  // Without a FIFO: the 8250 has no scratch register, the 16450 keeps both
  // test patterns in it.
  if (result == -1) {
    OutPortB(b + UART_SCR, 0x55);
    if (InPortB(b + UART_SCR) != 0x55) {
      result = 1;
    } else {
      OutPortB(b + UART_SCR, 0xAA);
      result = InPortB(b + UART_SCR) == 0xAA ? 2 : 1;
    }
  }

  OutPortB(b + UART_SCR, scratch);
  OutPortB(b + UART_LCR, line_control);
  OutPortB(b + UART_FCR, identification);
  return result;
}
