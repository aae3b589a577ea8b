// OPENPORT: programming of one port (handler, bit rate, frame format, FIFO,
// modem control, interrupt enable, interrupt line) and its register dump.
#include "serial/serial.h"

#include "platform/uart_regs.h"

namespace {

// What ties port number n to the hardware: its handler, vector, the AND
// value that unmasks its line at the 8259 and where the old vector is kept.
struct PortLine {
  InterruptHandler handler;
  byte vector;
  byte unmask;
  InterruptHandler* saved;
};

const PortLine kPortLines[4] = {
    {INCOM1, 0x0C, 0xEF, &oldisr1},  // IRQ 4
    {INCOM2, 0x0B, 0xF7, &oldisr2},  // IRQ 3
    {INCOM3, 0x0F, 0x7F, &oldisr3},  // IRQ 7
    {INCOM4, 0x0D, 0xDF, &oldisr4},  // IRQ 5
};

struct BaudDivisor {
  int32_t baud;
  byte divl;
};

const BaudDivisor kDivisors[] = {
    {600, 0xC0},   {1200, 0x60},  {2400, 0x30},  {4800, 0x18},   {9600, 0x0C},
    {19200, 0x06}, {38400, 0x03}, {57600, 0x02}, {115200, 0x01},
};

// Divisor latch low byte for a bit rate; 9600's for any rate not listed.
byte DivisorLow(int32_t baud) {
  for (const BaudDivisor& entry : kDivisors) {
    if (entry.baud == baud) return entry.divl;
  }
  return 0x0C;
}

byte InterruptEnable(int16_t code) {
  switch (code) {
    case 1:
      return UART_IER_RDI;
    case 2:
      return UART_IER_THRI;
    case 3:
      return UART_IER_RDI | UART_IER_THRI;
    default:
      return UART_IER_RDI;
  }
}

// FIFOs on, both cleared, receive trigger at the given number of bytes.
byte FifoControl(int16_t trigger) {
  const byte on = UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR | UART_FCR_CLEAR_XMIT;
  switch (trigger) {
    case 1:
      return on | UART_FCR_TRIGGER_1;
    case 4:
      return on | UART_FCR_TRIGGER_4;
    case 8:
      return on | UART_FCR_TRIGGER_8;
    case 14:
      return on | UART_FCR_TRIGGER_14;
    default:
      return on | UART_FCR_TRIGGER_8;
  }
}

byte ModemControl(int16_t code) {
  switch (code) {
    case 0:
      return UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2 | UART_MCR_LOOP;
    case 1:
      return UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT1 | UART_MCR_OUT2;
    case 2:
      return UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;
    case 3:
      return UART_MCR_DTR | UART_MCR_OUT2;
    case 4:
      return UART_MCR_DTR | UART_MCR_RTS;
    case 5:
      return UART_MCR_OUT2;
    case 6:
      return UART_MCR_DTR;
    case 7:
      return UART_MCR_RTS | UART_MCR_OUT2;
    default:
      return UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;
  }
}

byte ParityBits(char parity) {
  if (parity == 'E') return UART_LCR_PARITY | UART_LCR_EPAR;
  if (parity == 'O') return UART_LCR_PARITY;
  return 0x00;
}

byte StopBits(char stop) { return stop == '2' ? UART_LCR_STOP : 0x00; }

byte WordLength(char length) {
  switch (length) {
    case '5':
      return UART_LCR_WLEN5;
    case '6':
      return UART_LCR_WLEN6;
    case '7':
      return UART_LCR_WLEN7;
    default:
      return UART_LCR_WLEN8;
  }
}

// Gives up part-way: masks the line again if this call unmasked it, puts the
// saved vector back if this call replaced it, and enables interrupts again.
const char* GiveUp(const PortLine* line, bool unmasked, const char* text) {
  if (line != 0) {
    if (unmasked) OutPortB(PIC_MASK, InPortB(PIC_MASK) | static_cast<byte>(~line->unmask));
    SetVect(line->vector, *line->saved);
  }
  EnableInterrupts();
  return text;
}

}  // namespace

