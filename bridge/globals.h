// The interface state shared by every module of the bridge: one set of
// globals, defined in globals.cpp, living for the whole run. Variables that
// a receive handler writes are volatile. Widths are fixed: the bridge's
// "int" is 16-bit signed, "long" 32-bit, "byte" unsigned 8-bit.
#ifndef VANTOR_BRIDGE_GLOBALS_H
#define VANTOR_BRIDGE_GLOBALS_H

#include <stdint.h>

#include "platform/platform.h"

typedef uint8_t byte;

#define RX_BUFFER_SIZE 512
#define TX_BUFFER_SIZE 512

// Sticky line-error flags of one port, set by its receive handler and
// cleared field by field by the line-error report.
struct T_SerialErrors {
  byte overrun_error : 1;
  byte parity_error : 1;
  byte framing_error : 1;
  byte break_interrupt : 1;
  byte RCVR_FIFO_error : 1;
  byte unused_1 : 1;
  byte unused_2 : 1;
  byte unused_3 : 1;
};
static_assert(sizeof(T_SerialErrors) == 1, "T_SerialErrors is one byte");

// Port table and saved interrupt vectors.
extern int16_t COMAddr[4];
extern InterruptHandler oldisr1;
extern InterruptHandler oldisr2;
extern InterruptHandler oldisr3;
extern InterruptHandler oldisr4;

// Receive buffers, filled by the receive handlers.
extern volatile byte COM1RXBuf[RX_BUFFER_SIZE];
extern volatile byte COM2RXBuf[RX_BUFFER_SIZE];
extern volatile byte COM3RXBuf[RX_BUFFER_SIZE];
extern volatile byte COM4RXBuf[RX_BUFFER_SIZE];
extern volatile int16_t IndexRXCOM1;
extern volatile int16_t IndexRXCOM2;
extern volatile int16_t IndexRXCOM3;
extern volatile int16_t IndexRXCOM4;

// Transmit work buffers and the retry copy of the last player command.
extern byte COM1TXBuf[TX_BUFFER_SIZE];
extern byte COM2TXBuf[TX_BUFFER_SIZE];
extern byte LDPTXBufBackup[TX_BUFFER_SIZE];
extern int16_t IndexTXCOM1;
extern int16_t IndexTXCOM2;
extern int16_t IndexLDPTXBak;

// Configuration codes, set from the command line.
extern byte LDPType;        // 0 none, 1 Philips, 2 Pioneer, 3 Sony
extern byte OldPhilipsLDP;  // 1: the older Philips model
extern byte LaserdiscType;  // 1 Philips 1983 PAL, 2 SC 1991 PAL, 3/4 NTSC 1983/1991
extern byte NTSCSADisc;     // 0 PAL, 83 or 91 for the NTSC editions
extern byte DebugFlag;
extern byte CommandLineError;

// Run state.
extern byte PCBReadyFlag;
extern byte LDPReadyFlag;
extern byte GameType;  // 3 not detected, 1 Dragon's Lair, 2 Space Ace, 0 incompatible
extern byte DLHackedROM;
extern byte AudioDisabled;
extern byte LastCommand;  // 0 none, 1 search, 2 search and play, 3 Sony attract search
extern byte NumErrorsRetries;

// Attract-mode workaround.
extern byte AttractFix;
extern byte DisableAttractFix;
extern byte GetAttrFixTime;

// Line-error flags.
extern volatile T_SerialErrors SerialCOM1;
extern volatile T_SerialErrors SerialCOM2;
extern volatile T_SerialErrors SerialCOM3;
extern volatile T_SerialErrors SerialCOM4;

// Puts every variable back to its initial value.
void ResetInterfaceState(void);

#endif  // VANTOR_BRIDGE_GLOBALS_H
