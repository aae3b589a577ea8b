// Transmission: the bytes on the line, the Philips carriage returns and the
// retry copy.
#include <string>

#include "platform/uart_regs.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

using machine::kMillisecond;

struct SendCase {
  const char* name;
  byte ldp;          // LDPType
  int port;          // 1 player, 2 board
  std::string bytes;
  bool from_backup;  // send LDPTXBufBackup itself, as a retry does
  std::string wire;  // what arrives at the far end
  std::string backup;  // LDPTXBufBackup afterwards, up to IndexLDPTXBak
};
std::ostream& operator<<(std::ostream& os, const SendCase& c) { return os << c.name; }

class SerialTXTest : public CoreTest, public ::testing::WithParamInterface<SendCase> {
 protected:
  void SetUp() override { OpenPorts(); }
};

const std::string kOld = "old";  // the backup before the call

TEST_P(SerialTXTest, LineAndRetryCopy) {
  const SendCase& c = GetParam();
  LDPType = c.ldp;
  __builtin_memcpy(LDPTXBufBackup, kOld.data(), kOld.size());
  IndexLDPTXBak = static_cast<int16_t>(kOld.size());
  if (c.from_backup) {
    __builtin_memcpy(LDPTXBufBackup, c.bytes.data(), c.bytes.size());
    IndexLDPTXBak = static_cast<int16_t>(c.bytes.size());
  }
  bool empty_after = false;
  Run([&] {
    const byte* buffer = c.from_backup ? LDPTXBufBackup : reinterpret_cast<const byte*>(c.bytes.data());
    SerialTX(COMAddr[c.port - 1], buffer, static_cast<int16_t>(c.bytes.size()));
    // Returns once the last byte is in the UART, its holding register empty.
    empty_after = InPortB(COMAddr[c.port - 1] + UART_LSR) & UART_LSR_THRE;
    DelayMs(20);
  });
  EXPECT_TRUE(empty_after);
  machine::ScriptedPeer& far = c.port == 1 ? player_ : board_;
  machine::ScriptedPeer& other = c.port == 1 ? board_ : player_;
  EXPECT_EQ(far.received_text(), c.wire);
  EXPECT_EQ(other.received_text(), "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LDPTXBufBackup), static_cast<size_t>(IndexLDPTXBak)),
            c.backup);
  // Bytes go out back to back: each handed over as soon as the last has left.
  const auto& got = far.received();
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_LT(got[i].time - got[i - 1].time, 11 * kMillisecond / 10) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Players, SerialTXTest,
    ::testing::Values(
        SendCase{"philips_player", 1, 1, "F01234N", false, "F01234N\r\r", "F01234N"},
        SendCase{"philips_board_reply", 1, 2, "A1\r", false, "A1\r\r\r", kOld},
        SendCase{"philips_empty", 1, 1, "", false, "\r\r", ""},
        SendCase{"pioneer_player", 2, 1, "PL\r", false, "PL\r", "PL\r"},
        SendCase{"pioneer_board_reply", 2, 2, "A0\r", false, "A0\r", kOld},
        SendCase{"pioneer_empty", 2, 1, "", false, "", ""},
        SendCase{"pioneer_retry", 2, 1, "01234SE\r", true, "01234SE\r", "01234SE\r"},
        SendCase{"philips_retry", 1, 1, "S", true, "S\r\r", "S"},
        SendCase{"sony_player", 3, 1, "C", false, "C", kOld},
        SendCase{"sony_board_reply", 3, 2, "A1\r", false, "A1\r", kOld}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vantor::testing
