// Board message intake: a complete board message (the last byte stored is a
// CR) goes through game detection and then to the board command
// translation, with DTR held low on the board port meanwhile.
#include "board/board.h"
#include "bridge/intake.h"
#include "bridge/various.h"
#include "platform/uart_regs.h"
#include "serial/serial.h"

void PCBManagement(void) {
  // One read of the count: the handler may wrap it to 0 at any moment.
  int16_t count = IndexRXCOM2;
  if (count <= 0 || COM2RXBuf[count - 1] != 0x0D) return;

  // The message is the `count` bytes the test saw complete; bytes that come
  // in meanwhile (NUL padding after the CR, the start of the next message)
  // are not part of it and go when the buffer is cleared.
  if (DebugFlag) PrintBuffer(COM2RXBuf, count, 0);
  GameType = SmartGameDetection(COM2RXBuf, count, GameType, NTSCSADisc, DebugFlag);
  // An incompatible disc: the message stays untranslated and the main loop
  // ends at its next test.
  if (GameType == 0) return;

  uint16_t mcr = static_cast<uint16_t>(COMAddr[1] + UART_MCR);
  OutPortB(mcr, InPortB(mcr) & static_cast<uint8_t>(~UART_MCR_DTR));
  ActionPCB(count);
  ClearRXCOM2();
  OutPortB(mcr, InPortB(mcr) | UART_MCR_DTR);
}
