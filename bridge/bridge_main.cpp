// The bridge's whole run in one flow: the command line, the banner, the two
// ports (COM1 player, COM2 board), the board and player start-up waits, the
// polling main loop and the shut-down.
#include "bridge/bridge_main.h"

#include "board/board.h"
#include "bridge/command_line.h"
#include "bridge/globals.h"
#include "bridge/intake.h"
#include "bridge/various.h"
#include "platform/platform.h"
#include "platform/uart_regs.h"
#include "player/player.h"
#include "serial/serial.h"

#define TICKS_PER_SECOND 18.2
#define STARTUP_LIMIT_S 180.0 /* each start-up wait: 3276 ticks */
#define ATTRACT_LIMIT_S 41.0  /* exceeded from 747 ticks on */
#define BOARD_BAUD 9600

#define COM1_VECTOR (PIC_VECTOR_BASE + 4)
#define COM1_IRQ_BIT 0x10

// Both ports: 8N1; receive interrupt only, FIFO trigger at one byte, DTR,
// RTS and OUT2 on.
static const char parmodem[4] = "8N1";
static const int16_t confmodem[3] = {1, 1, 2};
// IRQ lines of COM1 to COM4, for the trace of the opened ports.
static const int16_t irq[4] = {4, 3, 7, 5};

