// The Pioneer branch of ActionPCB: board commands become Pioneer searches
// ("nnnnnSE\r"), play, stop and audio commands, each multi-command step paced
// by the player's completion.
#include "board/branches.h"
#include "bridge/various.h"
#include "player/player.h"
#include "serial/serial.h"

struct PioneerAttract {
  const char* search;
  const char* echoOn;   // when the audio was on and is muted first
  const char* echoOff;  // when the audio was already off
};
static const PioneerAttract PioneerAttractTable[ATTRACT_ROWS] = {
    {"00166SE\r", "0AD  00166SE  PL\n", "00166SE  PL\n"},
    {"00088SE\r", "0AD  00088SE  PL\n", "00088SE  PL\n"},
    {"00232SE\r", "0AD  00232SE  PL\n", "00232SE  PL\n"},
    {"00148SE\r", "0AD  00148SE  PL\n", "00148SE  PL\n"},
    {"00421SE\r", "0AD  00421SE  PL\n", "00421SE  PL\n"},
    {"00154SE\r", "0AD  00154SE  PL\n", "00154SE  PL\n"},
};

// Sound on, both channels, and the player's completion of it.
static void PioneerAudioOn(void) {
  SendTextLDP("3AD\r");
  EchoText("3AD  ");
  LDPReadyWait();
}

// Builds the search command from the first frame command of the message:
// its five digits as they stand, then "SE" and CR. Returns its length.
static int16_t PioneerSearch(void) {
  int16_t p = FindFrameCommand();
  for (int16_t k = 0; k < 5; k++) COM1TXBuf[k] = FrameByteAt(static_cast<int16_t>(p + 1 + k));
  COM1TXBuf[5] = 'S';
  COM1TXBuf[6] = 'E';
  COM1TXBuf[7] = '\r';
  return 8;
}

static void PioneerFrame(void) {
  if (SearchCharCOM2('N') && AudioDisabled == 1) AudioRestore(PioneerAudioOn);
  DiscFrameAdjust();
  int16_t length = PioneerSearch();

  if (SearchCharCOM2('N')) {
    IndexTXCOM1 = length;
    SerialTX(COMAddr[0], COM1TXBuf, IndexTXCOM1);
    if (DebugFlag) PrintBuffer(COM1TXBuf, IndexTXCOM1, 1);
    LDPReadyWait();
    SendTextLDP("PL\r");
    EchoText("PL\n");
    LastCommand = 2;
  } else {
    // Search only: its completion reaches the reply translation.
    LastCommand = 1;
    IndexTXCOM1 = length;
    SerialTX(COMAddr[0], COM1TXBuf, IndexTXCOM1);
    if (DebugFlag) PrintBuffer(COM1TXBuf, IndexTXCOM1, 1);
  }
}

static void PioneerAttractStart(void) {
  AttractStep();
  const PioneerAttract& row = PioneerAttractTable[AttractRow()];
  if (AudioDisabled == 0) {
    SendTextLDP("0AD\r");
    LDPReadyWait();
    SendTextLDP(row.search);
    LDPReadyWait();
    SendTextLDP("PL\r");
    EchoText(row.echoOn);
    AudioDisabled = 1;
  } else {
    SendTextLDP(row.search);
    LDPReadyWait();
    SendTextLDP("PL\r");
    EchoText(row.echoOff);
  }
  LastCommand = 0;
}

void PioneerBranch(void) {
  if (SearchCharCOM2('S')) {
    EchoText("\n");
    LastCommand = 0;
  } else if (SearchCharCOM2('*')) {
    SendTextLDP("ST\r");
    LDPReadyWait();
    LastCommand = 0;
    EchoText("ST\n");
  } else if (SearchCharCOM2('F')) {
    PioneerFrame();
  } else {
    PioneerAttractStart();  // 'U', the only gate letter left
  }
}
