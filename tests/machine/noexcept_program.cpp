/*
 * Handler and main loop share two globals: the caller's exit status and a flag marking code
 * reached past the exit.
 */
#include "tests/machine/noexcept_program.h"

#include "platform/platform.h"
#include "platform/uart_regs.h"

int g_exit_status = 0;
int g_after_exit = 0;

namespace {

void ExitingHandler(void) {
  (void)InPortB(0x3F8 + UART_RX);
  // Must precede ExitProgram, or IRQ 4 stays in service, blocking IRQ 4-7.
  OutPortB(PIC_COMMAND, PIC_EOI);
  ExitProgram(g_exit_status);
  g_after_exit = 1;
}

}  // namespace

void ExitFromHandlerProgram(void) {
  SetVect(0x0C, ExitingHandler);
  OutPortB(0x3F8 + UART_FCR, UART_FCR_ENABLE_FIFO);
  OutPortB(0x3F8 + UART_MCR, UART_MCR_OUT2);
  OutPortB(0x3F8 + UART_IER, UART_IER_RDI);
  // Clears only IRQ 4's mask bit: 0xB8 becomes 0xA8.
  OutPortB(PIC_MASK, static_cast<uint8_t>(InPortB(PIC_MASK) & ~0x10));
  for (;;) {
    if (KeyWaiting()) break;
  }
  g_after_exit = 1;
}
