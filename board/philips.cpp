// The Philips branch of ActionPCB: the player speaks the board's language, so
// messages are forwarded with the frame number rewritten for the disc; only
// the attract start 'U' is replaced by a muted search of the bridge's own.
#include "board/branches.h"
#include "bridge/various.h"
#include "serial/serial.h"

// Attract start searches (frame commands of the board's own form, already in
// the numbering of the selected disc) and their echoes.
struct PhilipsAttract {
  const char* search;
  const char* echo;
};
static const PhilipsAttract PhilipsAttractTable[ATTRACT_ROWS] = {
    {"F00166N\r", "F00166N\n"},  // Dragon's Lair, Philips 1983 disc
    {"F00088N\r", "F00088N\n"},  // Dragon's Lair, other discs
    {"F00232N\r", "F00232N\n"},  // Space Ace, Software Corner disc
    {"F00148N\r", "F00148N\n"},  // Space Ace, 1983 NTSC disc
    {"F00421N\r", "F00421N\n"},  // Space Ace, 1991 NTSC disc
    {"F00154N\r", "F00154N\n"},  // Space Ace, Philips 1983 disc
};

// Both audio channels on again.
static void PhilipsAudioOn(void) {
  SendTextLDP("A1\r");
  SendTextLDP("B1\r");
  EchoText("A1  B1  ");
}

void PhilipsBranch(int16_t length) {
  if (SearchCharCOM2('U')) {
    AttractStep();
    if (AudioDisabled == 0) {
      SendTextLDP("A0\r");
      SendTextLDP("B0\r");
      AudioDisabled = 1;
      EchoText("A0  B0  ");
    }
    // Before a game is detected there is no start frame to go to.
    if (GameType == 1 || GameType == 2) {
      const PhilipsAttract& row = PhilipsAttractTable[AttractRow()];
      SendTextLDP(row.search);
      EchoText(row.echo);
    }
    return;
  }

  if (SearchCharCOM2('N') && AudioDisabled == 1) AudioRestore(PhilipsAudioOn);
  DiscFrameAdjust();

  // Forward the message, its closing CR included, at the length the intake
  // saw complete: bytes that arrived during the audio restore are not part
  // of it.
  IndexTXCOM1 = length;
  for (int16_t k = 0; k < IndexTXCOM1; k++) COM1TXBuf[k] = COM2RXBuf[k];
  SerialTX(COMAddr[0], COM1TXBuf, IndexTXCOM1);
  if (DebugFlag) PrintBuffer(COM1TXBuf, IndexTXCOM1, 1);
}
