// ISR: the receive interrupt handlers of COM1 to COM4.
#include "serial/serial.h"

#include "platform/uart_regs.h"

// Drains the UART of port n (0 to 3) into its receive buffer: one byte per
// pass while IIR shows an interrupt pending, the line errors of each pass
// into the port's flags; then the end of interrupt at the 8259. The base
// address is read afresh for every register access.
static inline void ServicePort(int16_t n, volatile byte* buffer, volatile int16_t* count,
                               volatile T_SerialErrors* flags) {
  while ((InPortB(static_cast<uint16_t>(COMAddr[n]) + UART_IIR) & UART_IIR_NO_INT) == 0) {
    byte status = InPortB(static_cast<uint16_t>(COMAddr[n]) + UART_LSR);
    if (status & UART_LSR_OE) flags->overrun_error = 1;
    if (status & UART_LSR_PE) flags->parity_error = 1;
    if (status & UART_LSR_FE) flags->framing_error = 1;
    if (status & UART_LSR_BI) flags->break_interrupt = 1;
    if (status & UART_LSR_FIFOE) flags->RCVR_FIFO_error = 1;
    if (status & UART_LSR_DR) {
      byte value = InPortB(static_cast<uint16_t>(COMAddr[n]) + UART_RX);
      int16_t index = *count;
      if (index < 0 || index >= RX_BUFFER_SIZE) index = 0;
      buffer[index] = value;
      index++;
      // The 512th byte drops the whole content: the next goes to position 0.
      if (index == RX_BUFFER_SIZE) index = 0;
      *count = index;
    }
  }
  OutPortB(PIC_COMMAND, PIC_EOI);
}

// COM1, the player port.
void INCOM1(void) { ServicePort(0, COM1RXBuf, &IndexRXCOM1, &SerialCOM1); }

// COM2, the board port.
void INCOM2(void) { ServicePort(1, COM2RXBuf, &IndexRXCOM2, &SerialCOM2); }

void INCOM3(void) { ServicePort(2, COM3RXBuf, &IndexRXCOM3, &SerialCOM3); }

void INCOM4(void) { ServicePort(3, COM4RXBuf, &IndexRXCOM4, &SerialCOM4); }
