// Fixture for tests of the bridge core on the emulated PC: a fresh interface
// state, the PC with a scripted player on COM1 and a scripted board on COM2.
#ifndef VANTOR_TESTS_SUPPORT_CORE_FIXTURE_H
#define VANTOR_TESTS_SUPPORT_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/globals.h"
#include "platform/emu/emulated_pc.h"
#include "platform/machine/scripted_peer.h"
#include "serial/serial.h"

namespace vantor::testing {

class CoreTest : public ::testing::Test {
 protected:
  explicit CoreTest(const machine::MachineConfig& config = {})
      : pc_(config),
        player_(pc_.machine().events(), pc_.cable(1)),
        board_(pc_.machine().events(), pc_.cable(2)) {
    ResetInterfaceState();
  }

  // Runs fn on the PC until it returns or calls ExitProgram.
  std::optional<int> Run(const std::function<void()>& fn) { return pc_.Run(fn); }

  // Finds the ports and opens COM1 (player) and COM2 (board, 9600) the way
  // start-up does: 8N1, receive interrupt, FIFO trigger at one byte.
  void OpenPorts(int32_t player_baud = 9600) {
    static const int16_t config[3] = {1, 1, 2};
    Run([&] {
      GetCOMAddresses(COMAddr);
      ASSERT_STREQ(OpenCOMPort(COMAddr[0], player_baud, config, "8N1", 1), "ok");
      ASSERT_STREQ(OpenCOMPort(COMAddr[1], 9600, config, "8N1", 2), "ok");
    });
    machine::FrameFormat format;
    format.bit_rate = static_cast<uint32_t>(player_baud);
    player_.SetFormat(format);
  }

  machine::Machine& machine() { return pc_.machine(); }
  machine::Uart16550& uart(int com) { return pc_.machine().uart(com); }
  machine::Nanos Now() { return pc_.machine().Now(); }
  const std::string& Console() { return pc_.machine().console(); }

  // What the receive buffer of COMn (1 to 4) holds below its count.
  static std::string RxText(int com) {
    static volatile byte* const buffers[4] = {COM1RXBuf, COM2RXBuf, COM3RXBuf, COM4RXBuf};
    static volatile int16_t* const counts[4] = {&IndexRXCOM1, &IndexRXCOM2, &IndexRXCOM3, &IndexRXCOM4};
    std::string text;
    for (int16_t i = 0; i < *counts[com - 1]; ++i) text.push_back(static_cast<char>(buffers[com - 1][i]));
    return text;
  }

  // Calls fn after every platform operation from now on (every operation's
  // worth of virtual time) until it returns false: watches registers between
  // the operations of a routine, or injects a fault into the hardware at
  // the moment a condition holds. Keep it short-lived; it stops the machine
  // from skipping idle time.
  void EveryOperation(std::function<bool()> fn) {
    ScheduleStep(std::make_shared<std::function<bool()>>(std::move(fn)));
  }

  void ScheduleStep(std::shared_ptr<std::function<bool()>> fn) {
    machine::Nanos period = machine().config().operation_cost;
    if (period < 1) period = 1;
    machine().events().ScheduleAfter(period, [this, fn] {
      if ((*fn)()) ScheduleStep(fn);
    });
  }

  emu::EmulatedPC pc_;
  machine::ScriptedPeer player_;  // on COM1
  machine::ScriptedPeer board_;   // on COM2
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CORE_FIXTURE_H
