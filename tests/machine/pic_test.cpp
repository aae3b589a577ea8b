// The 8259 as the PC uses it: mask register, non-specific EOI, IRR/ISR,
// fixed priorities, edge-triggered requests.
#include <gtest/gtest.h>

#include "platform/machine/pic8259.h"
#include "platform/uart_regs.h"

namespace vantor::machine {
namespace {

TEST(Pic8259, MaskRegisterReadsBackAndMasksRequests) {
  Pic8259 pic;
  EXPECT_EQ(pic.Read(PIC_MASK), 0x00);
  pic.Write(PIC_MASK, 0xB8);
  EXPECT_EQ(pic.Read(PIC_MASK), 0xB8);
  pic.SetIrq(4, true);
  EXPECT_FALSE(pic.HasPending());
  EXPECT_EQ(pic.irr(), 0x10);  // latched, but masked
  pic.Write(PIC_MASK, 0xA8);
  EXPECT_TRUE(pic.HasPending());
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  EXPECT_EQ(pic.isr(), 0x10);
  EXPECT_EQ(pic.irr(), 0x00);
}

TEST(Pic8259, FixedPriorityAndNonSpecificEoi) {
  struct Case {
    uint8_t requests;
    uint8_t first_vector;
  };
  const Case cases[] = {{0x18, 0x0B}, {0x10, 0x0C}, {0x81, 0x08}, {0x90, 0x0C}};
  for (const Case& c : cases) {
    Pic8259 pic;
    for (int irq = 0; irq < 8; ++irq) {
      if (c.requests & (1 << irq)) pic.SetIrq(irq, true);
    }
    EXPECT_EQ(pic.Acknowledge(), c.first_vector) << int(c.requests);
  }

  // IRQ 4 in service blocks IRQ 4-7 but lets IRQ 3 through; the EOI ends
  // the highest-priority service.
  Pic8259 pic;
  pic.SetIrq(4, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  pic.SetIrq(5, true);
  EXPECT_FALSE(pic.HasPending());
  pic.SetIrq(3, true);
  EXPECT_TRUE(pic.HasPending());
  EXPECT_EQ(pic.Acknowledge(), 0x0B);
  EXPECT_EQ(pic.isr(), 0x18);
  pic.Write(PIC_COMMAND, PIC_EOI);
  EXPECT_EQ(pic.isr(), 0x10);  // IRQ 3 ended first
  EXPECT_FALSE(pic.HasPending());
  pic.Write(PIC_COMMAND, PIC_EOI);
  EXPECT_EQ(pic.isr(), 0x00);
  EXPECT_EQ(pic.Acknowledge(), 0x0D);
}

TEST(Pic8259, EdgeTriggeredRequestsAndRegisterReads) {
  Pic8259 pic;
  pic.SetIrq(4, true);
  pic.SetIrq(4, false);  // the request stays latched
  EXPECT_EQ(pic.Read(PIC_COMMAND), 0x10);  // IRR by default
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  pic.Write(PIC_COMMAND, PIC_EOI);
  pic.SetIrq(4, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  pic.Write(PIC_COMMAND, PIC_EOI);
  pic.SetIrq(4, true);  // still high: no new edge, no new request
  EXPECT_FALSE(pic.HasPending());
  pic.SetIrq(4, false);
  pic.SetIrq(4, true);
  EXPECT_TRUE(pic.HasPending());
  pic.Acknowledge();
  pic.Write(PIC_COMMAND, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(pic.Read(PIC_COMMAND), 0x10);
  pic.Write(PIC_COMMAND, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(pic.Read(PIC_COMMAND), 0x00);
  EXPECT_EQ(Pic8259().Acknowledge(), 0x0F);  // nothing requested: the IRQ 7 vector
}

TEST(Pic8259, InitialisationSequenceSetsTheVectorBase) {
  Pic8259 pic;
  pic.Write(PIC_MASK, 0xFF);
  pic.Write(PIC_COMMAND, 0x11);  // ICW1: edge, cascade, ICW4 follows
  pic.Write(PIC_MASK, 0x50);     // ICW2
  pic.Write(PIC_MASK, 0x04);     // ICW3
  pic.Write(PIC_MASK, 0x01);     // ICW4
  EXPECT_EQ(pic.imr(), 0x00);
  pic.SetIrq(1, true);
  EXPECT_EQ(pic.Acknowledge(), 0x51);
}

}  // namespace
}  // namespace vantor::machine
