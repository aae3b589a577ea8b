#include "platform/host/tty_settings.h"

// The kernel's own termios (termios2 with BOTHER) instead of the C library's,
// so that any bit rate the divisor gives can be set, not only the B constants.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace vantor::host {

int ApplyTtySettings(int fd, const machine::FrameFormat& format) {
  struct termios2 tio;
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;

  // Input: keep every byte as it came; mark errors as 0xFF 0x00 byte and
  // breaks as 0xFF 0x00 0x00 (a 0xFF data byte then arrives doubled).
  tio.c_iflag = PARMRK | INPCK;
  tio.c_oflag = 0;
  tio.c_lflag = 0;

  tcflag_t cflag = tio.c_cflag & (CBAUD | CIBAUD);
  cflag |= CREAD | CLOCAL;
  switch (format.data_bits) {
    case 5: cflag |= CS5; break;
    case 6: cflag |= CS6; break;
    case 7: cflag |= CS7; break;
    default: cflag |= CS8; break;
  }
  switch (format.parity) {
    case machine::Parity::kNone: break;
    case machine::Parity::kOdd: cflag |= PARENB | PARODD; break;
    case machine::Parity::kEven: cflag |= PARENB; break;
    case machine::Parity::kMark: cflag |= PARENB | CMSPAR | PARODD; break;
    case machine::Parity::kSpace: cflag |= PARENB | CMSPAR; break;
  }
  if (format.stop_bits >= 2) cflag |= CSTOPB;
  if (format.bit_rate != 0) {
    cflag &= ~(CBAUD | CIBAUD);
    cflag |= BOTHER;  // input rate follows the output rate (CIBAUD 0)
    tio.c_ispeed = format.bit_rate;
    tio.c_ospeed = format.bit_rate;
  }
  tio.c_cflag = cflag;
  for (auto& c : tio.c_cc) c = 0;
  tio.c_cc[VMIN] = 1;  // readable from one byte on (0 would make poll() always ready)
  tio.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

void DiscardInput(int fd) { ioctl(fd, TCFLSH, TCIFLUSH); }

bool RequestLowLatency(int fd) {
  struct serial_struct serial;
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
  if (serial.flags & ASYNC_LOW_LATENCY) return true;
  serial.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

bool ReadErrorCounts(int fd, ErrorCounts* counts) {
  struct serial_icounter_struct icount;
  if (ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
  counts->frame = static_cast<uint32_t>(icount.frame);
  counts->parity = static_cast<uint32_t>(icount.parity);
  counts->brk = static_cast<uint32_t>(icount.brk);
  counts->overrun = static_cast<uint32_t>(icount.overrun) + static_cast<uint32_t>(icount.buf_overrun);
  return true;
}

}  // namespace vantor::host
