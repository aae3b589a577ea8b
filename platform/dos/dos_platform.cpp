// The platform layer in real mode under DOS: VANTOR.COM reaches the PC's
// hardware directly (port I/O, the PIT, the speaker, the BIOS data area) and
// DOS or the BIOS for vectors, the keyboard, the console and the exit.
//
// The code is compiled for 32-bit operands in real mode (g++ -m16): pointers
// and ints are 32 bits wide, all of them below 64 KiB in the one segment
// where CS = DS = ES = SS. FS is free for far reads of the BIOS data area.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/dos_platform.h"
#include "platform/dos/format.h"
#include "platform/dos/ticks.h"
#include "platform/platform.h"
#include "platform/uart_regs.h"

// Symbols of the linker script and of the assembly files.
extern "C" {
extern const char __image_start[];
extern const char __text_end[];
extern const uint8_t __psp_tail_length[];  // PSP:0080, the command tail follows
extern const uint16_t DosIsrStubs[];
extern volatile uint8_t DosBreakPressed;
void DosCtrlBreak(void);
void DosCriticalError(void);
// The handler that each entry stub calls, by slot (read by isr_stubs.S).
InterruptHandler DosIsrHandlers[8];
[[noreturn]] void DosStart(void);
}

namespace {

// The 8253/8254 timer and the speaker gate.
const uint16_t kPitCounter0 = 0x40;
const uint16_t kPitCounter2 = 0x42;
const uint16_t kPitControl = 0x43;
const uint8_t kPitLatchCounter0 = 0x00;
const uint8_t kPitReadBackStatus0 = 0xE2;  // read-back: status only, counter 0
const uint8_t kPitCounter2SquareWave = 0xB6;
const uint16_t kSpeakerPort = 0x61;
const uint8_t kSpeakerGateAndData = 0x03;
const uint32_t kPitHz = 1193182ul;

// BIOS data area offsets.
const uint16_t kBdaVideoColumns = 0x4A;
const uint16_t kBdaVideoPage = 0x62;
const uint16_t kBdaTimerCount = 0x6C;
const uint16_t kBdaVideoRows = 0x84;  // rows - 1, EGA and later

const uint8_t kCtrlBreakVector = 0x23;
const uint8_t kCriticalErrorVector = 0x24;

const int kSlots = 8;
const uint16_t kNoVector = 0xFFFF;

// A vector that points at one of our entry stubs, and what it held before
// we first took it.
struct VectorSlot {
  uint16_t vector;  // kNoVector when free
  uint32_t original;
};
VectorSlot slots[kSlots];
uint8_t pic_mask_at_start;

uint32_t tick_last;
int32_t tick_count;

bool pit_mode_known;
bool pit_square_wave;  // mode 3 counts down by two

const int kConsoleBufferSize = 128;
char console_buffer[kConsoleBufferSize];
int console_length;

const int kMaxArgs = 66;  // a 127-byte tail holds at most 64 words
char arg_text[128];
char program_name[] = "VANTOR";
char* arg_vector[kMaxArgs + 1];

uint16_t CodeSegment() {
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

uint32_t FarPointer(uint16_t seg, uint16_t off) { return static_cast<uint32_t>(seg) << 16 | off; }

uint32_t OwnFarPointer(void (*code)(void)) {
  return FarPointer(CodeSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(code)));
}

// Interrupt flag save and restore around short critical sections.
uint16_t SaveFlagsAndDisable() {
  uint16_t flags;
  asm volatile("pushfw\n\tcli\n\tpopw %0" : "=r"(flags)::"memory");
  return flags;
}

void RestoreFlags(uint16_t flags) { asm volatile("pushw %0\n\tpopfw" ::"r"(flags) : "memory", "cc"); }

uint8_t PeekBIOSByte(uint16_t offset) {
  uint8_t value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(static_cast<uint16_t>(0x40)), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

uint32_t ReadBiosTicks() {
  uint32_t value;
  uint16_t flags = SaveFlagsAndDisable();
  asm volatile("movw %1, %%fs\n\tmovl %%fs:(%2), %0"
               : "=r"(value)
               : "r"(static_cast<uint16_t>(0x40)), "r"(static_cast<uint32_t>(kBdaTimerCount))
               : "memory");
  RestoreFlags(flags);
  return value;
}

// INT 21h AH=35h: the far pointer in a vector.
uint32_t DosGetVector(uint8_t vector) {
  uint16_t ax = static_cast<uint16_t>(0x3500 | vector);
  uint16_t seg;
  uint16_t off;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
               : "+a"(ax), "=r"(seg), "=b"(off)
               :
               : "cc", "memory");
  return FarPointer(seg, off);
}

// INT 21h AH=25h: set a vector to a far pointer.
void DosSetVector(uint8_t vector, uint32_t target) {
  uint16_t ax = static_cast<uint16_t>(0x2500 | vector);
  uint16_t seg = static_cast<uint16_t>(target >> 16);
  uint16_t off = static_cast<uint16_t>(target);
  asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(ax)
               : "r"(seg), "d"(off)
               : "cc", "memory");
}

