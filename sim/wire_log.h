// The simulator's wire log: the records of the board's and the player's
// cables, or of the devices the peers are on, handed to the wire-log writer
// (record/wire_log.h) as they are made.
#ifndef VANTOR_SIM_WIRE_LOG_H
#define VANTOR_SIM_WIRE_LOG_H

#include <string>

#include "platform/machine/cable.h"
#include "record/wire_log.h"

namespace vantor::sim {

class CableRecorder {
 public:
  explicit CableRecorder(record::WireLogWriter& writer) : writer_(writer) {}

  // One record of COM1's (the player's) or COM2's (the board's) cable.
  // Bytes are gathered into bursts at the sender's frame time; a byte that
  // the PC's UART receives with a framing or parity error (the far end at
  // another rate or format) is followed by an error line; the PC's settings
  // get a line of their own when they differ from the last one written for
  // that port.
  void Record(int com, const machine::Cable& cable, const machine::WireRecord& record);
  // The same for a peer on a real device, from the peer's side: the
  // settings are the device's (`format`, the peer's), and the errors the
  // peer's receiver saw come with the bytes from the bridge.
  void Record(int com, const machine::FrameFormat& format, const machine::WireRecord& record);
  // That device went away.
  void Gone(int com, machine::Nanos time, const std::string& reason);

 private:
  void Settings(int com, machine::Nanos time, const machine::FrameFormat& format);
  void Errors(machine::Nanos time, record::Direction direction, uint8_t errors);

  record::WireLogWriter& writer_;
  bool settings_known_[2] = {false, false};
  record::LineSettings settings_[2];
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_WIRE_LOG_H
