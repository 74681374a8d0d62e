; Memory read for the update program (IPL), added by the flash-dump version of the system
; area at offset 7640 of block 0 and entered at 0x00408084 through entry 1 of the IPL's
; command table.
;
; Called (JSR) for a complete request F0 42 23 58 01 a0 a1 a2 at l0 l1 l2 lt F7, with ER0
; pointing at its first byte. Address and length are 24-bit values in the packed form of
; the request. Answers with F0, the bytes from that address in groups of seven, each group
; followed by the byte of its top bits (bit j = bit 7 of the group's byte j), then F7,
; written to SCI1 by polling TDRE. A request that is not exactly of this form, or asks for
; more than 128 bytes, gets no answer. Keeps ER4 to ER6; uses ER0 to ER3.
        .h8300s
        .section .text
        .global _ipl_read

        .equ    TDR1, 0x83
        .equ    SSR1, 0x84
        .equ    TDRE, 7

_ipl_read:
        mov.b   @(13,er0), r1l
        cmp.b   #0xF7, r1l
        bne     done
        stm.l   er4-er6, @-er7
        mov.l   er0, er1
        adds    #4, er1
        adds    #1, er1                 ; er1 -> packed address
        bsr     unpack24
        mov.l   er2, er4                ; er4: next byte to send
        adds    #4, er1                 ; er1 -> packed length
        bsr     unpack24
        mov.l   er2, er5                ; er5: bytes left
        cmp.l   #128, er5
        bhi     leave
        mov.b   #0xF0, r0l
        bsr     sendbyte
        sub.w   r6, r6                  ; r6l: bytes in the group, r6h: their top bits
next:
        mov.l   er5, er5
        beq     finish
        mov.b   @er4+, r0l
        btst    #7, r0l
        beq     low
        bset    r6l, r6h
low:
        and.b   #0x7F, r0l
        bsr     sendbyte
        dec.l   #1, er5
        inc.b   r6l
        cmp.b   #7, r6l
        bne     next
        mov.b   r6h, r0l
        bsr     sendbyte
        sub.w   r6, r6
        bra     next
finish:
        mov.b   r6l, r6l
        beq     close
        mov.b   r6h, r0l
        bsr     sendbyte                ; top bits of the last, shorter group
close:
        mov.b   #0xF7, r0l
        bsr     sendbyte
leave:
        ldm.l   @er7+, er4-er6
done:
        rts

; er1 -> four packed bytes (bits 22-16, 14-8, 6-0, then bit 23, 15, 7 in bits 0, 1, 2);
; the value in er2. Uses r3.
unpack24:
        mov.b   @(3,er1), r3h
        mov.b   @er1, r3l
        btst    #0, r3h
        beq     u1
        bset    #7, r3l
u1:
        extu.w  r3
        mov.w   r3, e2
        mov.b   @(3,er1), r3h
        mov.b   @(1,er1), r2h
        btst    #1, r3h
        beq     u2
        bset    #7, r2h
u2:
        mov.b   @(2,er1), r2l
        btst    #2, r3h
        beq     u3
        bset    #7, r2l
u3:
        rts

; Sends r0l on SCI1 once the transmit data register is free.
sendbyte:
        btst    #TDRE, @SSR1:8
        beq     sendbyte
        mov.b   r0l, @TDR1:8
        bclr    #TDRE, @SSR1:8
        rts

        .org    366, 0x00               ; NOPs up to the routine's fixed size
