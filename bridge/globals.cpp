// The interface state, in its declared order, with its initial values.
#include "bridge/globals.h"

// Static initialisation and ResetInterfaceState must produce the same state: zero everywhere
// except GameType 3 and DisableAttractFix 1. The fuzz harness calls the reset before it starts the
// bridge, so a variable added here needs its initial value there too, or data from one run would
// leak into the next in the same process.
int16_t COMAddr[4];
InterruptHandler oldisr1;
InterruptHandler oldisr2;
InterruptHandler oldisr3;
InterruptHandler oldisr4;

volatile byte COM1RXBuf[RX_BUFFER_SIZE];
volatile byte COM2RXBuf[RX_BUFFER_SIZE];
volatile byte COM3RXBuf[RX_BUFFER_SIZE];
volatile byte COM4RXBuf[RX_BUFFER_SIZE];
volatile int16_t IndexRXCOM1;
volatile int16_t IndexRXCOM2;
volatile int16_t IndexRXCOM3;
volatile int16_t IndexRXCOM4;

byte COM1TXBuf[TX_BUFFER_SIZE];
byte COM2TXBuf[TX_BUFFER_SIZE];
byte LDPTXBufBackup[TX_BUFFER_SIZE];
int16_t IndexTXCOM1;
int16_t IndexTXCOM2;
int16_t IndexLDPTXBak;

byte LDPType;
byte OldPhilipsLDP;
byte LaserdiscType;
byte NTSCSADisc;
byte DebugFlag;
byte CommandLineError;

byte PCBReadyFlag;
byte LDPReadyFlag;
// Zero would mean an incompatible disc, so this cannot be left to zero initialisation.
byte GameType = 3;
byte DLHackedROM;
byte AudioDisabled;
byte LastCommand;
byte NumErrorsRetries;

byte AttractFix;
byte DisableAttractFix = 1;
byte GetAttrFixTime;

volatile T_SerialErrors SerialCOM1;
volatile T_SerialErrors SerialCOM2;
volatile T_SerialErrors SerialCOM3;
volatile T_SerialErrors SerialCOM4;

// Zero-fills a receive buffer; the handlers are the only other writers.
static void ClearRX(volatile byte* buffer) {
  // Stores byte by byte because memset does not accept a pointer to volatile.
  for (int i = 0; i < RX_BUFFER_SIZE; i++) buffer[i] = 0;
}

// One byte store clears all the bit-fields together, relying on the one-byte size asserted in
// globals.h.
static void ClearFlags(volatile T_SerialErrors* flags) {
  *reinterpret_cast<volatile byte*>(flags) = 0;
}

// Changes memory only, touching no port or vector. Calling it while the handlers are installed
// would lose the saved vectors in oldisr1 to oldisr4.
void ResetInterfaceState(void) {
  for (int i = 0; i < 4; i++) COMAddr[i] = 0;
  oldisr1 = oldisr2 = oldisr3 = oldisr4 = 0;

  ClearRX(COM1RXBuf);
  ClearRX(COM2RXBuf);
  ClearRX(COM3RXBuf);
  ClearRX(COM4RXBuf);
  IndexRXCOM1 = IndexRXCOM2 = IndexRXCOM3 = IndexRXCOM4 = 0;

  __builtin_memset(COM1TXBuf, 0, sizeof COM1TXBuf);
  __builtin_memset(COM2TXBuf, 0, sizeof COM2TXBuf);
  __builtin_memset(LDPTXBufBackup, 0, sizeof LDPTXBufBackup);
  IndexTXCOM1 = IndexTXCOM2 = IndexLDPTXBak = 0;

  LDPType = OldPhilipsLDP = LaserdiscType = NTSCSADisc = DebugFlag = CommandLineError = 0;

  PCBReadyFlag = LDPReadyFlag = 0;
  GameType = 3;
  DLHackedROM = AudioDisabled = LastCommand = NumErrorsRetries = 0;

  AttractFix = 0;
  DisableAttractFix = 1;
  GetAttrFixTime = 0;

  ClearFlags(&SerialCOM1);
  ClearFlags(&SerialCOM2);
  ClearFlags(&SerialCOM3);
  ClearFlags(&SerialCOM4);
}
