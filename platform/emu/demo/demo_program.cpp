/*
 * Takes over COM1, echoes what arrives and hands the port back. The interrupt handler moves bytes
 * from the UART into a buffer, while the foreground loop follows with an index of its own and
 * sends each byte by polling. The two share only the volatile globals, and the received count
 * tells the loop how far it may read. The vector, UART and interrupt mask are set with interrupts
 * disabled, and are undone the same way at the end.
 */
#include "platform/emu/demo/demo_program.h"

#include "platform/platform.h"
#include "platform/uart_regs.h"

namespace {

const uint8_t kCom1Vector = 0x0C;  // IRQ 4
const uint8_t kIrq4Mask = 0x10;
const int32_t kTimeoutTicks = 182;  // about ten seconds

uint16_t g_base;
volatile uint8_t g_rx[128];
volatile uint16_t g_rx_count;
volatile uint16_t g_interrupts;
volatile uint8_t g_line_errors;

// Entered through vector 0x0C: takes every byte the UART holds.
void Com1Receive(void) {
  g_interrupts = static_cast<uint16_t>(g_interrupts + 1);
  // Loops until the receiver is empty, as one interrupt may stand for several bytes in the FIFO.
  for (;;) {
    uint8_t lsr = InPortB(static_cast<uint16_t>(g_base + UART_LSR));
    // Reading the line status clears its error bits, so they are gathered on each read.
    g_line_errors = static_cast<uint8_t>(g_line_errors | (lsr & UART_LSR_BRK_ERROR_BITS));
    if (!(lsr & UART_LSR_DR)) break;
    uint8_t byte = InPortB(static_cast<uint16_t>(g_base + UART_RX));
    // The byte has been read even when the buffer is full, otherwise data ready would stay set and
    // the loop would not end. Bytes past the 128th are dropped.
    if (g_rx_count < sizeof g_rx) {
      g_rx[g_rx_count] = byte;
      // Raised only after the byte is stored, so the foreground loop never reads an unfilled slot.
      g_rx_count = static_cast<uint16_t>(g_rx_count + 1);
    }
  }
  // Without this the interrupt controller would hold back further IRQ 4 requests.
  OutPortB(PIC_COMMAND, PIC_EOI);
}

void SendByte(uint8_t byte) {
  while (!(InPortB(static_cast<uint16_t>(g_base + UART_LSR)) & UART_LSR_THRE)) {
  }
  OutPortB(static_cast<uint16_t>(g_base + UART_TX), byte);
}

}  // namespace

uint16_t DemoReceivedCount(void) { return g_rx_count; }

void DemoMain(void) {
  g_rx_count = 0;
  g_interrupts = 0;
  g_line_errors = 0;
  g_base = PeekBIOSWord(0);
  if (g_base == 0) {
    ConsolePrintf("COM1 not present\n");
    // Leaves before the vector or any port is touched, so there is nothing to restore.
    ExitProgram(1);
  }

  DisableInterrupts();
  InterruptHandler old_vector = GetVect(kCom1Vector);
  SetVect(kCom1Vector, Com1Receive);
  // While DLAB is set, the first two registers hold the divisor; the later LCR write brings back
  // the data and interrupt enable registers.
  OutPortB(static_cast<uint16_t>(g_base + UART_LCR), UART_LCR_DLAB);
  OutPortB(static_cast<uint16_t>(g_base + UART_DLL), 12);  // 115200 / 12 = 9600 bit/s
  OutPortB(static_cast<uint16_t>(g_base + UART_DLM), 0);
  OutPortB(static_cast<uint16_t>(g_base + UART_LCR), UART_LCR_WLEN8);
  OutPortB(static_cast<uint16_t>(g_base + UART_FCR),
           UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR | UART_FCR_CLEAR_XMIT | UART_FCR_TRIGGER_1);
  // On a PC, OUT2 connects the UART's interrupt output to the IRQ line.
  OutPortB(static_cast<uint16_t>(g_base + UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  OutPortB(static_cast<uint16_t>(g_base + UART_IER), UART_IER_RDI);
  (void)InPortB(static_cast<uint16_t>(g_base + UART_LSR));
  (void)InPortB(static_cast<uint16_t>(g_base + UART_RX));
  (void)InPortB(static_cast<uint16_t>(g_base + UART_IIR));
  (void)InPortB(static_cast<uint16_t>(g_base + UART_MSR));
  uint8_t old_mask = InPortB(PIC_MASK);
  // Clears the bit of IRQ 4 alone and leaves the other lines as they were.
  OutPortB(PIC_MASK, static_cast<uint8_t>(old_mask & ~kIrq4Mask));
  EnableInterrupts();

  ConsolePrintf("Vantor emulated PC: COM1 at %Xh, 9600 bit/s 8N1, receiving on IRQ 4\n", g_base);

  // Echo each byte as it arrives, until a carriage return, a key or the time-out.
  int32_t start = ClockTicks();
  uint16_t echoed = 0;
  bool done = false;
  while (!done) {
    // Drains all bytes that have arrived, even those after a carriage return, before the key and
    // the time are looked at.
    while (echoed < g_rx_count) {
      uint8_t byte = g_rx[echoed];
      echoed = static_cast<uint16_t>(echoed + 1);
      SendByte(byte);
      if (byte == '\r') done = true;
    }
    if (KeyWaiting() || ClockTicks() - start >= kTimeoutTicks) done = true;
  }
  // Let the last echoed frame leave the line.
  while (!(InPortB(static_cast<uint16_t>(g_base + UART_LSR)) & UART_LSR_TEMT)) {
  }

  ConsolePrintf("Received %u bytes in %u interrupts:", g_rx_count, g_interrupts);
  for (uint16_t i = 0; i < g_rx_count; ++i) ConsolePrintf(" %02X", g_rx[i]);
  ConsolePrintf("\nAs text: \"");
  for (uint16_t i = 0; i < g_rx_count; ++i) {
    uint8_t byte = g_rx[i];
    if (byte == '\r') {
      ConsolePrintf("\\r");
    } else if (byte >= 0x20 && byte < 0x7F) {
      ConsolePutByte(byte);
    } else {
      ConsolePrintf("\\x%02X", byte);
    }
  }
  ConsolePrintf("\"\nEchoed %u bytes by polling; line errors: %s\n", echoed, g_line_errors ? "yes" : "none");

  // The UART is silenced and the mask put back before the old vector returns, so that handler gets
  // no interrupt meant for this one.
  DisableInterrupts();
  OutPortB(static_cast<uint16_t>(g_base + UART_IER), 0);
  OutPortB(static_cast<uint16_t>(g_base + UART_MCR), 0);
  OutPortB(PIC_MASK, old_mask);
  SetVect(kCom1Vector, old_vector);
  EnableInterrupts();
  ConsolePrintf("Vector 0Ch and the IRQ 4 mask restored\n");
}
