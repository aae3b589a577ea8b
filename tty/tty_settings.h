// Line settings of a tty from the emulated UART's frame format, and the
// other device ioctls that must not meet <termios.h> (the kernel's termios2,
// which takes any bit rate, clashes with the C library's struct termios).
#ifndef VANTOR_TTY_TTY_SETTINGS_H
#define VANTOR_TTY_TTY_SETTINGS_H

#include <cstdint>

#include "platform/machine/serial_line.h"

namespace vantor::tty {

// Raw mode, receiver on, modem-control lines ignored for carrier, no flow
// control, no hang-up on close; parity and framing errors and breaks marked
// in the input (PARMRK | INPCK); the bit rate, word length, parity and stop
// bits of `format`. A bit rate of 0 (divisor 0) keeps the device's current
// rate, since B0 would hang the line up. Returns 0 or an errno value.
int ApplyTtySettings(int fd, const machine::FrameFormat& format);

// The bit rate, word length, parity and stop bits the device holds now, as
// its driver took them. Returns 0 or an errno value.
int ReadTtySettings(int fd, machine::FrameFormat* format);
// A device's own settings as they were when the port was taken, to be put
// back when it is given back. Plain bytes (the kernel's termios2, or its
// plain termios where termios2 is not available), so that a signal handler
// can restore them too.
struct SavedTtySettings {
  bool termios2 = false;
  alignas(8) unsigned char data[64] = {};
};
// Reads the device's settings. Returns 0 or an errno value.
int SaveTtySettings(int fd, SavedTtySettings* saved);
// Puts them back at once. Async-signal-safe (one ioctl). Returns 0 or an
// errno value.
int RestoreTtySettings(int fd, const SavedTtySettings& saved);

// Throws away what the device has received and not yet been read.
void DiscardInput(int fd);

// Asks a USB adapter of the FTDI kind (or any driver that takes the flag)
// for low-latency reception. Returns whether the driver accepted it.
bool RequestLowLatency(int fd);

// Line-error counters of the driver, from TIOCGICOUNT.
struct ErrorCounts {
  uint32_t frame = 0;
  uint32_t parity = 0;
  uint32_t brk = 0;
  uint32_t overrun = 0;  // the UART's own overruns and the driver's buffer overruns
};
// Returns false when the driver keeps no counters (pseudo-terminals).
bool ReadErrorCounts(int fd, ErrorCounts* counts);

}  // namespace vantor::tty

#endif  // VANTOR_TTY_TTY_SETTINGS_H
