// The pacing of the player: LDPReadyWait, the wait for a Pioneer completion
// or a Sony acknowledgement, and SerialTXSony, the Sony per-byte sender.
#include "player/player.h"
#include "serial/serial.h"

// A wait ends after this many seconds at 18.2 clock ticks per second: at the
// 91st tick.
static const double ReadyWaitSeconds = 5.0;
static const double TicksPerSecond = 18.2;

static const byte SonyACK = 0x0A;
static const byte SonyNAK = 0x0B;

// Whether the wait that began at start may go on: no key waiting and fewer
// than five seconds elapsed at the last clock reading.
static bool KeepWaiting(int32_t start, int32_t now) {
  return !KeyWaiting() && static_cast<double>(now - start) / TicksPerSecond < ReadyWaitSeconds;
}

// A complete Pioneer answer line (ended by CR or LF) that holds 'R'.
static bool PioneerCompleted(void) {
  int16_t count = IndexRXCOM1;
  if (count <= 0) return false;
  byte last = COM1RXBuf[count - 1];
  return (last == '\r' || last == '\n') && SearchCharCOM1('R');
}

// Waits for the player to take or finish its last command, at most five
// seconds or until a key is waiting, then empties the player receive buffer.
// A Philips player is not waited for. Returns 1 when a Sony NAK was held.
byte LDPReadyWait(void) {
  int32_t start = ClockTicks();
  int32_t now = start;
  byte go = 0;
  byte esito = 0;

  if (LDPType == 2) {
    while (go == 0 && KeepWaiting(start, now)) {
      now = ClockTicks();
      if (PioneerCompleted()) go = 1;
    }
  } else if (LDPType == 3) {
    while (go == 0 && KeepWaiting(start, now)) {
      now = ClockTicks();
      if (SearchCharCOM1(static_cast<char>(SonyACK))) go = 1;
    }
    if (SearchCharCOM1(static_cast<char>(SonyNAK))) esito = 1;
  }

  ClearRXCOM1();
  return esito;
}

// Sends a Sony command byte by byte, waiting for the acknowledgement after
// every byte but the last two, and keeps it as the retry copy. buffer may be
// the retry copy itself (a retry): each byte is then copied onto itself.
void SerialTXSony(const byte* buffer, int16_t lenght) {
  if (lenght < 0) lenght = 0;
  if (lenght > TX_BUFFER_SIZE) lenght = TX_BUFFER_SIZE;
  IndexLDPTXBak = lenght;
  for (int16_t i = 0; i < lenght; i++) {
    byte value = buffer[i];
    LDPTXBufBackup[i] = value;
    SerialTX(COMAddr[0], &value, 1);
    DelayMs(5);
    if (i + 1 < lenght - 1) LDPReadyWait();
  }
}