// Whether a handler value is a function of this program rather than a far
// pointer that GetVect handed out. Our functions lie in the code section,
// with a clear high half; a far pointer there would be 0000:0100 and up,
// the vector table and DOS's own data, where no interrupt routine lives.
bool IsOwnCode(uint32_t value) {
  return value >= reinterpret_cast<uintptr_t>(__image_start) &&
         value < reinterpret_cast<uintptr_t>(__text_end);
}

int FindSlot(uint16_t vector) {
  for (int i = 0; i < kSlots; i++)
    if (slots[i].vector == vector) return i;
  return -1;
}

// Every vector still on a stub goes back to what it held before the
// program took it, and an IRQ line of the master 8259 behind it back to its
// mask bit of program start: nothing may point into freed memory after exit.
void ReleaseVectors() {
  uint16_t flags = SaveFlagsAndDisable();
  for (int i = 0; i < kSlots; i++) {
    uint16_t vector = slots[i].vector;
    if (vector == kNoVector) continue;
    if (vector >= PIC_VECTOR_BASE && vector < PIC_VECTOR_BASE + 8) {
      uint8_t bit = static_cast<uint8_t>(1u << (vector - PIC_VECTOR_BASE));
      uint8_t mask = InPortB(PIC_MASK);
      OutPortB(PIC_MASK, static_cast<uint8_t>((mask & ~bit) | (pic_mask_at_start & bit)));
    }
    DosSetVector(static_cast<uint8_t>(vector), slots[i].original);
    slots[i].vector = kNoVector;
  }
  RestoreFlags(flags);
}

// The PIT's counter 0 as it counts down now.
uint16_t ReadPit0() {
  uint16_t flags = SaveFlagsAndDisable();
  OutPortB(kPitControl, kPitLatchCounter0);
  uint8_t lo = InPortB(kPitCounter0);
  uint8_t hi = InPortB(kPitCounter0);
  RestoreFlags(flags);
  return static_cast<uint16_t>(hi << 8 | lo);
}

// The BIOS runs counter 0 in mode 3 (square wave, counting down by two) or
// mode 2 (by one). The 8254 tells its mode by read-back; where the answer
// makes no sense, an odd count seen in a few readings means mode 2.
void DetectPitMode() {
  uint16_t flags = SaveFlagsAndDisable();
  OutPortB(kPitControl, kPitReadBackStatus0);
  uint8_t status = InPortB(kPitCounter0);
  RestoreFlags(flags);
  uint8_t access = (status >> 4) & 3;
  uint8_t mode = (status >> 1) & 7;
  if (access == 3 && mode != 0 && mode != 1 && mode != 4 && mode != 5) {
    pit_square_wave = (mode & 3) == 3;
  } else {
    pit_square_wave = true;
    for (int i = 0; i < 32; i++)
      if (ReadPit0() & 1) pit_square_wave = false;
  }
  pit_mode_known = true;
}

