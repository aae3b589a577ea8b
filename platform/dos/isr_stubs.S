// Interrupt entry stubs. A vector that the core points at one of its own
// handlers is set to one of these stubs instead; each stub saves the
// interrupted code's registers, loads our segment into DS, ES and SS, moves
// to a private stack (the interrupt may arrive while DOS or the BIOS runs
// on a stack of their own), calls the handler that SetVect recorded for its
// slot and returns with a 16-bit iret. The handlers do not use the FPU, so
// its state is not saved.
        .code16
        .text

        .macro  STUB slot
        .globl  DosIsrStub\slot
DosIsrStub\slot:
        pushal
        pushw   %ds
        pushw   %es
        movw    $(\slot * 4), %bx
        jmp     isr_common
        .endm

        STUB    0
        STUB    1
        STUB    2
        STUB    3
        STUB    4
        STUB    5
        STUB    6
        STUB    7

isr_common:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %dx
        movl    %esp, %ecx
        // Switch stacks only at the outer level; a handler that enabled
        // interrupts would otherwise reuse the stack below itself.
        cmpb    $0, isr_depth
        jne     1f
        movw    %ax, %ss
        movl    $__isr_stack_top, %esp
1:      incb    isr_depth
        pushw   %dx
        pushl   %ecx
        cld
        calll   *DosIsrHandlers(%bx)
        popl    %ecx
        popw    %dx
        decb    isr_depth
        movw    %dx, %ss
        movl    %ecx, %esp
        popw    %es
        popw    %ds
        popal
        iret

// The addresses of the stubs, by slot.
        .section .rodata
        .globl  DosIsrStubs
DosIsrStubs:
        .word   DosIsrStub0, DosIsrStub1, DosIsrStub2, DosIsrStub3
        .word   DosIsrStub4, DosIsrStub5, DosIsrStub6, DosIsrStub7

// Ctrl-C and Ctrl-Break (INT 23h): DOS would end the program with our
// vectors still in place. Note the request instead and let DOS go on; the
// key test reports it as a key press.
        .text
        .globl  DosCtrlBreak
DosCtrlBreak:
        movb    $1, %cs:DosBreakPressed
        iret

// Critical error (INT 24h), e.g. a full disk under output redirection:
// fail the call instead of offering Abort, which would skip our clean-up.
        .globl  DosCriticalError
DosCriticalError:
        movb    $3, %al
        iret

        .bss
isr_depth:
        .byte   0
        .globl  DosBreakPressed
DosBreakPressed:
        .byte   0

        .section .note.GNU-stack, "", @progbits
