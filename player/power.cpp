// Player power-up and shut-down: the fixed setup sequence of each player
// type with the answer that tells the player is ready, and the commands
// that hand the player back at the end of a run.
#include "bridge/various.h"
#include "player/player.h"
#include "serial/serial.h"

#define TICKS_PER_SECOND 18.2
#define ANSWER_LIMIT_S 90.0 /* the player's answer after the setup sequence */
#define OLD_PHILIPS_WARMUP_MS 20000

// Sends a NUL-terminated command to the player port.
static void SendLDP(const char* text) {
  int16_t length = 0;
  while (text[length] != 0) length++;
  SerialTX(COMAddr[0], reinterpret_cast<const byte*>(text), length);
}

// Sends a command, then pauses a quarter of a second.
static void SendLDPPause(const char* text) {
  SendLDP(text);
  DelayWait(4, 1);
}

// Sends a command, then waits for the player to take it.
static void SendLDPWait(const char* text) {
  SendLDP(text);
  LDPReadyWait();
}

// Whether the player receive buffer holds a line ended by CR.
static byte LineEndsWithCR(void) {
  int16_t count = IndexRXCOM1;
  return count > 0 && COM1RXBuf[count - 1] == 0x0D;
}

// The final wait after a setup sequence: until the answer is there, 90 s
// have passed or a key is waiting. Each pass tests the buffer, then the
// time, then the keyboard, and only then reads the clock again.
static void WaitForAnswer(byte (*arrived)(void)) {
  int32_t start = ClockTicks();
  int32_t now = start;
  for (;;) {
    if (arrived()) return;
    if (static_cast<double>(now - start) / TICKS_PER_SECOND >= ANSWER_LIMIT_S) return;
    if (KeyWaiting()) return;
    now = ClockTicks();
  }
}

static byte PioneerCompleted(void) { return SearchCharCOM1('R'); }
static byte SonyAcknowledged(void) { return SearchCharCOM1(0x0A); }

static byte PhilipsInit(void) {
  byte flag = 0;
  if (OldPhilipsLDP == 1) DelayMs(OLD_PHILIPS_WARMUP_MS);
  SendLDPPause("X\r");
  SendLDPPause(DebugFlag ? "D1\r" : "D0\r");
  SendLDPPause("A1\r");
  SendLDPPause("B1\r");
  SendLDPPause("E1\r");
  SendLDPPause("I0\r");
  if (OldPhilipsLDP == 0) SendLDP(",1\r");

  if (OldPhilipsLDP == 1) {
    if (DebugFlag) ConsolePrintf("\nLDP initialization -->  X  D1  A1  B1  E1  I0\n");
    // The older model gives no answer to wait for.
    return 1;
  }
  if (DebugFlag) ConsolePrintf("\nLDP initialization -->  X  D1  A1  B1  E1  I0  ,1\n");
  // The answers to every setup command are still in the buffer: all of
  // them are searched for the ready answer.
  WaitForAnswer(LineEndsWithCR);
  if (SearchCharCOM1('S')) {
    flag = 1;
    if (DebugFlag) ConsolePrintf("\nAnswer from LDP received -->  S\n");
  }
  return flag;
}

static byte PioneerInit(void) {
  byte flag = 0;
  SendLDPWait("CL\r");
  SendLDPWait(DebugFlag ? "1DS\r" : "0DS\r");
  SendLDPWait("3AD\r");  // audio on, both channels
  SendLDPWait("1VD\r");
  SendLDPWait("1KL\r");  // player keys locked until shut-down
  SendLDP("PL\r");
  if (DebugFlag) ConsolePrintf("\nLDP initialization -->  CL  1DS  3AD  1VD  1KL  PL\n");
  WaitForAnswer(PioneerCompleted);
  if (SearchCharCOM1('R')) {
    flag = 1;
    if (DebugFlag) ConsolePrintf("\nAnswer from LDP received -->  R\n");
  }
  return flag;
}

static byte SonyInit(void) {
  byte flag = 0;
  SendLDPWait("V");
  SendLDPWait(DebugFlag ? "P" : "Q");
  // '%' is AUDIO MUTE OFF on these players ('$' would mute them): the
  // power-up leaves the audio on, like the 'F' and 'H' that follow.
  SendLDPWait("%");
  SendLDPWait("'");
  SendLDPWait("F");
  SendLDPWait("H");
  SendLDP("u");
  if (DebugFlag) ConsolePrintf("\nLDP initialization -->  V  P  %%  '  F  H  u\n");
  WaitForAnswer(SonyAcknowledged);
  if (SearchCharCOM1(0x0A)) {
    flag = 1;
    if (DebugFlag) ConsolePrintf("\nAnswer from LDP received -->  ACK\n");
  }
  return flag;
}

// One power-up attempt: 1 when the player is ready. Leaves the player
// receive buffer empty.
byte LDPInit(void) {
  byte flag = 0;
  switch (LDPType) {
    case 1:
      flag = PhilipsInit();
      break;
    case 2:
      flag = PioneerInit();
      break;
    case 3:
      flag = SonyInit();
      break;
    default:
      break;
  }
  ClearRXCOM1();
  return flag;
}

// Hands the player back: keys enabled again and, but for the older Philips
// model, the player stopped. No answer is examined.
void LDPShutdown(void) {
  switch (LDPType) {
    case 1:
      SendLDP("I1\r");
      if (OldPhilipsLDP == 1) {
        if (DebugFlag) ConsolePrintf("\nLDP keys enabled --> I1\n");
      } else {
        DelayWait(4, 1);
        SendLDP(",0\r");
        if (DebugFlag) ConsolePrintf("\nLDP stop --> I1  ,0\n");
      }
      break;
    case 2:
      SendLDPWait("0KLRJ\r");
      if (DebugFlag) ConsolePrintf("\nLDP stop --> 0KL  RJ\n");
      break;
    case 3:
      SendLDPWait("t");
      if (DebugFlag) ConsolePrintf("\nLDP stop -->  t\n");
      break;
    default:
      break;
  }
}