// Programs the port at base for reception by interrupt on port number com
// (1 to 4) and returns "ok", or at the first register that does not read
// back what was written, the text that names it.
const char* OpenCOMPort(int16_t base, int32_t baud, const int16_t* config, const char* setting,
                        int16_t com) {
  const uint16_t b = static_cast<uint16_t>(base);
  const PortLine* line = (com >= 1 && com <= 4) ? &kPortLines[com - 1] : 0;
  bool unmasked = false;
  byte divl = 0, divh = 0, ier = 0, fcr = 0, lcr = 0, mcr = 0, scr = 0, iir = 0, lsr = 0, msr = 0,
       pic = 0;

  DisableInterrupts();

  // Quiet the port: no interrupts, OUT2 off, nothing pending.
  OutPortB(b + UART_MCR, 0);
  OutPortB(b + UART_IER, 0);
  (void)InPortB(b + UART_IIR);
  (void)InPortB(b + UART_RX);

  if (line != 0) {
    *line->saved = GetVect(line->vector);
    SetVect(line->vector, line->handler);
  }

  // Bit rate.
  OutPortB(b + UART_LCR, UART_LCR_DLAB);
  OutPortB(b + UART_DLM, 0);
  divl = DivisorLow(baud);
  OutPortB(b + UART_DLL, divl);
  divh = InPortB(b + UART_DLM);
  if (InPortB(b + UART_DLL) != divl) return GiveUp(line, unmasked, "errore in DIVL");

  // Frame format, one field at a time; the first write closes the latch.
  lcr = ParityBits(setting[1]);
  OutPortB(b + UART_LCR, lcr);
  if (InPortB(b + UART_LCR) != lcr) return GiveUp(line, unmasked, "errore in LCR->parity settings");
  lcr = static_cast<byte>(lcr + StopBits(setting[2]));
  OutPortB(b + UART_LCR, lcr);
  if (InPortB(b + UART_LCR) != lcr) return GiveUp(line, unmasked, "errore in LCR->stop bit ");
  lcr = static_cast<byte>(lcr + WordLength(setting[0]));
  OutPortB(b + UART_LCR, lcr);
  if (InPortB(b + UART_LCR) != lcr) return GiveUp(line, unmasked, "errore in LCR->word length");

  // FIFOs: on and cleared, then the trigger level. Not readable, not checked.
  OutPortB(b + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR | UART_FCR_CLEAR_XMIT);
  fcr = FifoControl(config[1]);
  OutPortB(b + UART_FCR, fcr);
  iir = InPortB(b + UART_IIR);

  mcr = ModemControl(config[2]);
  OutPortB(b + UART_MCR, mcr);
  if (InPortB(b + UART_MCR) != mcr) return GiveUp(line, unmasked, "errore in MCR");

  scr = InPortB(b + UART_SCR);

  // The port's line at the 8259.
  if (line != 0) {
    byte mask = InPortB(PIC_MASK);
    pic = static_cast<byte>(mask & line->unmask);
    unmasked = pic != mask;
    OutPortB(PIC_MASK, pic);
  }
  if (InPortB(PIC_MASK) != pic) return GiveUp(line, unmasked, "errore in PIC");

  ier = InterruptEnable(config[0]);
  OutPortB(b + UART_IER, ier);
  if (InPortB(b + UART_IER) != ier) return GiveUp(line, unmasked, "errore in IER");

  lsr = InPortB(b + UART_LSR);
  msr = InPortB(b + UART_MSR);

  EnableInterrupts();
  PrintUARTRegs(divl, divh, ier, fcr, lcr, mcr, scr, iir, lsr, msr, pic);
  return "ok";
}

// The register values that OpenCOMPort recorded, under the debug switch.
void PrintUARTRegs(uint8_t divl, uint8_t divh, uint8_t ier, uint8_t fcr, uint8_t lcr, uint8_t mcr,
                   uint8_t scr, uint8_t iir, uint8_t lsr, uint8_t msr, uint8_t pic) {
  if (!DebugFlag) return;
  ConsolePrintf(" PIC=0x%x", static_cast<unsigned>(pic));
  ConsolePrintf("\n DIVH=0x%x,DIVL=0x%x,IER=0x%x,FCR=0x%x\n", static_cast<unsigned>(divh),
                static_cast<unsigned>(divl), static_cast<unsigned>(ier), static_cast<unsigned>(fcr));
  ConsolePrintf(" LCR=0x%x,MCR=0x%x,SCR=0x%x;", static_cast<unsigned>(lcr), static_cast<unsigned>(mcr),
                static_cast<unsigned>(scr));
  ConsolePrintf("\n IIR=0x%x,LSR=0x%x,MSR=0x%x; \n", static_cast<unsigned>(iir),
                static_cast<unsigned>(lsr), static_cast<unsigned>(msr));
}
