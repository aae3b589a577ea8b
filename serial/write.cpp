// WRITE: polled transmission on either port.
#include "serial/serial.h"

#include "platform/uart_regs.h"

// Hands one byte to the UART and waits until its holding register is empty.
static void SendByte(uint16_t base, byte value) {
  OutPortB(base + UART_TX, value);
  while ((InPortB(base + UART_LSR) & UART_LSR_THRE) == 0) {
  }
}

// Sends length bytes of buffer on the port at base. A Philips player gets
// two more carriage returns after every transmission, on both ports. What
// goes to the player port becomes the retry copy, unless the player is a
// Sony (its sender keeps the copy itself).
void SerialTX(int16_t base, const byte* buffer, int16_t length) {
  const uint16_t b = static_cast<uint16_t>(base);
  for (int16_t i = 0; i < length; i++) SendByte(b, buffer[i]);
  if (LDPType == 1) {
    SendByte(b, '\r');
    SendByte(b, '\r');
  }
  if (base == COMAddr[0] && LDPType != 3) {
    int16_t kept = length < 0 ? 0 : length > TX_BUFFER_SIZE ? TX_BUFFER_SIZE : length;
    // A retry sends the copy itself; it stays as it is.
    if (buffer != LDPTXBufBackup) __builtin_memcpy(LDPTXBufBackup, buffer, static_cast<uint16_t>(kept));
    IndexLDPTXBak = kept;
  }
}
