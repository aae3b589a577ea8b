// Start-up of VANTOR.COM. DOS has loaded the file at CS:0100 with
// CS = DS = ES = SS = the program segment prefix and SP near the top of the
// segment. The C++ code is compiled for 32-bit operands in real mode and
// expects ESP with a clear high half, a zeroed .bss, DS = ES = SS and the
// direction flag clear.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        cld
        // The program needs its segment up to the top of its own stack:
        // PSP:0002 holds the segment just past the memory DOS gave us.
        movw    %cs, %ax
        movw    0x0002, %bx
        subw    %ax, %bx
        cmpw    $__memory_paragraphs, %bx
        jb      no_memory
        movw    %ax, %ss
        movl    $__stack_top, %esp

        // Zero .bss.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorw    %ax, %ax
        rep stosb

        // Doubles compile to x87 code: refuse to run without a
        // coprocessor. With CR0.EM set the FPU instructions would trap.
        smsw    %ax
        testw   $0x0004, %ax
        jnz     no_fpu
        fninit
        movw    $0x5A5A, fpu_probe
        fnstsw  fpu_probe
        cmpb    $0, fpu_probe
        jne     no_fpu

        // Constructors of globals, if any.
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:
        calll   DosStart
        // DosStart ends the program itself; should it return, exit 0.
        movw    $0x4C00, %ax
        int     $0x21

no_memory:
        movw    $msg_memory, %dx
        jmp     fatal
no_fpu:
        movw    $msg_fpu, %dx
fatal:
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

        .section .rodata
msg_memory:
        .ascii  "Not enough memory to run VANTOR.\r\n$"
msg_fpu:
        .ascii  "VANTOR needs a math coprocessor (386 with 387, or 486DX and later).\r\n$"

        .data
fpu_probe:
        .word   0

        .section .note.GNU-stack, "", @progbits
