// PLATCHK.COM: exercises the real-mode platform layer inside DOS and prints
// what it saw, one "name: value" line each, for platform_check_test.
// Arguments are echoed; a last argument "exit=N" ends with status N.
#include <stdint.h>

#include "platform/dos/dos_platform.h"
#include "platform/platform.h"

namespace {

volatile int16_t interrupts_seen;
volatile uint16_t handler_ds;

void TestHandler(void) {
  uint16_t ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  handler_ds = ds;
  interrupts_seen = static_cast<int16_t>(interrupts_seen + 1);
}

void OtherHandler(void) {}

// INT 1Ah AH=01h: sets the BIOS tick counter.
void SetBiosTicks(uint32_t ticks) {
  asm volatile("int $0x1a" ::"a"(0x0100), "c"(static_cast<uint16_t>(ticks >> 16)),
               "d"(static_cast<uint16_t>(ticks))
               : "memory", "cc");
}

bool StartsWith(const char* s, const char* prefix) {
  while (*prefix)
    if (*s++ != *prefix++) return false;
  return true;
}

// INT 21h AH=35h, as a far pointer seg:off.
uint32_t VectorOf(uint8_t vector) {
  uint16_t ax = static_cast<uint16_t>(0x3500 | vector), seg, off;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
               : "+a"(ax), "=r"(seg), "=b"(off)
               :
               : "cc", "memory");
  return static_cast<uint32_t>(seg) << 16 | off;
}

}  // namespace

void DosProgramMain(int argc, char** argv) {
  // "vectors": the serial interrupt vectors and the 8259 mask, to compare
  // before and after another program.
  if (argc > 1 && StartsWith(argv[1], "vectors")) {
    ConsolePrintf("vectors: 0b=%lx 0c=%lx mask=%x\n", static_cast<unsigned long>(VectorOf(0x0B)),
                  static_cast<unsigned long>(VectorOf(0x0C)), InPortB(0x21));
    return;
  }
  // "leavevector": takes vector 0x0C and unmasks IRQ 4, then ends without
  // giving either back; the platform's exit must.
  if (argc > 1 && StartsWith(argv[1], "leavevector")) {
    SetVect(0x0C, TestHandler);
    OutPortB(0x21, static_cast<uint8_t>(InPortB(0x21) & ~0x10));
    ConsolePrintf("left: %d\n", GetVect(0x0C) == TestHandler ? 1 : 0);
    ExitProgram(0);
  }
  // "nouart": points COM1 of the BIOS port table at 0x3E8, where nothing
  // answers, for a program started after this one.
  if (argc > 1 && StartsWith(argv[1], "nouart")) {
    asm volatile("movw %0, %%fs\n\tmovw %1, %%fs:0" ::"r"(static_cast<uint16_t>(0x40)),
                 "r"(static_cast<uint16_t>(0x3E8))
                 : "memory");
    ConsolePrintf("com: %x\n", PeekBIOSWord(0));
    return;
  }
  ConsolePrintf("argc: %d\n", argc);
  for (int i = 0; i < argc; i++) ConsolePrintf("argv[%d]: [%s]\n", i, argv[i]);
  ConsolePrintf("format: %d|%5d|%-5d|%05d|%u|%x|%X|%04x|%ld|%lu|%s|%c|%%|%-3s|\n", -42, 42, 42, -42,
                65535u, 0xbeefu, 0xbeefu, 0x1fu, -100000l, 4000000000ul, "txt", 'Z', "ab");
  ConsolePutByte('p');
  ConsolePutByte('\n');
  ConsolePrintf("com: %x %x %x %x\n", PeekBIOSWord(0), PeekBIOSWord(2), PeekBIOSWord(4),
                PeekBIOSWord(6));
  ConsolePrintf("key: %d\n", KeyWaiting() ? 1 : 0);

  // A second of busy delay, measured in ticks of the BIOS clock.
  int32_t t0 = ClockTicks();
  while (ClockTicks() == t0) {
  }
  int32_t t1 = ClockTicks();
  DelayMs(1000);
  ConsolePrintf("delay1000: %ld\n", static_cast<long>(ClockTicks() - t1));

  // Vector round trip through an entry stub, entered by a software interrupt.
  InterruptHandler old = GetVect(0x60);
  SetVect(0x60, TestHandler);
  bool ours = GetVect(0x60) == TestHandler;
  asm volatile("int $0x60" ::: "memory");
  asm volatile("int $0x60" ::: "memory");
  SetVect(0x60, OtherHandler);
  bool other = GetVect(0x60) == OtherHandler;
  SetVect(0x60, old);
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  ConsolePrintf("vector: ours=%d other=%d restored=%d calls=%d ds_ok=%d\n", ours ? 1 : 0,
                other ? 1 : 0, GetVect(0x60) == old ? 1 : 0, interrupts_seen,
                handler_ds == cs ? 1 : 0);

  // Across midnight: the BIOS counter goes back to 0 when it reaches a
  // day's worth, and the tick count runs on. DOSBox's BIOS counts on past
  // the day instead, so the check plays the BIOS's part at that moment.
  SetBiosTicks(0x1800B0ul - 5);
  int32_t before = ClockTicks();  // takes in the jump of the setting itself
  int32_t last = before;
  bool monotonic = true;
  int32_t elapsed = 0;
  while (elapsed < 18) {
    uint32_t raw = static_cast<uint32_t>(PeekBIOSWord(0x6E)) << 16 | PeekBIOSWord(0x6C);
    if (raw >= 0x1800B0ul) SetBiosTicks(raw - 0x1800B0ul);
    int32_t now = ClockTicks();
    if (now < last || now > last + 1) monotonic = false;
    last = now;
    elapsed = now - before;
  }
  uint32_t bios = static_cast<uint32_t>(PeekBIOSWord(0x6E)) << 16 | PeekBIOSWord(0x6C);
  ConsolePrintf("midnight: monotonic=%d wrapped=%d\n", monotonic ? 1 : 0, bios < 100 ? 1 : 0);

  // The speaker: gate and data bits of port 0x61, and counter 2 of the
  // timer counting within the divisor of a 100 Hz tone (11931), above that
  // of the BIOS's own beep (1331).
  SoundOn(100);
  uint8_t on = InPortB(0x61) & 3;
  OutPortB(0x43, 0x80);  // latch counter 2
  uint16_t count = InPortB(0x42);
  count = static_cast<uint16_t>(count | InPortB(0x42) << 8);
  DelayMs(50);
  SoundOff();
  ConsolePrintf("speaker: on=%d off=%d count_ok=%d\n", on, InPortB(0x61) & 3,
                count > 1331 && count <= 11931 ? 1 : 0);

  // "waitkey": wait for a key press (the harness types one), which stays
  // queued: the second test sees it too.
  if (argc > 1 && StartsWith(argv[1], "waitkey")) {
    while (!KeyWaiting()) {
    }
    ConsolePrintf("waited: %d %d\n", KeyWaiting() ? 1 : 0, KeyWaiting() ? 1 : 0);
  }

  if (argc > 1 && StartsWith(argv[argc - 1], "exit=")) {
    int status = 0;
    for (const char* p = argv[argc - 1] + 5; *p >= '0' && *p <= '9'; p++)
      status = status * 10 + (*p - '0');
    ExitProgram(status);
  }
}
