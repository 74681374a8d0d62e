// Instruction forms the a56 assembler does not know (the DSP56300 additions and the corners of
// the encodings), checked against a reviewed table of expected text. Each word was built from its
// row's bit pattern with the field values in the comment.

#include <gtest/gtest.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembler.h"
#include "disasm_support.h"

#include <set>

using namespace dsp56k;

namespace {
// Feeds single opcode words to the disassembler and compares the text, length and annotation with
// a table of expected rows, then reuses the rows to measure coverage. The first test sends each
// row through both entry points, the one that fills a context and the one that fills a string. The
// second collects the instruction forms met in the table and in the corpus file, and demands every
// form below ResolveCache except Move. A row therefore does two jobs: deleting one can break the
// coverage test although the text checks still pass. Rows do not depend on each other, because
// each is disassembled into its own context.
struct Case {
    // The 24-bit first word. It is also the key for the decoder's word count, so text and length
    // are both judged from this value.
    uint32_t op;
    // The word that would follow in memory, holding an immediate, an absolute address or a
    // displacement. One-word forms leave it 0. Loop ends print one higher than the stored word: DO
    // FOREVER with $10 gives >$11, and DOR with $0f gives >*+$10.
    uint32_t next;
    // The address of the first word, which matters for the pc-relative forms. The same beq with
    // displacement $fffff0 goes to $0000f0 from $100 and to $0001f0 from $200, since the sum is
    // cut to 24 bits. The first prints as int_ and the second as func_, so the address also
    // decides the label prefix.
    uint32_t pc;
    // Matched character by character against formatLine, column padding included. Mnemonics
    // without operands keep their trailing blanks, as in "debug  ", so trimming this string makes
    // the row fail.
    const char* text;
    // Words used by the instruction: 1, or 2 with an extension word. It is 0 for a word that does
    // not decode and prints as a dc line.
    uint32_t length;
    // The annotation, which formatLine leaves out of the text. The movep of $103 expects "(bits:
    // $8 $1 $0)", the positions of its set bits from high to low. An empty string demands that
    // there is no annotation.
    const char* comment;
    // Shown only in the trace of a failing row and not compared with anything, so a wrong field
    // value here goes unnoticed by the test.
    const char* fields;
};

// To add a row, put the field values into the bit pattern and work out the text by hand, not by
// copying the disassembler's output. Example: $050440 splits its displacement into aaaa=1 and
// aaaaa=0, which join to %000100000 = $20, so from $200 the target is $220. The joined nine bits
// are signed: $058200 holds %100000000 = -256 and goes from $300 back to $200. The rows that do
// not decode belong here too, because they fix the dc text and the length 0.
const Case g_cases[] = {
    // immediate data ALU forms
    {0x015588, 0, 0, "add     #<$15,b", 1, "", "ADD #xx: iiiiii=$15 d=1"},
    {0x0140c4, 0x123456, 0, "sub     #>$123456,a", 2, "", "SUB #xxxx: d=0"},
    {0x017f85, 0, 0, "cmp     #<$3f,a", 1, "", "CMP #xx: iiiiii=$3f d=0"},
    {0x0140ce, 0xff00ff, 0, "and     #>$ff00ff,b", 2, "", "AND #xxxx: d=1"},
    {0x0001bb, 0, 0, "andi    #$1,eom", 1, "", "AND(I): iiiiiiii=1 EE=3"},

    // shifts with immediate or register amounts
    {0x0c1d8a, 0, 0, "asl     #$5,b,a", 1, "", "ASL #ii: S=1 iiiiii=5 D=0"},
    {0x0c1e69, 0, 0, "asr     x0,a,b", 1, "", "ASR S1,S2,D: S=0 sss=4 D=1"},
    {0x0c1ebf, 0, 0, "lsl     #$1f,b", 1, "", "LSL #ii: iiiii=$1f D=1"},
    {0x0c1e3e, 0, 0, "lsr     y1,a", 1, "", "LSR S,D: sss=7 D=0"},

    // branches: the targets are pc-relative and wrap at 24 bits
    {0x0d104a, 0xfffff0, 0x100, "beq     int_0000f0", 2, "", "Bcc xxxx: CCCC=eq"},
    {0x0d104a, 0xfffff0, 0x200, "beq     func_0001f0", 2, "", "Bcc xxxx: CCCC=eq"},
    {0x050440, 0, 0x200, "bcc     func_000220", 1, "", "Bcc xxx: CCCC=cc aaaa=1 aaaaa=0"},
    {0x0d1b4f, 0, 0, "ble     r3", 1, "", "Bcc Rn: RRR=3 CCCC=le"},
    {0x0d1002, 5, 0x300, "bsne    func_000305", 2, "", "BScc xxxx: CCCC=ne"},
    {0x0d10c0, 0x100, 0x400, "bra     func_000500", 2, "", "BRA xxxx"},
    {0x050bdf, 0, 0x100, "bsr     int_0000ff", 1, "", "BSR xxx: displacement -1"},
    {0x0d1fc0, 0, 0, "bra     r7", 1, "", "BRA Rn: RRR=7"},
    {0x0d1880, 0, 0, "bsr     r0", 1, "", "BSR Rn: RRR=0"},
    {0x0d10c0, 0xffffff, 0, "bra     func_ffffff", 2, "", "BRA xxxx to -1"},

    // bit-test branches
    {0x0c9a05, 0x10, 0x100, "brclr   #$5,x:(r2)+,func_000110", 2, "", "BRCLR ea: MMM=3 RRR=2 S=0 bbbbb=5"},
    {0x0c92f7, 0xfffffe, 0x100, "brset   #$17,y:$12,int_0000fe", 2, "", "BRSET aa: aaaaaa=$12 S=1 bbbbb=$17"},
    {0x0dff01, 0x100, 0x200, "bsclr   #$1,x:<<$ffffff,func_000300", 2, "", "BSCLR pp: pppppp=$3f S=0 bbbbb=1"},
    {0x0480e2, 0, 0x300, "bsset   #$2,y:<<$ffff80,func_000300", 2, "", "BSSET qq: qqqqqq=0 S=1 bbbbb=2"},
    {0x0cce83, 2, 0x10, "brclr   #$3,a,int_000012", 2, "", "BRCLR S: DDDDDD=a bbbbb=3"},

    // bit manipulation and bit-test jumps on the second peripheral page
    {0x014504, 0, 0, "bchg    #$4,x:<<$ffff85", 1, "", "BCHG qq: qqqqqq=5 S=0 bbbbb=4"},
    {0x017f70, 0, 0, "btst    #$10,y:<<$ffffbf", 1, "", "BTST qq: qqqqqq=$3f S=1 bbbbb=$10"},
    {0x018180, 0x1234, 0, "jclr    #$0,x:<<$ffff81,func_001234", 2, "", "JCLR qq: qqqqqq=1 S=0 bbbbb=0"},
    {0x01c2e7, 0x40, 0, "jsset   #$7,y:<<$ffff82,int_000040", 2, "", "JSSET qq: qqqqqq=2 S=1 bbbbb=7"},
    {0x0bea63, 0, 0, "btst    #$3,ep", 1, "", "BTST #n,D: DDDDDD=ep bbbbb=3"},

    // words without operands, conditions in the mnemonic
    {0x000217, 0, 0, "brkgt  ", 1, "", "BRKcc: CCCC=gt"},
    {0x000200, 0, 0, "debug  ", 1, "", "DEBUG"},
    {0x00030a, 0, 0, "debugeq  ", 1, "", "DEBUGcc: CCCC=eq"},
    {0x000011, 0, 0, "trapge  ", 1, "", "TRAPcc: CCCC=ge"},
    {0x000003, 0, 0, "pflush  ", 1, "", "PFLUSH"},
    {0x000001, 0, 0, "pflushun  ", 1, "", "PFLUSHUN"},
    {0x000002, 0, 0, "pfree  ", 1, "", "PFREE"},

    // register-only arithmetic
    {0x0c1e02, 0, 0, "clb     b,a", 1, "", "CLB: S=1 D=0"},
    {0x0c1ff1, 0, 0, "cmpu    a,b", 1, "", "CMPU: ggg=0 d=1"},
    {0x0c1ffa, 0, 0, "cmpu    y0,a", 1, "", "CMPU: ggg=5 d=0"},
    {0x00000b, 0, 0, "dec     b", 1, "", "DEC: d=1"},
    {0x000008, 0, 0, "inc     a", 1, "", "INC: d=0"},
    {0x0125b8, 0, 0, "dmac    su -x1,x1,b", 1, "", "DMAC: s=1 S=0 d=1 k=1 QQQQ=8"},
    {0x012480, 0, 0, "dmac    ss x0,x0,a", 1, "", "DMAC: s=0 S=0 d=0 k=0 QQQQ=0"},
    {0x0c1e26, 0, 0, "normf   b1,a", 1, "", "NORMF: sss=3 D=0"},
    {0x0c1b8d, 0, 0, "merge   x1,b", 1, "", "MERGE: SSS=6 D=1"},

    // bit fields
    {0x0c1a18, 0, 0, "extract   x0,b,a", 1, "", "EXTRACT S1,S2,D: s=1 SSS=4 D=0"},
    {0x0c1881, 0x00c010, 0, "extractu   #$c010,a,b", 2, "", "EXTRACTU #CO: s=0 D=1"},
    {0x0c1b2b, 0, 0, "insert   y0,a0,b", 1, "", "INSERT S1,S2,D: qqq=2 SSS=5 D=1"},
    {0x0c1970, 0x123, 0, "insert   #$123,y1,a", 2, "", "INSERT #CO: qqq=7 D=0"},

    // loops
    {0x000203, 0x10, 0, "do forever,   >$11", 2, "", "DO FOREVER"},
    {0x063491, 0x0f, 0x100, "dor     #<$134,>*+$10", 2, "", "DOR #xxx: iiiiiiii=$34 hhhh=1"},
    {0x000202, 0xffffff, 0x100, "dor forever,   >*", 2, "", "DOR FOREVER, displacement -1"},
    {0x06d010, 0xfffffe, 0x100, "dor     r0,>*-$1", 2, "", "DOR S: DDDDDD=r0"},
    {0x06f820, 0, 0, "rep     sz", 1, "", "REP S: dddddd=sz"},

    // conditional execution needs an ALU part
    {0x202a10, 0, 0, "add     b,a             ifeq", 1, "", "IFcc: CCCC=eq, ALU add b,a"},
    {0x203203, 0, 0, "tst     a               ifne.u", 1, "", "IFcc.U: CCCC=ne, ALU tst a"},
    {0x202a00, 0, 0, "dc      $202a00", 0, "", "IFcc without ALU part"},

    // address arithmetic
    {0x04c210, 0, 0, "lra     r2,r0", 1, "", "LRA Rn: RRR=2 ddddd=r0"},
    {0x044058, 0x20, 0x100, "lra     >*+$20,n0", 2, "", "LRA xxxx: ddddd=n0"},
    {0x043dd9, 0, 0, "lua     (r5-$3),n1", 1, "", "LUA (Rn+aa): offset -3 RRR=5 dddd=9"},

    // multiply forms outside the parallel encoding
    {0x0110ee, 0, 0, "mac     -y0,#$10,b", 1, "", "MAC S,#n: sssss=$10 QQ=2 d=1 k=1"},
    {0x0141f0, 0x400000, 0, "mpyi    #>$400000,y1,a", 2, "", "MPYI: qq=3 d=0 k=0"},
    {0x0126cf, 0, 0, "macuu   x1,y1,a", 1, "", "MACuu: s=1 QQQQ=15"},
    {0x01268f, 0, 0, "macsu   x1,y1,a", 1, "", "MACsu: s=0 QQQQ=15"},
    {0x0127b2, 0, 0, "mpysu   -x1,x0,b", 1, "", "MPYsu: d=1 k=1 QQQQ=2"},
    {0x44d81d, 0, 0, "max     a,b             x:(r0)+,x0", 1, "", "MAX with an X move"},
    {0x200015, 0, 0, "maxm    a,b", 1, "", "MAXM"},

    // moves with register-relative addresses
    {0x0a71ce, 0x10, 0, "move    x:(r1+$10),a", 2, "", "MOVE X:(Rn+xxxx): RRR=1 W=1 DDDDDD=a"},
    {0x0a718e, 0xfffff0, 0, "move    a,x:(r1-$10)", 2, "", "MOVE X:(Rn+xxxx): RRR=1 W=0 DDDDDD=a"},
    {0x03fbf5, 0, 0, "move    y:(r3-$1),x1", 1, "", "MOVE Y:(Rn+xxx): all offset bits set, W=1 DDDD=5"},
    {0x0210cf, 0, 0, "move    b,x:(r0+$5)", 1, "", "MOVE X:(Rn+xxx): offset 5 W=0 DDDD=15"},

    // control registers of the DSP56300
    {0x04c4b0, 0, 0, "move    x0,vba", 1, "", "MOVE(C) S1,D2: W=1 eeeeee=x0 DDDDD=vba"},
    {0x044eaa, 0, 0, "move    ep,a", 1, "", "MOVE(C) S2,D1: W=0 eeeeee=a DDDDD=ep"},
    {0x0505b1, 0, 0, "move    #$5,sc", 1, "", "MOVE(C) #xx: iiiiiiii=5 DDDDD=sc"},

    // peripheral moves on the second page
    {0x07f410, 0x000103, 0, "movep   #>$103,x:<<$ffff90", 2, "(bits: $8 $1 $0)",
     "MOVEP X:qq: W=1 immediate qqqqqq=$10"},
    {0x0723ff, 0, 0, "movep   y:<<$ffffbf,y:(r3)", 1, "", "MOVEP Y:qq: W=0 MMM=4 RRR=3 S=1 qqqqqq=$3f"},
    {0x00d841, 0, 0, "movep   p:(r0)+,y:<<$ffff81", 1, "", "MOVEP P:ea,qq: W=1 MMM=3 RRR=0 S=1 qqqqqq=1"},
    {0x04cfc2, 0, 0, "movep   b,x:<<$ffffa2", 1, "", "MOVEP S,X:qq: W=1 dddddd=b q=1 qqqqq=2"},
    {0x044423, 0, 0, "movep   y:<<$ffff83,x0", 1, "", "MOVEP Y:qq,D: W=0 dddddd=x0 q=0 qqqqq=3"},

    // cache control
    {0x0bf081, 0x1234, 0, "plock   p:$1234", 2, "", "PLOCK ea: absolute"},
    {0x0ae281, 0, 0, "punlock   (r2)", 1, "", "PUNLOCK ea: MMM=4 RRR=2"},
    {0x00000f, 0x10, 0x100, "plockr   >*+$10", 2, "", "PLOCKR"},
    {0x00000e, 0, 0x100, "punlockr   >*", 2, "", "PUNLOCKR"},

    // transfers and the viterbi shift
    {0x023902, 0, 0, "tpl     r1,r2", 1, "", "Tcc S2,D2: CCCC=pl ttt=1 TTT=2"},
    {0x0bdcd0, 0, 0, "vsl     b,1,l:(r4)+", 1, "", "VSL: S=1 MMM=3 RRR=4 i=1"},

    // absolute addresses in the peripheral range print like short I/O addresses, except in L
    {0x56f000, 0xffffc5, 0, "move    x:<<$ffffc5,a", 2, "", "MOVE X:ea absolute"},
    {0x48f000, 0xffffc5, 0, "move    l:>$ffffc5,a", 2, "", "MOVE L:ea absolute"},

    // the remaining forms of the families above
    {0x0140c8, 0x10, 0, "add     #>$10,b", 2, "", "ADD #xxxx: d=1"},
    {0x014f86, 0, 0, "and     #<$f,a", 1, "", "AND #xx: iiiiii=$f d=0"},
    {0x0140cd, 0x800000, 0, "cmp     #>$800000,b", 2, "", "CMP #xxxx: d=1"},
    {0x016a8b, 0, 0, "eor     #<$2a,b", 1, "", "EOR #xx: iiiiii=$2a d=1"},
    {0x0140c3, 0x0fffff, 0, "eor     #>$fffff,a", 2, "", "EOR #xxxx: d=0"},
    {0x017f8a, 0, 0, "or      #<$3f,b", 1, "", "OR #xx: iiiiii=$3f d=1"},
    {0x0140c2, 0x800001, 0, "or      #>$800001,a", 2, "", "OR #xxxx: d=0"},
    {0x014184, 0, 0, "sub     #<$1,a", 1, "", "SUB #xx: iiiiii=1 d=0"},
    {0x0c1e54, 0, 0, "asl     a1,b,a", 1, "", "ASL S1,S2,D: S=1 sss=2 D=0"},
    {0x0c1c2f, 0, 0, "asr     #$17,a,b", 1, "", "ASR #ii: S=0 iiiiii=$17 D=1"},
    {0x0c1e1a, 0, 0, "lsl     y0,a", 1, "", "LSL S,D: sss=5 D=0"},
    {0x0c1ec7, 0, 0, "lsr     #$3,b", 1, "", "LSR #ii: iiiii=3 D=1"},
    {0x013e56, 0, 0, "bclr    #$16,y:<<$ffffbe", 1, "", "BCLR qq: qqqqqq=$3e S=1 bbbbb=$16"},
    {0x01086c, 0, 0, "bset    #$c,y:<<$ffff88", 1, "", "BSET qq: qqqqqq=8 S=1 bbbbb=$c"},
    {0x050c04, 0, 0x100, "bra     func_000104", 1, "", "BRA xxx: displacement 4"},
    {0x0d1080, 0x100, 0x100, "bsr     func_000200", 2, "", "BSR xxxx"},
    {0x058200, 0, 0x300, "bscs    func_000200", 1, "", "BScc xxx: CCCC=cs, displacement -256"},
    {0x0d1e09, 0, 0, "bslt    r6", 1, "", "BScc Rn: RRR=6 CCCC=lt"},
    {0x0cbf81, 0x20, 0x100, "brclr   #$1,x:$3f,func_000120", 2, "", "BRCLR aa: aaaaaa=$3f S=0 bbbbb=1"},
    {0x0cc042, 0, 0x100, "brclr   #$2,y:<<$ffffc0,func_000100", 2, "", "BRCLR pp: pppppp=0 S=1 bbbbb=2"},
    {0x048403, 1, 0x100, "brclr   #$3,x:<<$ffff84,func_000101", 2, "", "BRCLR qq: qqqqqq=4 S=0 bbbbb=3"},
    {0x0c8164, 0x10, 0x100, "brset   #$4,y:(r1)-n1,func_000110", 2, "", "BRSET ea: MMM=0 RRR=1 S=1 bbbbb=4"},
    {0x0cc525, 0xffffff, 0x100, "brset   #$5,x:<<$ffffc5,int_0000ff", 2, "", "BRSET pp: pppppp=5 S=0 bbbbb=5"},
    {0x048666, 2, 0, "brset   #$6,y:<<$ffff86,int_000002", 2, "", "BRSET qq: qqqqqq=6 S=1 bbbbb=6"},
    {0x0cfea7, 3, 0, "brset   #$7,la,int_000003", 2, "", "BRSET S: DDDDDD=la bbbbb=7"},
    {0x0dbb08, 4, 0x100, "bsclr   #$8,x:-(r3),func_000104", 2, "", "BSCLR ea: MMM=7 RRR=3 S=0 bbbbb=8"},
    {0x0d81c9, 5, 0x100, "bsclr   #$9,y:$1,func_000105", 2, "", "BSCLR aa: aaaaaa=1 S=1 bbbbb=9"},
    {0x04878a, 6, 0x100, "bsclr   #$a,x:<<$ffff87,func_000106", 2, "", "BSCLR qq: qqqqqq=7 S=0 bbbbb=$a"},
    {0x0dd88b, 7, 0x100, "bsclr   #$b,n0,func_000107", 2, "", "BSCLR S: DDDDDD=n0 bbbbb=$b"},
    {0x0dac6d, 8, 0x100, "bsset   #$d,y:(r4+n4),func_000108", 2, "", "BSSET ea: MMM=5 RRR=4 S=1 bbbbb=$d"},
    {0x0d82ae, 9, 0x100, "bsset   #$e,x:$2,func_000109", 2, "", "BSSET aa: aaaaaa=2 S=0 bbbbb=$e"},
    {0x0dff6f, 0xa, 0x100, "bsset   #$f,y:<<$ffffff,func_00010a", 2, "", "BSSET pp: pppppp=$3f S=1 bbbbb=$f"},
    {0x0df9b0, 0xb, 0x100, "bsset   #$10,sr,func_00010b", 2, "", "BSSET S: DDDDDD=sr bbbbb=$10"},
    {0x01c9d1, 0x300, 0, "jsclr   #$11,y:<<$ffff89,func_000300", 2, "", "JSCLR qq: qqqqqq=9 S=1 bbbbb=$11"},
    {0x018ab2, 0x42, 0, "jset    #$12,x:<<$ffff8a,int_000042", 2, "", "JSET qq: qqqqqq=$a S=0 bbbbb=$12"},
    {0x064a50, 0x20, 0x100, "dor     y:(r2)+n2,>*+$21", 2, "", "DOR ea: MMM=1 RRR=2 S=1"},
    {0x061010, 0, 0x100, "dor     x:$10,>*+$1", 2, "", "DOR aa: aaaaaa=$10 S=0"},
    {0x0c1810, 0x1008, 0, "extract   #$1008,b,a", 2, "", "EXTRACT #CO: s=1 D=0"},
    {0x0c1a8f, 0, 0, "extractu   y1,a,b", 1, "", "EXTRACTU S1,S2,D: s=0 SSS=7 D=1"},
    {0x0141ce, 0x123456, 0, "maci    -#>$123456,x0,b", 2, "", "MACI: qq=0 d=1 k=1"},
    {0x0101c3, 0, 0, "macr    y1,#$1,a", 1, "", "MACR S,#n: sssss=1 QQ=0 d=0 k=0"},
    {0x0141d7, 0x7fffff, 0, "macri   -#>$7fffff,y0,a", 2, "", "MACRI: qq=1 d=0 k=1"},
    {0x0117f8, 0, 0, "mpy     x1,#$17,b", 1, "", "MPY S,#n: sssss=$17 QQ=3 d=1 k=0"},
    {0x0102d5, 0, 0, "mpyr    -x0,#$2,a", 1, "", "MPYR S,#n: sssss=2 QQ=1 d=0 k=1"},
    {0x0141e9, 1, 0, "mpyri   #>$1,x1,b", 2, "", "MPYRI: qq=2 d=1 k=0"},
    {0x0b77aa, 0xffff00, 0, "move    ep,y:(r7-$100)", 2, "", "MOVE Y:(Rn+xxxx): RRR=7 W=0 DDDDDD=ep"},

    // words that do not decode
    {0x200004, 0, 0, "dc      $200004", 0, "", "ALU byte without an ALU row"},
    {0x200000, 0, 0, "dc      $200000", 0, "", "MOVE without move or ALU part"},
    {0x0000ff, 0, 0, "dc      $0000ff", 0, "", "no row"},
    {0x0bce58, 0, 0, "dc      $0bce58", 0, "", "BTST #24,a: bit number out of range"},
};
}  // namespace