void ConsoleFlush() {
  const char* data = console_buffer;
  uint16_t left = static_cast<uint16_t>(console_length);
  // INT 21h AH=40h on handle 1, standard output, so redirection works.
  while (left > 0) {
    uint16_t ax = 0x4000;
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(static_cast<uint16_t>(1)), "c"(left), "d"(data)
                 : "memory");
    if (failed || ax == 0 || ax > left) break;  // a full disk: drop the rest
    data += ax;
    left = static_cast<uint16_t>(left - ax);
  }
  console_length = 0;
}

// One byte of output, with DOS's line end: a line feed goes out as CR LF.
void ConsoleEmit(char c) {
  if (c == '\n') ConsoleEmit('\r');
  if (console_length == kConsoleBufferSize) ConsoleFlush();
  console_buffer[console_length++] = c;
}

void ConsoleSink(char c, void*) { ConsoleEmit(c); }

int SplitCommandTail() {
  uint8_t length = __psp_tail_length[0];
  const uint8_t* tail = __psp_tail_length + 1;
  if (length > 127) length = 127;
  int argc = 0;
  arg_vector[argc++] = program_name;
  int i = 0;
  int out = 0;
  while (i < length && tail[i] != '\r') {
    while (i < length && (tail[i] == ' ' || tail[i] == '\t')) i++;
    if (i >= length || tail[i] == '\r') break;
    if (argc < kMaxArgs) arg_vector[argc++] = &arg_text[out];
    while (i < length && tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r')
      arg_text[out++] = static_cast<char>(tail[i++]);
    arg_text[out++] = '\0';
  }
  arg_vector[argc] = nullptr;
  return argc;
}

}  // namespace

uint8_t InPortB(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

void OutPortB(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" ::"a"(value), "Nd"(port) : "memory");
}

InterruptHandler GetVect(uint8_t vector) {
  uint32_t current = DosGetVector(vector);
  if ((current >> 16) == CodeSegment()) {
    for (int i = 0; i < kSlots; i++)
      if (slots[i].vector == vector && DosIsrStubs[i] == static_cast<uint16_t>(current))
        return DosIsrHandlers[i];
  }
  return reinterpret_cast<InterruptHandler>(static_cast<uintptr_t>(current));
}

void SetVect(uint8_t vector, InterruptHandler handler) {
  uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler));
  int slot = FindSlot(vector);
  if (!IsOwnCode(value)) {
    // A far pointer from GetVect (or null): put it back as it is.
    DosSetVector(vector, value);
    if (slot >= 0) slots[slot].vector = kNoVector;
    return;
  }
  if (slot < 0) {
    slot = FindSlot(kNoVector);
    if (slot < 0) return;  // more vectors than stubs: leave the vector alone
    slots[slot].original = DosGetVector(vector);
  }
  // The handler is in place before the vector points at its stub.
  DosIsrHandlers[slot] = handler;
  slots[slot].vector = vector;
  DosSetVector(vector, FarPointer(CodeSegment(), DosIsrStubs[slot]));
}

void DisableInterrupts(void) { asm volatile("cli" ::: "memory"); }

void EnableInterrupts(void) { asm volatile("sti" ::: "memory"); }

uint16_t PeekBIOSWord(uint16_t offset) {
  uint16_t value;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(static_cast<uint16_t>(0x40)), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

int32_t ClockTicks(void) {
  uint32_t now = ReadBiosTicks();
  tick_count += static_cast<int32_t>(BiosTicksBetween(tick_last, now));
  tick_last = now;
  return tick_count;
}

bool KeyWaiting(void) {
  if (DosBreakPressed) return true;
  // INT 16h AH=01h: ZF clear when a key is waiting; the key stays queued.
  uint16_t ax = 0x0100;
  bool empty;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(empty) : : "memory");
  return !empty;
}

void DelayMs(uint16_t ms) {
  if (!pit_mode_known) DetectPitMode();
  uint32_t target = DelayTargetClocks(ms);
  uint32_t elapsed = 0;
  uint16_t last = ReadPit0();
  // Polled often enough that the counter never passes a whole period (27 ms
  // in mode 3) between two readings.
  while (elapsed < target) {
    uint16_t now = ReadPit0();
    uint16_t counted = static_cast<uint16_t>(last - now);
    elapsed += pit_square_wave ? counted >> 1 : counted;
    last = now;
  }
}

