// ADDRESS: the serial ports' base addresses as the BIOS lists them.
#include "serial/serial.h"

// Copies the words at 0x40:0, 2, 4 and 6 (COM1 to COM4, 0 when absent).
void GetCOMAddresses(int16_t* com) {
  for (int16_t port = 0; port < 4; port++) {
    com[port] = static_cast<int16_t>(PeekBIOSWord(static_cast<uint16_t>(2 * port)));
  }
}
