// The player side: link conventions and ready wait, reply translation with
// retries, power-up and shut-down, the attract-mode workaround.
#ifndef VANTOR_PLAYER_PLAYER_H
#define VANTOR_PLAYER_PLAYER_H

#include "bridge/globals.h"

// Waits up to 5 s for the player's completion (Pioneer) or acknowledgement
// (Sony); empties the player receive buffer. 1 when a Sony NAK was seen.
byte LDPReadyWait(void);
// Sends a multi-byte Sony command byte by byte and keeps it as the retry copy.
void SerialTXSony(const byte* buffer, int16_t lenght);

// Translates the complete player reply in COM1RXBuf for the board.
void ActionLDP(void);

byte LDPInit(void);
void LDPShutdown(void);

void DLAttractBugFix(void);

#endif  // VANTOR_PLAYER_PLAYER_H
