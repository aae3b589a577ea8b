// RESET: emptying of the receive and transmit buffers.
#include "serial/serial.h"

// Zero-fills a receive buffer and sets its count to 0 with interrupts
// disabled, so the handler never stores into a buffer half cleared: a byte
// that arrives meanwhile waits in the UART and lands at position 0 once
// interrupts are enabled again. Called with interrupts enabled.
static void ClearRX(volatile byte* buffer, volatile int16_t* count) {
  DisableInterrupts();
  *count = 0;
  for (int16_t i = 0; i < RX_BUFFER_SIZE; i++) buffer[i] = 0;
  EnableInterrupts();
}

// The player's receive buffer, after its consumer has taken a message.
void ClearRXCOM1(void) { ClearRX(COM1RXBuf, &IndexRXCOM1); }

// The board's receive buffer, after its consumer has taken a message.
void ClearRXCOM2(void) { ClearRX(COM2RXBuf, &IndexRXCOM2); }

// Empties the receive and transmit buffers of COM1 and COM2 before the main
// loop. COM3, COM4 and the retry copy keep what they hold.
void ResetCOMBuffers(void) {
  ClearRXCOM1();
  __builtin_memset(COM1TXBuf, 0, sizeof COM1TXBuf);
  ClearRXCOM2();
  __builtin_memset(COM2TXBuf, 0, sizeof COM2TXBuf);
  IndexTXCOM1 = 0;
  IndexTXCOM2 = 0;
}