void SoundOn(uint16_t hz) {
  if (hz == 0) {
    SoundOff();
    return;
  }
  uint32_t divisor = kPitHz / hz;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  if (divisor == 0) divisor = 1;
  OutPortB(kPitControl, kPitCounter2SquareWave);
  OutPortB(kPitCounter2, static_cast<uint8_t>(divisor));
  OutPortB(kPitCounter2, static_cast<uint8_t>(divisor >> 8));
  OutPortB(kSpeakerPort, InPortB(kSpeakerPort) | kSpeakerGateAndData);
}

void SoundOff(void) {
  OutPortB(kSpeakerPort, static_cast<uint8_t>(InPortB(kSpeakerPort) & ~kSpeakerGateAndData));
}

void ClearScreen(void) {
  ConsoleFlush();
  uint8_t columns = PeekBIOSByte(kBdaVideoColumns);
  uint8_t rows = PeekBIOSByte(kBdaVideoRows);  // 0 on old BIOSes: 25 lines
  if (columns == 0) columns = 80;
  if (rows == 0) rows = 24;
  uint8_t page = PeekBIOSByte(kBdaVideoPage);
  // INT 10h AH=06h scrolls the whole screen blank, AH=02h homes the cursor.
  // Some BIOSes change registers they do not return, BP among them.
  uint16_t bottom_right = static_cast<uint16_t>(rows << 8 | (columns - 1));
  uint16_t page_bh = static_cast<uint16_t>(page << 8);
  asm volatile(
      "pushal\n\t"
      "movw $0x0600, %%ax\n\t"
      "movw $0x0700, %%bx\n\t"
      "xorw %%cx, %%cx\n\t"
      "int $0x10\n\t"
      "popal\n\t"
      "pushal\n\t"
      "movw $0x0200, %%ax\n\t"
      "movw %%si, %%bx\n\t"
      "xorw %%dx, %%dx\n\t"
      "int $0x10\n\t"
      "popal"
      :
      : "d"(bottom_right), "S"(page_bh)
      : "memory", "cc");
}

void ConsolePrintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(ConsoleSink, nullptr, fmt, args);
  va_end(args);
  ConsoleFlush();
}

void ConsolePutByte(uint8_t byte) {
  ConsoleEmit(static_cast<char>(byte));
  ConsoleFlush();
}

void ExitProgram(int status) {
  ConsoleFlush();
  ReleaseVectors();
  uint16_t ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
  asm volatile("int $0x21" ::"a"(ax) : "memory");
  __builtin_unreachable();
}

// Entered from start.S with .bss zeroed: takes the clock and the 8259 mask
// at program start, guards Ctrl-C and critical errors, builds argc/argv
// from the command tail and runs the program.
void DosStart(void) {
  for (int i = 0; i < kSlots; i++) slots[i].vector = kNoVector;
  pic_mask_at_start = InPortB(PIC_MASK);
  tick_last = ReadBiosTicks();
  tick_count = 0;
  // DOS puts both back from the PSP when the program ends.
  DosSetVector(kCtrlBreakVector, OwnFarPointer(DosCtrlBreak));
  DosSetVector(kCriticalErrorVector, OwnFarPointer(DosCriticalError));
  int argc = SplitCommandTail();
  DosProgramMain(argc, arg_vector);
  ExitProgram(0);
}

// The C library routines that the compiler may call on its own. The string
// instructions name their 32-bit operands so that they use ESI, EDI and ECX.
extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  void* d = dst;
  asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dst;
}

extern "C" void* memmove(void* dst, const void* src, size_t n) {
  if (dst <= src || static_cast<const char*>(src) + n <= static_cast<char*>(dst))
    return memcpy(dst, src, n);
  char* d = static_cast<char*>(dst) + n - 1;
  const char* s = static_cast<const char*>(src) + n - 1;
  asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return dst;
}

extern "C" void* memset(void* dst, int value, size_t n) {
  void* d = dst;
  asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return dst;
}

extern "C" int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}
