// The searches of the player and board receive buffers.
#include "serial/serial.h"

// Whether value occurs below the count; the count is read afresh before each
// comparison, so bytes stored meanwhile are searched too.
static byte Search(const volatile byte* buffer, const volatile int16_t* count, byte value) {
  for (int16_t i = 0; i < *count && i < RX_BUFFER_SIZE; i++) {
    if (buffer[i] == value) return 1;
  }
  return 0;
}

// Whether the player has sent ReqChar since its buffer was last cleared.
byte SearchCharCOM1(char ReqChar) {
  return Search(COM1RXBuf, &IndexRXCOM1, static_cast<byte>(ReqChar));
}

// Whether the board has sent ReqChar since its buffer was last cleared.
byte SearchCharCOM2(char ReqChar) {
  return Search(COM2RXBuf, &IndexRXCOM2, static_cast<byte>(ReqChar));
}