static byte TextEqual(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

static double Seconds(int32_t from, int32_t to) {
  return static_cast<double>(to - from) / TICKS_PER_SECOND;
}

static void PrintUsage(void) {
  ConsolePrintf("\nIncorrect parameters !\n");
  ConsolePrintf("\nPlease specify :\n");
  ConsolePrintf("\tLDP type (PHILIPS/PHILIPS_OLD/PIONEER/SONY)\n");
  ConsolePrintf("and (optional)\n");
  ConsolePrintf("\tlaserdisc type (SC/NTSC_1983/NTSC_1991)\n");
  ConsolePrintf("and (optional)\n");
  ConsolePrintf("\tLDP baud rate (LDP_BR_600/LDP_BR_1200/.../LDP_BR_115200)");
}

// Gives COM1 back when the run ends before the board port is open: its
// receive interrupt off, its line masked, its former vector in place.
static void RestorePlayerPort(void) {
  OutPortB(static_cast<uint16_t>(COMAddr[0] + UART_IER), 0);
  OutPortB(PIC_MASK, InPortB(PIC_MASK) | COM1_IRQ_BIT);
  SetVect(COM1_VECTOR, oldisr1);
}

// Identifies and opens one port (com 1 or 2); ends the program when it is
// missing or cannot be opened.
static void OpenPort(byte com, int32_t baud) {
  int16_t base = COMAddr[com - 1];
  if (base == 0) {
    ConsolePrintf("\n COM %d not present !\n", com);
    if (com == 2) RestorePlayerPort();
    ExitProgram(1);
  }
  if (DebugFlag) {
    // The 16-bit address as it stands: a port at 0x8000 or above (PCI cards)
    // must not print sign-extended.
    ConsolePrintf("\n Base address COM %d : %x ;", com,
                  static_cast<unsigned>(static_cast<uint16_t>(base)));
    ConsolePrintf(" IRQ = %d ;", irq[com - 1]);
  }
  int16_t uart = UARTTypeDetection(base);
  PrintUARTType(uart);
  const char* err = OpenCOMPort(base, baud, confmodem, parmodem, com);
  if (!TextEqual(err, "ok")) {
    ConsolePrintf("Unable to open serial port %d !\n", com);
    if (com == 2) RestorePlayerPort();
    ExitProgram(1);
  }
}

static void PrintConfiguration(int32_t LDPspeed) {
  if (LDPType == 1) {
    if (OldPhilipsLDP == 0) {
      ConsolePrintf("\nLDP selected -->  Philips ('90 newer models)\n");
    } else {
      ConsolePrintf("\nLDP selected -->  Philips ('80 older models)\n");
    }
  } else if (LDPType == 2) {
    ConsolePrintf("\nLDP selected -->  Pioneer\n");
  } else if (LDPType == 3) {
    ConsolePrintf("\nLDP selected -->  Sony\n");
  }
  ConsolePrintf("\nLDP communication speed = %d bps\n", static_cast<int>(LDPspeed));
  if (NTSCSADisc == 83) {
    ConsolePrintf("\nLaserdisc selected -->  Pioneer 1983 (NTSC)\n");
  } else if (NTSCSADisc == 91) {
    ConsolePrintf("\nLaserdisc selected -->  Pioneer 1991 (NTSC)\n");
  } else if (LaserdiscType == 2) {
    ConsolePrintf("\nLaserdisc selected -->  Software Corner 1991 (PAL)\n");
  } else if (LaserdiscType == 1) {
    ConsolePrintf("\nLaserdisc selected -->  Philips 1983 (PAL)\n");
  }
}

// Up to 180 s for the board's CTS; the line is tested at least once, even
// with a key already waiting.
static void WaitForBoard(void) {
  int32_t t = ClockTicks();
  int32_t tmax = t;
  byte msr;
  do {
    tmax = ClockTicks();
    msr = InPortB(static_cast<uint16_t>(COMAddr[1] + UART_MSR));
    if (msr & UART_MSR_CTS) {
      PCBReadyFlag = 1;
      if (DebugFlag) ConsolePrintf("\nCinematronics board ready\n");
    }
  } while (PCBReadyFlag != 1 && Seconds(t, tmax) < STARTUP_LIMIT_S && !KeyWaiting());
}

// Power-up attempts until one succeeds, 180 s have passed or a key is
// waiting. An attempt under way always runs to its end.
static void PowerUpPlayer(void) {
  int32_t t = ClockTicks();
  int32_t tmax = t;
  while (LDPReadyFlag != 1) {
    if (Seconds(t, tmax) >= STARTUP_LIMIT_S) break;
    if (KeyWaiting()) break;
    LDPReadyFlag = LDPInit();
    tmax = ClockTicks();
  }
}

// Polls until a key is waiting or game detection finds an incompatible disc.
static void MainLoop(void) {
  int32_t t57 = 0;  // start of the attract-mode workaround timer
  int32_t t58 = 0;
  while (!KeyWaiting() && PCBReadyFlag == 1 && LDPReadyFlag == 1 && GameType != 0) {
    byte msr = InPortB(static_cast<uint16_t>(COMAddr[1] + UART_MSR));
    // Board messages only while the board asserts CTS; one completed
    // meanwhile waits in the buffer.
    if (msr & UART_MSR_CTS) PCBManagement();
    LDPManagement();
    CheckCommErrors();
    if (AttractFix == 2) {
      if (GetAttrFixTime == 1) {
        t57 = ClockTicks();
        GetAttrFixTime = 0;
      }
      t58 = ClockTicks();
      if (Seconds(t57, t58) > ATTRACT_LIMIT_S && DisableAttractFix == 0) DLAttractBugFix();
    }
  }
}

void BridgeMain(int argc, char** argv) {
  CommandLine line;
  ParseCommandLine(argc, argv, &line);
  LDPType = line.LDPType;
  OldPhilipsLDP = line.OldPhilipsLDP;
  LaserdiscType = line.LaserdiscType;
  NTSCSADisc = line.NTSCSADisc;
  DebugFlag = line.DebugFlag;
  if (line.verdict != CL_ACCEPTED && line.verdict != CL_NO_PLAYER) CommandLineError = 1;
  int32_t LDPspeed = line.LDPspeed;

  ClearScreen();
  ConsolePrintf("\n\t\t\tVANTOR INTERFACE VER. 1.3\n\n");
  ConsolePrintf("\n\t\t\tCOM1 -> Laserdisc player\n");
  ConsolePrintf("\n\t\t\tCOM2 -> Game board\n\n");

  if (CommandLineError == 1 || LDPType == 0) {
    PrintUsage();
    ExitProgram(1);
  }

  GetCOMAddresses(COMAddr);
  OpenPort(1, LDPspeed);
  OpenPort(2, BOARD_BAUD);
  Beep();

  if (DebugFlag) PrintConfiguration(LDPspeed);

  WaitForBoard();
  if (PCBReadyFlag == 1) {
    DoubleBeep();
    PowerUpPlayer();
  } else if (DebugFlag) {
    ConsolePrintf("Unable to communicate with Cinematronics board !");
  }

  if (LDPReadyFlag == 1) {
    if (DebugFlag) ConsolePrintf("\nLDP turned ON and ready\n");
    TripleBeep();
  } else if (DebugFlag) {
    ConsolePrintf("Unable to turn ON the laserdisc player !");
  }
  if (LDPReadyFlag == 1 && PCBReadyFlag == 1 && DebugFlag) {
    ConsolePrintf("\nVantor interface activated (Ver. 1.3 - Aug, 17th 2008)\n");
  }

  ResetCOMBuffers();
  MainLoop();

  RestoreCOMPorts();
  if (LDPReadyFlag == 1) LDPShutdown();
  if (LDPReadyFlag == 1 && PCBReadyFlag == 1 && DebugFlag) {
    ConsolePrintf("\nVantor interface deactivated\n");
  }
  if (GameType == 0) {
    ConsolePrintf("\nIncompatible laserdisc type selected !\n");
    ConsolePrintf("You can't use a NTSC laserdisc with the euro version of Dragon's lair.\n");
    ConsolePrintf("Read Vantor documentation for more information.\n");
    ExitProgram(1);
  }
  ExitProgram(0);
}
