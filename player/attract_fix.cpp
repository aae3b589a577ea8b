// The attract-mode workaround's own search. Dragon's Lair can hang in its
// attract sequence; when the main loop's timer finds 41 seconds without a
// new attract start, an audio restore or an 'X', the bridge sends the player
// to a fixed frame of the attract loop itself. Frame 154 on the 1983 PAL
// disc, 76 on the 1991 PAL disc (the 78 frames between the editions).
#include "player/player.h"
#include "serial/serial.h"

// Sends a NUL-terminated command to the player port.
static void SendLDP(const char* text) {
  int16_t length = 0;
  while (text[length] != 0) length++;
  SerialTX(COMAddr[0], reinterpret_cast<const byte*>(text), length);
}

void DLAttractBugFix(void) {
  const char* search = 0;  // Philips and Pioneer
  const char* echo = 0;
  if (LDPType == 1) {
    if (LaserdiscType == 1) {
      search = "F00154R\r";
      echo = "F00154R\n";
    } else if (LaserdiscType == 2) {
      search = "F00076R\r";
      echo = "F00076R\n";
    }
  } else if (LDPType == 2) {
    if (LaserdiscType == 1) {
      search = "00154SE\r";
      echo = "00154SE\n";
    } else if (LaserdiscType == 2) {
      search = "00076SE\r";
      echo = "00076SE\n";
    }
  } else if (LDPType == 3) {
    // Sony: byte by byte, and the last acknowledgement is awaited here.
    if (LaserdiscType == 1) {
      SerialTXSony(reinterpret_cast<const byte*>("C154@"), 5);
      LDPReadyWait();
      if (DebugFlag) ConsolePrintf("C154@\n");
    } else if (LaserdiscType == 2) {
      SerialTXSony(reinterpret_cast<const byte*>("C76@"), 4);
      LDPReadyWait();
      if (DebugFlag) ConsolePrintf("C76@\n");
    }
  }
  if (search != 0) {
    SendLDP(search);
    if (DebugFlag) ConsolePrintf("%s", echo);
  }
  // Fires once per timer start, also when no search fits the disc.
  DisableAttractFix = 1;
}
