// RESTORE: the two ports in use given back at the end of a run.
#include "serial/serial.h"

#include "platform/uart_regs.h"

// Stops interrupts of one port, masks its line and puts the saved vector
// back, in that order, so that no interrupt of the port reaches the vector
// once its handler is gone. A port that was never opened (no saved vector)
// is left alone.
static void GiveBackPort(int16_t base, byte line_bit, byte vector, InterruptHandler saved) {
  if (saved == 0) return;
  OutPortB(static_cast<uint16_t>(base) + UART_IER, 0);
  OutPortB(PIC_MASK, InPortB(PIC_MASK) | line_bit);
  SetVect(vector, saved);
}

// Ends reception on COM1 (IRQ 4) and COM2 (IRQ 3). Line control, divisor,
// FIFO and modem control keep what the opening gave them.
void RestoreCOMPorts(void) {
  GiveBackPort(COMAddr[0], 0x10, 0x0C, oldisr1);
  GiveBackPort(COMAddr[1], 0x08, 0x0B, oldisr2);
}
