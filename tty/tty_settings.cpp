#include "tty/tty_settings.h"

// The kernel's own termios (termios2 with BOTHER) instead of the C library's,
// so that any bit rate the divisor gives can be set, not only the B constants.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace vantor::tty {

namespace {

// The standard rates and their B constants, so that other tools (stty)
// read the settings as usual.
struct StandardEntry {
  uint32_t rate;
  tcflag_t code;
};
constexpr StandardEntry kStandardRates[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The B constant of a standard rate; 0 when the rate has none.
tcflag_t StandardRate(uint32_t rate) {
  for (const StandardEntry& entry : kStandardRates) {
    if (entry.rate == rate) return entry.code;
  }
  return 0;
}

// The device's settings as termios2. Where the kernel interface has no
// termios2 (a user-mode emulator such as qemu-user does not translate it),
// the plain termios: then `*have_termios2` is false and only the standard
// rates can be set.
int GetTermios(int fd, struct termios2* tio, bool* have_termios2) {
  *have_termios2 = ioctl(fd, TCGETS2, tio) == 0;
  if (*have_termios2) return 0;
  struct termios plain;
  if (ioctl(fd, TCGETS, &plain) != 0) return errno;
  tio->c_iflag = plain.c_iflag;
  tio->c_oflag = plain.c_oflag;
  tio->c_cflag = plain.c_cflag;
  tio->c_lflag = plain.c_lflag;
  tio->c_line = plain.c_line;
  for (size_t i = 0; i < NCCS; ++i) tio->c_cc[i] = plain.c_cc[i];
  return 0;
}

int SetTermios(int fd, const struct termios2& tio, bool have_termios2) {
  if (have_termios2) return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
  if ((tio.c_cflag & CBAUD) == BOTHER) return EINVAL;
  struct termios plain = {};
  plain.c_iflag = tio.c_iflag;
  plain.c_oflag = tio.c_oflag;
  plain.c_cflag = tio.c_cflag;
  plain.c_lflag = tio.c_lflag;
  plain.c_line = tio.c_line;
  for (size_t i = 0; i < NCCS; ++i) plain.c_cc[i] = tio.c_cc[i];
  return ioctl(fd, TCSETS, &plain) == 0 ? 0 : errno;
}

static_assert(sizeof(struct termios2) <= sizeof(SavedTtySettings::data), "termios2 fits");

}  // namespace

int SaveTtySettings(int fd, SavedTtySettings* saved) {
  struct termios2 tio = {};
  bool have_termios2 = false;
  if (int error = GetTermios(fd, &tio, &have_termios2)) return error;
  saved->termios2 = have_termios2;
  memcpy(saved->data, &tio, sizeof tio);
  return 0;
}

int RestoreTtySettings(int fd, const SavedTtySettings& saved) {
  struct termios2 tio;
  memcpy(&tio, saved.data, sizeof tio);
  return SetTermios(fd, tio, saved.termios2);
}

int ApplyTtySettings(int fd, const machine::FrameFormat& format) {
  struct termios2 tio;
  bool have_termios2 = false;
  if (int error = GetTermios(fd, &tio, &have_termios2)) return error;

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
    // CIBAUD 0: the input rate follows the output rate. A rate that the
    // divisor gives but no B constant names (115200 / 7 ...) goes as BOTHER.
    tcflag_t code = StandardRate(format.bit_rate);
    cflag &= ~(CBAUD | CIBAUD);
    cflag |= code ? code : BOTHER;
    tio.c_ispeed = format.bit_rate;
    tio.c_ospeed = format.bit_rate;
  }
  tio.c_cflag = cflag;
  for (auto& c : tio.c_cc) c = 0;
  tio.c_cc[VMIN] = 1;  // readable from one byte on (0 would make poll() always ready)
  tio.c_cc[VTIME] = 0;
  return SetTermios(fd, tio, have_termios2);
}

int ReadTtySettings(int fd, machine::FrameFormat* format) {
  struct termios2 tio;
  bool have_termios2 = false;
  if (int error = GetTermios(fd, &tio, &have_termios2)) return error;
  tcflag_t cflag = tio.c_cflag;
  format->bit_rate = 0;
  if (have_termios2) {
    format->bit_rate = tio.c_ospeed;
  } else {
    for (const StandardEntry& entry : kStandardRates) {
      if ((cflag & CBAUD) == entry.code) format->bit_rate = entry.rate;
    }
  }
  switch (cflag & CSIZE) {
    case CS5: format->data_bits = 5; break;
    case CS6: format->data_bits = 6; break;
    case CS7: format->data_bits = 7; break;
    default: format->data_bits = 8; break;
  }
  if (!(cflag & PARENB)) {
    format->parity = machine::Parity::kNone;
  } else if (cflag & CMSPAR) {
    format->parity = (cflag & PARODD) ? machine::Parity::kMark : machine::Parity::kSpace;
  } else {
    format->parity = (cflag & PARODD) ? machine::Parity::kOdd : machine::Parity::kEven;
  }
  format->stop_bits = (cflag & CSTOPB) ? 2 : 1;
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

}  // namespace vantor::tty
