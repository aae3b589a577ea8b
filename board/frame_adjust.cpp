// Frame number conversion over the board message in COM2RXBuf: the disc
// frame adjustment with its two rewriting operations (the PAL offset and the
// NTSC frame-rate conversion), and the Sony search command.
//
// A frame number is the five bytes after the first 'F' of the message. They
// are not validated: a non-digit enters the arithmetic as its value - 0x30.
// An 'F' among the last five positions of the buffer has digit positions
// past its end; those count as absent (0x00) and are neither read nor written.
#include "board/board.h"
#include "board/branches.h"

static const uint16_t DigitWeight[4] = {10000, 1000, 100, 10};

int16_t FindFrameCommand(void) {
  for (int16_t i = 0; i < IndexRXCOM2; i++) {
    if (COM2RXBuf[i] == 'F') return i;
  }
  return -1;
}

byte FrameByteAt(int16_t pos) { return pos < RX_BUFFER_SIZE ? COM2RXBuf[pos] : 0x00; }

static void StoreFrameByte(int16_t pos, byte value) {
  if (pos < RX_BUFFER_SIZE) COM2RXBuf[pos] = value;
}

// The five digits after the 'F' at p, modulo 65536.
static uint16_t ReadFrameNumber(int16_t p) {
  uint16_t frameDec = 0;
  uint16_t weight = 10000;
  for (int16_t k = 1; k <= 5; k++) {
    uint16_t auxVar = static_cast<uint16_t>(FrameByteAt(static_cast<int16_t>(p + k)) - 0x30);
    frameDec = static_cast<uint16_t>(frameDec + auxVar * weight);
    weight = static_cast<uint16_t>(weight / 10);
  }
  return frameDec;
}

// Writes frameDec back after the 'F' at p as five digits, leading zeros kept.
static void WriteFrameNumber(int16_t p, uint16_t frameDec) {
  for (int16_t k = 0; k < 4; k++) {
    uint16_t auxVar = static_cast<uint16_t>(frameDec / DigitWeight[k]);
    StoreFrameByte(static_cast<int16_t>(p + 1 + k), static_cast<byte>(auxVar + 0x30));
    frameDec = static_cast<uint16_t>(frameDec - auxVar * DigitWeight[k]);
  }
  StoreFrameByte(static_cast<int16_t>(p + 5), static_cast<byte>(frameDec + 0x30));
}

// Adds offset to the frame number (sign 1) or subtracts it (any other sign).
void AdjustFrameNumber(int16_t offset, byte sign) {
  int16_t p = FindFrameCommand();
  if (p < 0) return;
  uint16_t frameDec = ReadFrameNumber(p);
  if (sign == 1) {
    frameDec = static_cast<uint16_t>(frameDec + static_cast<uint16_t>(offset));
  } else {
    frameDec = static_cast<uint16_t>(frameDec - static_cast<uint16_t>(offset));
  }
  WriteFrameNumber(p, frameDec);
}

// Converts a Philips 1983 PAL frame number into the numbering of the 1983
// (disc 83: 23.976 frames/s) or the 1991 (29.976 frames/s, shifted by
// 7.80807717679 s) NTSC disc, rounding halves upward. frameDec2 is volatile so
// that every step is rounded to double precision, also on an x87.
void AdjFrameNumberSANTSC(byte disc) {
  int16_t p = FindFrameCommand();
  if (p < 0) return;
  volatile double frameDec2 = ReadFrameNumber(p);
  if (disc == 83) {
    frameDec2 = 23.976 * frameDec2;
    frameDec2 = frameDec2 / 25.0;
    frameDec2 = frameDec2 + 0.5;
  } else {
    frameDec2 = frameDec2 / 25.0;
    frameDec2 = frameDec2 + 7.80807717679;
    frameDec2 = 29.976 * frameDec2;
    frameDec2 = frameDec2 + 0.5;
  }
  // At most about 78814 and never negative: fits a long; keep the low 16 bits.
  int32_t converted = static_cast<int32_t>(frameDec2);
  WriteFrameNumber(p, static_cast<uint16_t>(converted));
}

// Builds 'C', the frame digits without leading zeros (at least one kept) and
// '@' in COM1TXBuf; returns its length, 0 when the message has no 'F'.
int16_t SonyFrameNumberConv(void) {
  int16_t p = FindFrameCommand();
  if (p < 0) return 0;
  COM1TXBuf[0] = 'C';
  for (int16_t k = 1; k <= 5; k++) COM1TXBuf[k] = FrameByteAt(static_cast<int16_t>(p + k));
  int16_t digits = 5;
  while (digits >= 2 && COM1TXBuf[1] == '0') {
    for (int16_t k = 1; k < digits; k++) COM1TXBuf[k] = COM1TXBuf[k + 1];
    digits--;
  }
  COM1TXBuf[digits + 1] = '@';
  return static_cast<int16_t>(digits + 2);
}

// Rewrites the frame number for the disc in the player. The board numbers
// frames as the Philips 1983 disc does (the modified Dragon's Lair ROM as the
// Software Corner disc); on the Software Corner disc Dragon's Lair lies 78
// frames lower and Space Ace 78 higher.
void DiscFrameAdjust(void) {
  if (LaserdiscType == 2) {
    if (GameType == 1) {
      if (DLHackedROM == 0) AdjustFrameNumber(78, 0);
    } else {
      AdjustFrameNumber(78, 1);
    }
  } else if (LaserdiscType == 1 && GameType == 1 && DLHackedROM != 0) {
    AdjustFrameNumber(78, 1);
  }
  if (NTSCSADisc != 0) AdjFrameNumberSANTSC(NTSCSADisc == 83 ? 83 : 91);
}
