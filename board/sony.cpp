// The Sony branch of ActionPCB: board commands become single Sony command
// bytes, each acknowledged before the next, and 'C' digits '@' searches sent
// with the per-byte handshake. The play byte of a search-and-play follows in
// the reply translation, on the player's completion.
#include "board/board.h"
#include "board/branches.h"
#include "bridge/various.h"
#include "player/player.h"
#include "serial/serial.h"

// Sony audio commands: '$' (0x24) is AUDIO MUTE ON, '%' (0x25) AUDIO MUTE
// OFF; 'F'/'H' switch channels 1/2 on, 'G'/'I' off.
static const byte SonyMuteOn = 0x24;
static const byte SonyMuteOff = 0x25;

struct SonyAttract {
  const char* search;
  const char* echoOn;   // the muting bytes, then the search
  const char* echoOff;
};
// The first row's echo has no line feed of its own.
static const SonyAttract SonyAttractTable[ATTRACT_ROWS] = {
    {"C166@", "$  G  I  C166@", "C166@\n"},
    {"C88@", "$  G  I  C88@\n", "C88@\n"},
    {"C232@", "$  G  I  C232@\n", "C232@\n"},
    {"C148@", "$  G  I  C148@\n", "C148@\n"},
    {"C421@", "$  G  I  C421@\n", "C421@\n"},
    {"C154@", "$  G  I  C154@\n", "C154@\n"},
};

// One command byte and the player's acknowledgement of it.
static void SonyCommand(byte value) {
  SendByteLDP(value);
  LDPReadyWait();
}

// Mute off, channels 1 and 2 on.
static void SonyAudioOn(void) {
  SonyCommand(SonyMuteOff);
  SonyCommand('F');
  SonyCommand('H');
  if (DebugFlag) ConsolePrintf("%%  F  H  ");
}

static void SonyFrame(void) {
  if (SearchCharCOM2('N') && AudioDisabled == 1) AudioRestore(SonyAudioOn);
  DiscFrameAdjust();
  IndexTXCOM1 = SonyFrameNumberConv();
  SerialTXSony(COM1TXBuf, IndexTXCOM1);
  if (DebugFlag) PrintBuffer(COM1TXBuf, IndexTXCOM1, 0);
  LastCommand = SearchCharCOM2('N') ? 2 : 1;
}

static void SonyAttractStart(void) {
  AttractStep();
  const SonyAttract& row = SonyAttractTable[AttractRow()];
  int16_t length = 0;
  while (row.search[length] != 0) length++;
  const byte* search = reinterpret_cast<const byte*>(row.search);

  if (AudioDisabled == 0) {
    // Mute on, channels 1 and 2 off.
    SonyCommand(SonyMuteOn);
    SonyCommand('G');
    SonyCommand('I');
    SerialTXSony(search, length);
    EchoText(row.echoOn);
    AudioDisabled = 1;
  } else {
    SerialTXSony(search, length);
    EchoText(row.echoOff);
  }
  // The play byte follows the search's completion.
  LastCommand = 3;
}

void SonyBranch(void) {
  if (SearchCharCOM2('S')) {
    EchoText("\n");
    LastCommand = 0;
  } else if (SearchCharCOM2('*')) {
    SonyCommand('O');
    LastCommand = 0;
    EchoText("O\n");
  } else if (SearchCharCOM2('F')) {
    SonyFrame();
  } else {
    SonyAttractStart();  // 'U', the only gate letter left
  }
}
