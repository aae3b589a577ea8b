// The bridge's whole run in one flow: the command line, the banner, the two
// ports (COM1 player, COM2 board), the board and player start-up waits, the
// polling main loop and the shut-down.
#include "bridge/bridge_main.h"

#include "board/board.h"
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
#define DEFAULT_LDP_BAUD 9600

#define COM1_VECTOR (PIC_VECTOR_BASE + 4)
#define COM1_IRQ_BIT 0x10

// Both ports: 8N1; receive interrupt only, FIFO trigger at one byte, DTR,
// RTS and OUT2 on.
static const char parmodem[4] = "8N1";
static const int16_t confmodem[3] = {1, 1, 2};
// IRQ lines of COM1 to COM4, for the trace of the opened ports.
static const int16_t irq[4] = {4, 3, 7, 5};

// Command-line keywords: each in its capital or its lower-case form.
enum KeywordGroup : byte { KW_LDP, KW_SC, KW_NTSC, KW_DEBUG, KW_SPEED };

struct Keyword {
  const char* upper;
  const char* lower;
  byte group;
  int32_t value;  // player type, NTSC edition or bit rate
  byte old_philips;
};

static const Keyword keywords[] = {
    {"PHILIPS", "philips", KW_LDP, 1, 0},
    {"PHILIPS_OLD", "philips_old", KW_LDP, 1, 1},
    {"PIONEER", "pioneer", KW_LDP, 2, 0},
    {"SONY", "sony", KW_LDP, 3, 0},
    {"SC", "sc", KW_SC, 0, 0},
    {"NTSC_1983", "ntsc_1983", KW_NTSC, 83, 0},
    {"NTSC_1991", "ntsc_1991", KW_NTSC, 91, 0},
    {"DEBUG", "debug", KW_DEBUG, 0, 0},
    {"LDP_BR_600", "ldp_br_600", KW_SPEED, 600, 0},
    {"LDP_BR_1200", "ldp_br_1200", KW_SPEED, 1200, 0},
    {"LDP_BR_2400", "ldp_br_2400", KW_SPEED, 2400, 0},
    {"LDP_BR_4800", "ldp_br_4800", KW_SPEED, 4800, 0},
    {"LDP_BR_9600", "ldp_br_9600", KW_SPEED, 9600, 0},
    {"LDP_BR_19200", "ldp_br_19200", KW_SPEED, 19200, 0},
    {"LDP_BR_38400", "ldp_br_38400", KW_SPEED, 38400, 0},
    {"LDP_BR_57600", "ldp_br_57600", KW_SPEED, 57600, 0},
    {"LDP_BR_115200", "ldp_br_115200", KW_SPEED, 115200, 0},
};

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

// Applies one argument. Returns 0 when it is unknown, repeated or in
// conflict with an earlier one.
static byte ParseArgument(const char* arg, int32_t* LDPspeed) {
  for (unsigned k = 0; k < sizeof keywords / sizeof keywords[0]; k++) {
    const Keyword* kw = &keywords[k];
    if (!TextEqual(arg, kw->upper) && !TextEqual(arg, kw->lower)) continue;
    switch (kw->group) {
      case KW_LDP:
        if (LDPType != 0) return 0;
        LDPType = static_cast<byte>(kw->value);
        if (kw->old_philips) OldPhilipsLDP = 1;
        return 1;
      case KW_SC:
        if (LaserdiscType != 0) return 0;
        LaserdiscType = 2;
        return 1;
      case KW_NTSC:
        if (NTSCSADisc != 0 || LaserdiscType != 0) return 0;
        NTSCSADisc = static_cast<byte>(kw->value);
        LaserdiscType = kw->value == 83 ? 3 : 4;
        return 1;
      case KW_DEBUG:
        if (DebugFlag != 0) return 0;
        DebugFlag = 1;
        return 1;
      case KW_SPEED:
        if (*LDPspeed != 0) return 0;
        *LDPspeed = kw->value;
        return 1;
      default:
        return 0;
    }
  }
  return 0;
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
  int32_t LDPspeed = 0;

  for (int i = 1; i < argc; i++) {
    if (!ParseArgument(argv[i], &LDPspeed)) {
      CommandLineError = 1;
      break;
    }
  }
  if (LDPspeed == 0) LDPspeed = DEFAULT_LDP_BAUD;
  if (LaserdiscType == 0) LaserdiscType = 1;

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
