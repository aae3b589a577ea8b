// What the player branches of the board command translation share: the
// branches themselves, the steps they have in common, the attract start
// row, the sending and echo helpers and the frame command lookup.
#ifndef VANTOR_BOARD_BRANCHES_H
#define VANTOR_BOARD_BRANCHES_H

#include "bridge/globals.h"

// The branch of each player type; each ends the translation of the message.
// The Philips branch forwards the message, its first `length` bytes.
void PhilipsBranch(int16_t length);
void PioneerBranch(void);
void SonyBranch(void);

// Counts a board 'U' for the attract-mode workaround (Dragon's Lair only).
void AttractStep(void);
// Switches the audio on again with the branch's own commands, then marks it
// on and disarms the attract-mode workaround at stage 2.
void AudioRestore(void (*audioOn)(void));

// Row of the attract start search tables for the detected game and the
// selected disc; every game but Dragon's Lair takes the Space Ace rows.
enum AttractRowIndex {
  ATTRACT_DL_1983 = 0,   // Dragon's Lair, Philips 1983 disc
  ATTRACT_DL_OTHER = 1,  // Dragon's Lair, any other disc
  ATTRACT_SA_SC = 2,     // Space Ace, Software Corner disc
  ATTRACT_SA_NTSC83 = 3,
  ATTRACT_SA_NTSC91 = 4,
  ATTRACT_SA_1983 = 5,   // Space Ace, any other disc (the Philips 1983 disc)
  ATTRACT_ROWS = 6
};
int16_t AttractRow(void);

// Sends a fixed text, or one byte, to the player.
void SendTextLDP(const char* text);
void SendByteLDP(byte value);
// Prints a fixed echo text as it stands, under the debug switch.
void EchoText(const char* text);

// Disc frame adjustment of the message for the selected disc and game.
void DiscFrameAdjust(void);
// Position of the first 'F' of the board message, or -1.
int16_t FindFrameCommand(void);
// The byte at a position of the board receive buffer; a position past the
// end of the buffer counts as an absent digit, 0x00.
byte FrameByteAt(int16_t pos);

#endif  // VANTOR_BOARD_BRANCHES_H
