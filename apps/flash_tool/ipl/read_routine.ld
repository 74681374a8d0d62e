/* Places the read routine where the IPL runs it: 0x00408084, 366 bytes. */
OUTPUT_ARCH(h8300s)
MEMORY { dram (rwx) : ORIGIN = 0x408084, LENGTH = 366 }
SECTIONS { .text : { *(.text) } > dram }