// Uses EXPECT throughout, so one wrong row does not hide the rows after it, and the trace names
// the row that failed.
TEST(DisasmExtensions, ReviewedTable) {
    const OpcodeMatcher matcher;
    Disassembler disasm(matcher);

    for (const auto& c : g_cases) {
        SCOPED_TRACE(c.fields);
        // A new context for each row, so that text left by an earlier row cannot stand in for a
        // stream this row should have filled.
        DisassemblyContext ctx;
        const uint32_t len = disasm.disassembleInto(ctx, c.op, c.next, c.pc);
        EXPECT_EQ(Disassembler::formatLine(ctx), c.text) << std::hex << c.op;
        EXPECT_EQ(len, c.length) << std::hex << c.op;
        // Compared apart from the text because formatLine does not print this stream; without this
        // check a lost or unexpected annotation would pass.
        EXPECT_EQ(ctx.streams[DisassemblyContext::StreamComment], c.comment) << std::hex << c.op;
        if (len) {
            // Ties the disassembler's length to the decoder's. If they differed, a listing would
            // take an extension word for an opcode or skip a real one. Undecodable words are left
            // out, since their length 0 is a marker and not a word count.
            EXPECT_EQ(len, matcher.getOpWordCount(c.op)) << std::hex << c.op;
        }

        std::string text;
        // The string entry point must agree with the context one, also for undecodable words: it
        // returns 0 there and still writes the dc text.
        EXPECT_EQ(disasm.disassemble(text, c.op, c.next, c.pc), c.length);
        EXPECT_EQ(text, c.text);
    }
}

