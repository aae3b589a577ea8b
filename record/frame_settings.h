// A UART frame format as the wire log writes it ("9600 8N1").
#ifndef VANTOR_RECORD_FRAME_SETTINGS_H
#define VANTOR_RECORD_FRAME_SETTINGS_H

#include "platform/machine/serial_line.h"
#include "record/wire_log.h"

namespace vantor::record {

inline LineSettings SettingsOf(const machine::FrameFormat& f) {
  static constexpr char kParity[] = {'N', 'O', 'E', 'M', 'S'};
  return {f.bit_rate, f.data_bits, kParity[static_cast<int>(f.parity)], f.stop_bits};
}

}  // namespace vantor::record

#endif  // VANTOR_RECORD_FRAME_SETTINGS_H
