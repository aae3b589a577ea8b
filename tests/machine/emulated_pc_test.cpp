// The harness and the platform layer on the emulated PC: programs run,
// exit by unwinding, and the self-demonstration round-trips its bytes.
#include <gtest/gtest.h>

#include "platform/emu/demo/demo_program.h"
#include "platform/emu/emulated_pc.h"
#include "platform/machine/scripted_peer.h"
#include "platform/platform.h"

namespace vantor {
namespace {

using machine::kMillisecond;

TEST(EmulatedPC, DemoEchoesWhatThePeerSendsAndRestoresTheVector) {
  emu::EmulatedPC pc;
  machine::ScriptedPeer peer(pc.machine().events(), pc.cable(1));
  peer.SendAt(10 * kMillisecond, "abc\r");
  // Vector 0x0C is IRQ 4, COM1's line: the hardware vectors start at 8. The demo has to put back
  // whatever handler stood here.
  InterruptHandler before = pc.machine().GetVector(0x0C);
  EXPECT_EQ(pc.Run(DemoMain), std::nullopt);
  EXPECT_EQ(peer.received_text(), "abc\r");
  EXPECT_EQ(pc.machine().GetVector(0x0C), before);
  EXPECT_NE(pc.machine().console().find("As text: \"abc\\r\""), std::string::npos);
  EXPECT_EQ(pc.machine().spurious_interrupts(), 0u);
}

// Run gives the exit status when ExitProgram is called and nullopt when the program simply
// returns. The second Run shows that an exit leaves the PC usable.
TEST(EmulatedPC, ExitProgramUnwindsToRunWithItsStatus) {
  emu::EmulatedPC pc;
  bool after = false;
  EXPECT_EQ(pc.Run([&] {
    ConsolePrintf("%d\n", 7);
    ExitProgram(3);
    after = true;
  }),
            3);
  EXPECT_FALSE(after);
  EXPECT_EQ(pc.machine().console(), "7\n");
  EXPECT_EQ(pc.Run([] {}), std::nullopt);
}

TEST(EmulatedPC, DemoEndsWithStatusOneWithoutCom1) {
  machine::MachineConfig config;
  // COM1 is missing from the BIOS port list and COM2 is present, so the demo must give up rather
  // than take another port.
  config.bios_lists = {false, true, false, false};
  emu::EmulatedPC pc(config);
  EXPECT_EQ(pc.Run(DemoMain), 1);
}

}  // namespace
}  // namespace vantor
