// The board side: translation of board commands for every player type,
// frame number conversion and game detection.
#ifndef VANTOR_BOARD_BOARD_H
#define VANTOR_BOARD_BOARD_H

#include "bridge/globals.h"

// Translates the complete board message, the first `length` bytes of
// COM2RXBuf, for the selected player.
void ActionPCB(int16_t length);

// Frame number conversion over the message in COM2RXBuf.
void AdjustFrameNumber(int16_t offset, byte sign);
void AdjFrameNumberSANTSC(byte disc);
int16_t SonyFrameNumberConv(void);

// Returns the new game code for the message (3 undetected, 1 Dragon's Lair,
// 2 Space Ace, 0 Dragon's Lair with an NTSC disc).
byte SmartGameDetection(const volatile byte* PCBCmdBuf, int16_t bufLimit, byte Game, byte NTSCFlag,
                        byte DebugFlag);

#endif  // VANTOR_BOARD_BOARD_H
