// ActionPCB: the gate and the dispatch of a board message by player type,
// the acknowledgement of 'X', and the steps that the branches share.
#include "board/board.h"
#include "board/branches.h"
#include "serial/serial.h"

// The immediate acknowledgement of a board 'X'.
static const byte XReply[3] = {'A', '0', '\r'};

// Translates the complete board message in COM2RXBuf for the selected
// player. A message holding 'F', 'U', 'S' or '*' goes to the player's branch;
// otherwise an 'X' is acknowledged at once and resets the attract stage.
void ActionPCB(int16_t length) {
  if (SearchCharCOM2('F') || SearchCharCOM2('U') || SearchCharCOM2('S') || SearchCharCOM2('*')) {
    switch (LDPType) {
      case 1:
        PhilipsBranch(length);
        return;
      case 2:
        PioneerBranch();
        return;
      case 3:
        SonyBranch();
        return;
      default:
        break;
    }
  }
  if (SearchCharCOM2('X')) {
    SerialTX(COMAddr[1], XReply, 3);
    AttractFix = 0;
    if (DebugFlag) ConsolePrintf("A0\n");
  }
}

// Counts a board 'U': stage 1, then 2, where the workaround is armed and its
// timer (re)started on every further 'U'.
void AttractStep(void) {
  if (GameType != 1) return;
  if (AttractFix < 2) AttractFix++;
  if (AttractFix == 2) {
    DisableAttractFix = 0;
    GetAttrFixTime = 1;
  }
}

// Ends the muting of an attract start; audioOn sends and echoes the player's
// own commands. Audio coming back at stage 2 disarms the workaround.
void AudioRestore(void (*audioOn)(void)) {
  audioOn();
  AudioDisabled = 0;
  if (AttractFix == 2) DisableAttractFix = 1;
}

// Picks the attract start row, in the order the games and discs are tested.
int16_t AttractRow(void) {
  if (GameType == 1) return LaserdiscType == 1 ? ATTRACT_DL_1983 : ATTRACT_DL_OTHER;
  if (LaserdiscType == 2) return ATTRACT_SA_SC;
  if (NTSCSADisc == 83) return ATTRACT_SA_NTSC83;
  if (NTSCSADisc == 91) return ATTRACT_SA_NTSC91;
  return ATTRACT_SA_1983;
}

static int16_t TextLength(const char* text) {
  int16_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

void SendTextLDP(const char* text) {
  SerialTX(COMAddr[0], reinterpret_cast<const byte*>(text), TextLength(text));
}

void SendByteLDP(byte value) { SerialTX(COMAddr[0], &value, 1); }

void EchoText(const char* text) {
  if (DebugFlag) ConsolePrintf("%s", text);
}