// Together with the a56 corpus the table reaches every instruction form of the table (MOVE S,D
// without a move is no instruction on its own and the two internal rows stand for no opcode).
TEST(DisasmExtensions, CorpusAndTableCoverEveryForm) {
    const OpcodeMatcher matcher;
    Disassembler disasm(matcher);
    // Holds instruction numbers. Duplicates from the table and the corpus fall together, so only
    // presence counts, not how often a form occurs.
    std::set<uint32_t> seen;

    // One word can cover two forms, because a parallel word joins an ALU operation with a move, as
    // $44d81d does with max and an X move. Both fields are recorded; taking only one would report
    // forms as uncovered that were in fact met.
    auto add = [&](const DisassemblyContext& _ctx) {
        seen.insert(_ctx.instruction);
        seen.insert(_ctx.moveInstruction);
    };

    // Only the forms are gathered here. The returned length is ignored because the table test
    // already checks it.
    for (const auto& c : g_cases) {
        DisassemblyContext ctx;
        disasm.disassembleInto(ctx, c.op, c.next, c.pc);
        add(ctx);
    }

    const auto words = disasm_test::loadFileWords(std::filesystem::path(VQ4K_FIXTURE_DIR) / "dsp" / "disasm_corpus.lod");
    // Stops here if no corpus was loaded; otherwise the final loop would report a long list of
    // uncovered forms and hide the real cause.
    ASSERT_FALSE(words.empty());
    // The header has no step, since the distance to the next instruction is known only after
    // disassembling. The loop at the end of the body moves the iterator.
    for (auto it = words.begin(); it != words.end();) {
        const auto next = std::next(it);
        DisassemblyContext ctx;
        // The extension word is the next entry of the map, not a lookup of address + 1, so this
        // relies on the corpus having no gap inside an instruction. After the last entry there is
        // nothing to read and 0 is passed.
        const uint32_t len = disasm.disassembleInto(ctx, it->second, next != words.end() ? next->second : 0, it->first);
        add(ctx);
        // Skips the whole instruction, so an extension word is not disassembled as an opcode and
        // counted as a form. A length of 0 still advances by one, without which an undecodable
        // word would loop forever. The end check covers a two-word instruction whose second word
        // is missing.
        for (uint32_t i = 0; i < std::max(len, 1u) && it != words.end(); ++i) ++it;
    }

    // Relies on the enumerators below ResolveCache being the instruction forms, numbered without
    // gaps. A form added there fails this test until a table row or a corpus word reaches it.
    for (uint32_t i = 0; i < ResolveCache; ++i) {
        // The table shows why this one is exempt: $200000, which has neither a move nor an ALU
        // part, prints as dc.
        if (i == Move) continue;
        // An EXPECT, so one run names all the missing forms instead of stopping at the first.
        EXPECT_TRUE(seen.count(i)) << getInstructionName(static_cast<Instruction>(i)) << " is not covered";
    }
}
