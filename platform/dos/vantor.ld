/* Layout of a tiny-model DOS .COM program: code, data and stack share one
   64 KiB segment with the PSP at offset 0; DOS loads the file at 0x100. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Stack of the main flow and of the interrupt entry stubs. */
MAIN_STACK_SIZE = 0x2000;
ISR_STACK_SIZE = 0x400;

SECTIONS
{
  . = 0x100;
  __image_start = .;
  .text : {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  __text_end = .;
  .rodata : {
    *(.rodata .rodata.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
  }
  /* Left empty by a static, position-dependent link; checked below. */
  .got : { *(.got) *(.got.plt) *(.igot.plt) }
  .iplt : { *(.iplt) }
  .rel.dyn : { *(.rel.*) }
  __image_end = .;

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  .stack (NOLOAD) : {
    . = ALIGN(16);
    . += ISR_STACK_SIZE;
    __isr_stack_top = .;
    . += MAIN_STACK_SIZE;
    __stack_top = .;
  }

  /* Paragraphs the program needs from the start of its segment. */
  __memory_paragraphs = (__stack_top + 15) / 16;

  /* The command tail in the program segment prefix. */
  __psp_tail_length = 0x80;

  /* Debug information stays in the ELF file; objcopy leaves it out. */
  .debug_info 0 : { *(.debug_info) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_str 0 : { *(.debug_str) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_line 0 : { *(.debug_line) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_frame 0 : { *(.debug_frame) }

  /DISCARD/ : {
    *(.eh_frame .eh_frame_hdr .eh_frame.*)
    *(.comment .note .note.*)
    *(.ctors .dtors .fini_array .fini_array.*)
  }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.iplt) == 0 && SIZEOF(.rel.dyn) == 0,
       "the program needs a GOT or relocations, which a .COM file cannot have")
ASSERT(__stack_top <= 0xFFFE, "VANTOR.COM does not fit one 64 KiB segment with its stack")
ASSERT(__image_end - __image_start <= 0xFF00, "VANTOR.COM image too large for a .COM file")
