// SmartGameDetection: the game on the board, recognised from the frame
// number that ends the first frame command of a message (the five bytes
// before its first 'R' or 'N').
#include "board/board.h"
#include "serial/serial.h"

static bool Signature(const volatile byte* digits, const char* text) {
  for (int16_t k = 0; k < 5; k++) {
    if (digits[k] != static_cast<byte>(text[k])) return false;
  }
  return true;
}

// Returns the game after this message: Game unchanged without a signature,
// 2 for Space Ace, 1 for Dragon's Lair (DLHackedROM telling the modified ROM),
// 0 for Dragon's Lair with an NTSC disc unless the message holds an 'X'.
byte SmartGameDetection(const volatile byte* PCBCmdBuf, int16_t bufLimit, byte Game, byte NTSCFlag,
                        byte debug) {
  byte DetectedGame = Game;
  for (int16_t i = 0; i < bufLimit; i++) {
    if (PCBCmdBuf[i] != 'R' && PCBCmdBuf[i] != 'N') continue;
    // Only the first 'R' or 'N' counts.
    if (i < 5) break;
    const volatile byte* digits = PCBCmdBuf + i - 5;
    if (Signature(digits, "00154")) {
      if (DetectedGame != 2) {
        if (debug) ConsolePrintf("\nGame detected -->  Space ace\n");
        DLHackedROM = 0;
        DetectedGame = 2;
      }
    } else if (Signature(digits, "00166")) {
      if (DetectedGame != 1 || DLHackedROM != 0) {
        if (debug) ConsolePrintf("\n\nGame detected -->  Dragon's lair\n\n");
        DLHackedROM = 0;
        DetectedGame = 1;
      }
      if (NTSCFlag != 0 && !SearchCharCOM2('X')) DetectedGame = 0;
    } else if (Signature(digits, "00088")) {
      if (DetectedGame != 1 || DLHackedROM == 0) {
        if (debug) ConsolePrintf("\n\nGame detected -->  Hacked Dragon's lair\n\n");
        DLHackedROM = 1;
        DetectedGame = 1;
      }
      if (NTSCFlag != 0 && !SearchCharCOM2('X')) DetectedGame = 0;
    }
    break;
  }
  return DetectedGame;
}
