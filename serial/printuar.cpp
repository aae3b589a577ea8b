// PRINTUAR: the debug line that names a UART type code.
#include "serial/serial.h"

// Prints the line for a code of UARTTypeDetection, under the debug switch.
void PrintUARTType(int16_t uart) {
  if (!DebugFlag) return;
  switch (uart) {
    case 0:
      ConsolePrintf("\n UART not present !\n");
      break;
    case 1:
      ConsolePrintf("\n UART type = 8250\n");
      break;
    case 2:
      ConsolePrintf("\n UART type = 16450\n");
      break;
    case 3:
      ConsolePrintf("\n UART type = 16550A\n");
      break;
    case 4:
      ConsolePrintf("\n UART type = 16650\n");
      break;
    case 5:
      ConsolePrintf("\n UART type = 16750\n");
      break;
    default:
      ConsolePrintf("\n UART type not detected !\n");
      break;
  }
}
