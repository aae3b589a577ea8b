// Player reply intake: a complete player answer goes to the reply
// translation, with DTR held low on the board port meanwhile. An answer is
// complete when its last byte is CR or LF; for a Sony player every byte is
// an answer by itself.
#include "bridge/intake.h"
#include "bridge/various.h"
#include "platform/uart_regs.h"
#include "player/player.h"
#include "serial/serial.h"

void LDPManagement(void) {
  // One read of the count: the handler may wrap it to 0 at any moment.
  int16_t count = IndexRXCOM1;
  if (count <= 0) return;
  byte last = COM1RXBuf[count - 1];
  if (last != 0x0D && last != 0x0A && LDPType != 3) return;

  if (DebugFlag) PrintBuffer(COM1RXBuf, IndexRXCOM1, 0);
  // The board's DTR, also for a message from the player.
  uint16_t mcr = static_cast<uint16_t>(COMAddr[1] + UART_MCR);
  OutPortB(mcr, InPortB(mcr) & static_cast<uint8_t>(~UART_MCR_DTR));
  ActionLDP();
  ClearRXCOM1();
  OutPortB(mcr, InPortB(mcr) | UART_MCR_DTR);
}
