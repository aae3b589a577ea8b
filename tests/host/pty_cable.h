// A null-modem cable of two pseudo-terminals for the tests that put
// programs on devices: what one program writes into its end comes out of
// the other's, decoded at that end's settings.
#ifndef VANTOR_TESTS_HOST_PTY_CABLE_H
#define VANTOR_TESTS_HOST_PTY_CABLE_H

#include <termios.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/machine/cable.h"
#include "tests/host/vantor_process.h"

namespace vantor::hosttest {

// The frame format of a terminal's settings.
inline machine::FrameFormat FormatOf(const termios& mode) {
  static const std::pair<speed_t, uint32_t> kRates[] = {
      {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},       {B200, 200},
      {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
      {B9600, 9600},   {B19200, 19200}, {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400}};
  machine::FrameFormat format;
  format.bit_rate = 0;
  for (const auto& [speed, rate] : kRates) {
    if (cfgetospeed(&mode) == speed) format.bit_rate = rate;
  }
  switch (mode.c_cflag & CSIZE) {
    case CS5: format.data_bits = 5; break;
    case CS6: format.data_bits = 6; break;
    case CS7: format.data_bits = 7; break;
    default: format.data_bits = 8; break;
  }
  format.parity = !(mode.c_cflag & PARENB) ? machine::Parity::kNone
                  : (mode.c_cflag & PARODD) ? machine::Parity::kOdd
                                            : machine::Parity::kEven;
  format.stop_bits = (mode.c_cflag & CSTOPB) ? 2 : 1;
  return format;
}

// A null-modem cable between two pseudo-terminals: what a program writes
// into one end's device comes out of the other end's, as a receiver at
// that end's settings decodes it (garbled, or not taken at all, when the
// two ends' rates differ). A pseudo-terminal has no modem lines, nor a way
// to mark a byte with a line error: such a byte arrives as decoded.
class PtyCable {
 public:
  PtyCable() {
    for (int i : {0, 1}) ends_[i].on_receive = [this, i](const std::string& chunk) { Carry(i, chunk); };
  }
  PtyPeer& end(int i) { return ends_[i]; }
  // Bytes from end i reach the other end only while this holds; else they
  // are lost, as to a program that does not listen yet.
  bool passes[2] = {true, true};

 private:
  void Carry(int from, const std::string& chunk) {
    if (!passes[from]) return;
    PtyPeer& to = ends_[1 - from];
    machine::FrameFormat tx = FormatOf(ends_[from].settings()), rx = FormatOf(to.settings());
    if (tx == rx) {
      to.Send(chunk);
      return;
    }
    std::string decoded;
    for (char c : chunk) {
      uint8_t byte = static_cast<uint8_t>(c), errors = 0;
      if (machine::FrameDetected(byte, tx, rx)) decoded += static_cast<char>(machine::DecodeFrame(byte, tx, rx, &errors));
    }
    to.Send(decoded);
  }

  PtyPeer ends_[2];
};

}  // namespace vantor::hosttest

#endif  // VANTOR_TESTS_HOST_PTY_CABLE_H
