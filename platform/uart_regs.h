// Register offsets and bits of the 8250/16550 UART family and the PC's
// master 8259, shared by the bridge core and the emulated hardware so both
// speak the same words.
#ifndef VANTOR_PLATFORM_UART_REGS_H
#define VANTOR_PLATFORM_UART_REGS_H

// Offsets from a UART's base address.
#define UART_RX 0  /* In:  receive buffer (DLAB=0) */
#define UART_TX 0  /* Out: transmit holding register (DLAB=0) */
#define UART_DLL 0 /* Out: divisor latch low (DLAB=1) */
#define UART_DLM 1 /* Out: divisor latch high (DLAB=1) */
#define UART_IER 1 /* Out: interrupt enable register */
#define UART_IIR 2 /* In:  interrupt identification register */
#define UART_FCR 2 /* Out: FIFO control register */
#define UART_LCR 3 /* Out: line control register */
#define UART_MCR 4 /* Out: modem control register */
#define UART_LSR 5 /* In:  line status register */
#define UART_MSR 6 /* In:  modem status register */
#define UART_SCR 7 /* I/O: scratch register */

#define UART_IER_RDI 0x01  /* Enable receiver data interrupt */
#define UART_IER_THRI 0x02 /* Enable transmitter holding register int. */
#define UART_IER_RLSI 0x04 /* Enable receiver line status interrupt */
#define UART_IER_MSI 0x08  /* Enable modem status interrupt */

#define UART_IIR_NO_INT 0x01 /* No interrupts pending */
#define UART_IIR_ID 0x0e     /* Mask for the interrupt ID */
#define UART_IIR_MSI 0x00    /* Modem status interrupt */
#define UART_IIR_THRI 0x02   /* Transmitter holding register empty */
#define UART_IIR_RDI 0x04    /* Receiver data interrupt */
#define UART_IIR_RLSI 0x06   /* Receiver line status interrupt */
#define UART_IIR_CTI 0x0c    /* Character timeout (FIFO mode) */
#define UART_IIR_64BYTE 0x20 /* 64 byte FIFO enabled (16750) */
#define UART_IIR_FIFO_BIT6 0x40
#define UART_IIR_FIFO_BIT7 0x80

#define UART_FCR_ENABLE_FIFO 0x01 /* Enable the FIFO */
#define UART_FCR_CLEAR_RCVR 0x02  /* Clear the RCVR FIFO */
#define UART_FCR_CLEAR_XMIT 0x04  /* Clear the XMIT FIFO */
#define UART_FCR_DMA_SELECT 0x08  /* For DMA applications */
#define UART_FCR_ENABLE_64 0x20   /* 64 byte FIFO (16750, DLAB=1 on real chips) */
#define UART_FCR_TRIGGER_MASK 0xC0
#define UART_FCR_TRIGGER_1 0x00
#define UART_FCR_TRIGGER_4 0x40
#define UART_FCR_TRIGGER_8 0x80
#define UART_FCR_TRIGGER_14 0xC0

#define UART_LCR_DLAB 0x80   /* Divisor latch access bit */
#define UART_LCR_SBC 0x40    /* Set break control */
#define UART_LCR_SPAR 0x20   /* Stick parity */
#define UART_LCR_EPAR 0x10   /* Even parity select */
#define UART_LCR_PARITY 0x08 /* Parity enable */
#define UART_LCR_STOP 0x04   /* Stop bits: 0=1 bit, 1=2 bits */
#define UART_LCR_WLEN5 0x00
#define UART_LCR_WLEN6 0x01
#define UART_LCR_WLEN7 0x02
#define UART_LCR_WLEN8 0x03

#define UART_MCR_LOOP 0x10 /* Enable loopback test mode */
#define UART_MCR_OUT2 0x08 /* Out2 complement: gates the IRQ on a PC */
#define UART_MCR_OUT1 0x04 /* Out1 complement */
#define UART_MCR_RTS 0x02  /* RTS complement */
#define UART_MCR_DTR 0x01  /* DTR complement */

#define UART_LSR_FIFOE 0x80 /* Error in the receiver FIFO */
#define UART_LSR_TEMT 0x40  /* Transmitter empty */
#define UART_LSR_THRE 0x20  /* Transmit-hold-register empty */
#define UART_LSR_BI 0x10    /* Break interrupt indicator */
#define UART_LSR_FE 0x08    /* Frame error indicator */
#define UART_LSR_PE 0x04    /* Parity error indicator */
#define UART_LSR_OE 0x02    /* Overrun error indicator */
#define UART_LSR_DR 0x01    /* Receiver data ready */
#define UART_LSR_BRK_ERROR_BITS 0x1E

#define UART_MSR_DCD 0x80  /* Data Carrier Detect */
#define UART_MSR_RI 0x40   /* Ring Indicator */
#define UART_MSR_DSR 0x20  /* Data Set Ready */
#define UART_MSR_CTS 0x10  /* Clear to Send */
#define UART_MSR_DDCD 0x08 /* Delta DCD */
#define UART_MSR_TERI 0x04 /* Trailing edge ring indicator */
#define UART_MSR_DDSR 0x02 /* Delta DSR */
#define UART_MSR_DCTS 0x01 /* Delta CTS */
#define UART_MSR_DELTAS 0x0F

// The UART input clock divided by 16: the bit rate at divisor 1.
#define UART_BASE_BAUD 115200

// Master 8259 of the PC.
#define PIC_COMMAND 0x20 /* OCW2/ICW1 port */
#define PIC_MASK 0x21    /* OCW1: interrupt mask register */
#define PIC_EOI 0x20     /* Non-specific end of interrupt */
#define PIC_VECTOR_BASE 0x08

#endif  // VANTOR_PLATFORM_UART_REGS_H
