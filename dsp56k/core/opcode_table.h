/*
 * Describes the instruction set as a constant table that can be searched by opcode bits or indexed
 * by Instruction value. A row is written as a 24-character pattern, and row() derives two masks
 * from it, so the pattern is the single source for the fixed bits and for the letter fields that
 * opcode_fields.h locates. A compile-time check ties a row's position to its Instruction value,
 * which getOpcodeEntry relies on. fitsFixedBits compares fixed bits alone, so one opcode can fit
 * several rows: 0x200000 fits Move, Move_xx and Mover, and a caller needs a further rule to
 * choose.
 */
#pragma once

// The instruction table: one row per instruction form, indexed by its Instruction value.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp56k/core/instruction.h"

namespace dsp56k
{
	// What a second program word of a form can hold.
	enum ExtWordKind : uint32_t
	{
		// Whether the extra word is there depends on the opcode and not on the row alone. For
		// Jmp_ea, 0x0AF080 has MMMRRR = 110000 and takes a second word, while 0x0AE080 has 100000
		// and is complete in one.
		ExtWordEa = 0x1,			// the effective address may be an absolute address (mode 110, reg 000)
		// On a row without an ea field, such as Add_xxxx, the second word is part of the form.
		// Rows with an MMMRRR field have this bit together with ExtWordEa, giving 0x3: for
		// Movex_ea, 0x44F400 has 110100 and is followed by data, while 0x44F000 has 110000 and is
		// followed by an address.
		ExtWordImmediate = 0x2,		// immediate data in the next word, or ea = immediate (mode 110, reg 100)
		// Do_ea and Jclr_ea have this bit without ExtWordEa: their second word is already taken by
		// the loop end or the jump target, so the ea cannot claim it as well.
		ExtWordAbsolute = 0x4,		// the next word is an absolute address
		// What the displacement is added to depends on the row: the program position for branches
		// such as Bcc_xxxx, but the address register for Movex_Rnxxxx and Movey_Rnxxxx.
		ExtWordRelative = 0x8,		// the next word is a displacement
	};

	// The bits combine freely. Jscc_ea, for example, has OpFlagBranch, OpFlagCondition and
	// OpFlagPush, which is 0x1 + 0x4 + 0x80 = 0x85.
	enum OpFlags : uint32_t
	{
		// Set on jumps, branches and subroutine calls, conditional or not. Rts and Rti change the
		// program flow too but have OpFlagReturn instead, so code looking for the end of a
		// straight run must test both bits.
		OpFlagBranch = 0x1,
		// Set on the REP rows as well as on the DO and DOR rows; OpFlagDoLoop tells them apart.
		OpFlagLoop = 0x2,
		// Covers more than a CCCC field: bit-test branches such as Brclr_ea have it too, as their
		// outcome depends on one bit of an operand. Without OpFlagBranch it marks rows such as
		// Tcc_S1D1 and Ifcc, where the condition governs an operation and not a jump.
		OpFlagCondition = 0x4,
		OpFlagCacheControl = 0x8,
		// Set on both Rts and Rti. Their patterns have no target field, because the return address
		// comes from the stack and cannot be read from the opcode.
		OpFlagReturn = 0x10,
		// The repeat count is in the opcode itself: Rep_xxx holds it in two runs, iiiiiiii and
		// hhhh, so it is known as soon as the instruction is decoded.
		OpFlagRepImmediate = 0x20,
		// The count comes from memory or a register when the instruction runs, as in Rep_ea,
		// Rep_aa and Rep_S. Code that works ahead of execution cannot take the number of repeats
		// from the opcode.
		OpFlagRepDynamic = 0x40,
		// Marks forms that save state on the stack: subroutine calls, and the DO and DOR loops. A
		// conditional call such as Bscc_xxx has the bit whether or not its condition holds, so it
		// means that the form can push, not that a given execution does.
		OpFlagPush = 0x80,
		// The bit belongs to the whole row and ignores operand fields, so read it as "may write".
		// Andi and Ori show this: their EE field selects which control register changes, yet the
		// bit is set for all four EE values.
		OpFlagWritesCcr = 0x100,
		// Rti has this bit in addition to OpFlagReturn, so a test for either kind of return needs
		// OpFlagReturn alone.
		OpFlagReturnFromInterrupt = 0x200,
		// Separates loops whose end is given by the second word from REP, which repeats the single
		// instruction after it. The FOREVER forms have the bit too, although their patterns hold
		// no count.
		OpFlagDoLoop = 0x400,
	};

	// A plain aggregate, so rows can be built and checked in constant expressions. The two strings
	// point to literals: copying an entry copies only the pointers, and there is nothing to free.
	struct OpcodeEntry
	{
		// Must equal the row's index in g_opcodes. getOpcodeEntry goes by position and does not
		// look at this member; tableIsConsistent compares the two.
		Instruction instruction;
		// A character other than '0' or '1' leaves its bit out of both masks. An unbroken run of
		// one letter forms a field, identified by letter and length: in Bcc_xxx, aaaa covers bits
		// 9 to 6 and aaaaa bits 4 to 0, split by a fixed 0 at bit 5. Changing the length of a run
		// therefore changes which Field constant finds it.
		const char* pattern;		// 24 characters, bit 23 first
		const char* syntax;
		// Holds ExtWordKind bits. ExtWordEa with ExtWordImmediate is the one combination used in
		// the table; the other two kinds stand alone.
		uint32_t extensionWordType;
		// For Inc, whose pattern ends in 100d after twenty zeros, this is 0xFFFFF6: bit 3 is a '1'
		// and bit 0 is the letter d, so neither is included.
		uint32_t mask0;				// bits where the pattern has '0'
		// For Inc this is 0x000008. The two masks together cover 0xFFFFFE, so 0x000008 and
		// 0x000009 both fit the row, while 0x00000A is still 0x00000A after masking and fits Dec
		// instead.
		uint32_t mask1;				// bits where the pattern has '1'
		// Entered by hand for a row, unlike the masks. tableIsConsistent does not compare it with
		// the pattern, so a new row needs its bits chosen with care.
		uint32_t flags;
	};

	namespace opcodeTableDetail
	{
		// Collects the positions of character c as opcode bits. It is called for '0' and '1' only,
		// so letters and '?' alike become bits that neither mask covers.
		constexpr uint32_t patternMask(const char* p, char c)
		{
			uint32_t m = 0;
			// Index 0 is the leftmost character and the highest bit, hence 23 - i. The loop does
			// not look for the terminator: while the table is evaluated at compile time, a pattern
			// of 22 characters or fewer is read past its end, which stops the build.
			for (int i = 0; i < 24; ++i)
				if (p[i] == c)
					m |= 1u << (23 - i);
			// For Abs, the low byte 0010d110 gives 0x26 for '1' and 0xD1 for '0'. The sixteen '?'
			// above it add nothing, so the move bits have no influence on the match.
			return m;
		}

		// kind and flags are both plain uint32_t, so exchanging them compiles without an error:
		// ExtWordEa and OpFlagBranch, for instance, are both 0x1. The second-word kind comes
		// first, the flags last.
		constexpr OpcodeEntry row(Instruction inst, const char* pattern, const char* syntax, uint32_t kind, uint32_t flags)
		{
			// The initialiser is positional and must follow the member order of OpcodeEntry; the
			// two masks have the same type, so a swap would go unnoticed by the compiler.
			return OpcodeEntry{ inst, pattern, syntax, kind, patternMask(pattern, '0'), patternMask(pattern, '1'), flags };
		}
	}

	// inline gives the program one table although several files may include the header, and
	// constexpr lets static_assert and the field table in opcode_fields.h read it at compile time.
	// The lambda is called on the spot; it provides a scope for the using declaration that
	// shortens row.
	inline constexpr std::array<OpcodeEntry, InstructionCount> g_opcodes = []() constexpr
	{
		using opcodeTableDetail::row;
		// A new instruction must go in at the same place here and in the Instruction enum. A
		// surplus row does not compile, and a missing one leaves the last entry with instruction 0
		// and a null pattern, which tableIsConsistent rejects. Nop, ResolveCache and Parallel have
		// the same all-zero pattern, so opcode 0 fits all three rows.
		return std::array<OpcodeEntry, InstructionCount>{{
			row(Abs, "????????????????0010d110", "ABS D", 0, OpFlagWritesCcr),
			row(Adc, "????????????????001Jd001", "ADC S,D", 0, OpFlagWritesCcr),
			row(Add_SD, "????????????????0JJJd000", "ADD S,D", 0, OpFlagWritesCcr),
			row(Add_xx, "0000000101iiiiii10ood000", "ADD #xx,D", 0, OpFlagWritesCcr),
			row(Add_xxxx, "0000000101ooooo011ood000", "ADD #xxxx,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Addl, "????????????????0001d010", "ADDL S,D", 0, OpFlagWritesCcr),
			row(Addr, "????????????????0000d010", "ADDR S,D", 0, OpFlagWritesCcr),
			row(And_SD, "????????????????01JJd110", "AND S,D", 0, OpFlagWritesCcr),
			row(And_xx, "0000000101iiiiii10ood110", "AND #xx,D", 0, OpFlagWritesCcr),
			row(And_xxxx, "0000000101ooooo011ood110", "AND #xxxx,D", ExtWordImmediate, 0),
			row(Andi, "00000000iiiiiiii101110EE", "AND(I) #xx,D", 0, OpFlagWritesCcr),
			row(Asl_D, "????????????????0011d010", "ASL D", 0, OpFlagWritesCcr),
			row(Asl_ii, "0000110000011101SiiiiiiD", "ASL #ii,S2,D", 0, OpFlagWritesCcr),
			row(Asl_S1S2D, "0000110000011110010SsssD", "ASL S1,S2,D", 0, OpFlagWritesCcr),
			row(Asr_D, "????????????????0010d010", "ASR D", 0, OpFlagWritesCcr),
			row(Asr_ii, "0000110000011100SiiiiiiD", "ASR #ii,S2,D", 0, OpFlagWritesCcr),
			row(Asr_S1S2D, "0000110000011110011SsssD", "ASR S1,S2,D", 0, OpFlagWritesCcr),
			row(Bcc_xxxx, "00001101000100000100CCCC", "Bcc xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Bcc_xxx, "00000101CCCC01aaaa0aaaaa", "Bcc xxx", 0, OpFlagBranch | OpFlagCondition),
			row(Bcc_Rn, "0000110100011RRR0100CCCC", "Bcc Rn", 0, OpFlagBranch | OpFlagCondition),
			row(Bchg_ea, "0000101101MMMRRR0S0bbbbb", "BCHG #n,[X or Y]:ea", ExtWordEa, OpFlagWritesCcr),
			row(Bchg_aa, "0000101100aaaaaa0S0bbbbb", "BCHG #n,[X or Y]:aa", 0, OpFlagWritesCcr),
			row(Bchg_pp, "0000101110pppppp0S0bbbbb", "BCHG #n,[X or Y]:pp", 0, OpFlagWritesCcr),
			row(Bchg_qq, "0000000101qqqqqq0S0bbbbb", "BCHG #n,[X or Y]:qq", 0, OpFlagWritesCcr),
			row(Bchg_D, "0000101111DDDDDD010bbbbb", "BCHG #n,D", 0, OpFlagWritesCcr),
			row(Bclr_ea, "0000101001MMMRRR0S0bbbbb", "BCLR #n,[X or Y]:ea", ExtWordEa, OpFlagWritesCcr),
			row(Bclr_aa, "0000101000aaaaaa0S0bbbbb", "BCLR #n,[X or Y]:aa", 0, OpFlagWritesCcr),
			row(Bclr_pp, "0000101010pppppp0S0bbbbb", "BCLR #n,[X or Y]:pp", 0, OpFlagWritesCcr),
			row(Bclr_qq, "0000000100qqqqqq0S0bbbbb", "BCLR #n,[X or Y]:qq", 0, OpFlagWritesCcr),
			row(Bclr_D, "0000101011DDDDDD010bbbbb", "BCLR #n,D", 0, OpFlagWritesCcr),
			row(Bra_xxxx, "000011010001000011000000", "BRA xxxx", ExtWordRelative, OpFlagBranch),
			row(Bra_xxx, "00000101000011aaaa0aaaaa", "BRA xxx", 0, OpFlagBranch),
			row(Bra_Rn, "0000110100011RRR11000000", "BRA Rn", 0, OpFlagBranch),
			row(Brclr_ea, "0000110010MMMRRR0S0bbbbb", "BRCLR #n,[X or Y]:ea,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brclr_aa, "0000110010aaaaaa1S0bbbbb", "BRCLR #n,[X or Y]:aa,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brclr_pp, "0000110011pppppp0S0bbbbb", "BRCLR #n,[X or Y]:pp,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brclr_qq, "0000010010qqqqqq0S0bbbbb", "BRCLR #n,[X or Y]:qq,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brclr_S, "0000110011DDDDDD100bbbbb", "BRCLR #n,S,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(BRKcc, "00000000000000100001CCCC", "BRKcc", 0, 0),
			row(Brset_ea, "0000110010MMMRRR0S1bbbbb", "BRSET #n,[X or Y]:ea,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brset_aa, "0000110010aaaaaa1S1bbbbb", "BRSET #n,[X or Y]:aa,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brset_pp, "0000110011pppppp0S1bbbbb", "BRSET #n,[X or Y]:pp,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brset_qq, "0000010010qqqqqq0S1bbbbb", "BRSET #n,[X or Y]:qq,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Brset_S, "0000110011DDDDDD101bbbbb", "BRSET #n,S,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition),
			row(Bscc_xxxx, "00001101000100000000CCCC", "BScc xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bscc_xxx, "00000101CCCC00aaaa0aaaaa", "BScc xxx", 0, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bscc_Rn, "0000110100011RRR0000CCCC", "BScc Rn", 0, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsclr_ea, "0000110110MMMRRR0S0bbbbb", "BSCLR #n,[X or Y]:ea,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsclr_aa, "0000110110aaaaaa1S0bbbbb", "BSCLR #n,[X or Y]:aa,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsclr_pp, "0000110111pppppp0S0bbbbb", "BSCLR #n,[X or Y]:pp,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsclr_qq, "0000010010qqqqqq1S0bbbbb", "BSCLR #n,[X or Y]:qq,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsclr_S, "0000110111DDDDDD100bbbbb", "BSCLR #n,S,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bset_ea, "0000101001MMMRRR0S1bbbbb", "BSET #n,[X or Y]:ea", ExtWordEa, OpFlagWritesCcr),
			row(Bset_aa, "0000101000aaaaaa0S1bbbbb", "BSET #n,[X or Y]:aa", 0, OpFlagWritesCcr),
			row(Bset_pp, "0000101010pppppp0S1bbbbb", "BSET #n,[X or Y]:pp", 0, OpFlagWritesCcr),
			row(Bset_qq, "0000000100qqqqqq0S1bbbbb", "BSET #n,[X or Y]:qq", 0, OpFlagWritesCcr),
			row(Bset_D, "0000101011DDDDDD011bbbbb", "BSET #n,D", 0, OpFlagWritesCcr),
			row(Bsr_xxxx, "000011010001000010000000", "BSR xxxx", ExtWordRelative, OpFlagBranch | OpFlagPush),
			row(Bsr_xxx, "00000101000010aaaa0aaaaa", "BSR xxx", 0, OpFlagBranch | OpFlagPush),
			row(Bsr_Rn, "0000110100011RRR10000000", "BSR Rn", 0, OpFlagBranch | OpFlagPush),
			row(Bsset_ea, "0000110110MMMRRR0S1bbbbb", "BSSET #n,[X or Y]:ea,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsset_aa, "0000110110aaaaaa1S1bbbbb", "BSSET #n,[X or Y]:aa,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsset_pp, "0000110111pppppp0S1bbbbb", "BSSET #n,[X or Y]:pp,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsset_qq, "0000010010qqqqqq1S1bbbbb", "BSSET #n,[X or Y]:qq,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Bsset_S, "0000110111DDDDDD101bbbbb", "BSSET #n,S,xxxx", ExtWordRelative, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Btst_ea, "0000101101MMMRRR0S1bbbbb", "BTST #n,[X or Y]:ea", ExtWordEa, 0),
			row(Btst_aa, "0000101100aaaaaa0S1bbbbb", "BTST #n,[X or Y]:aa", 0, 0),
			row(Btst_pp, "0000101110pppppp0S1bbbbb", "BTST #n,[X or Y]:pp", 0, 0),
			row(Btst_qq, "0000000101qqqqqq0S1bbbbb", "BTST #n,[X or Y]:qq", 0, 0),
			row(Btst_D, "0000101111DDDDDD011bbbbb", "BTST #n,D", 0, 0),
			row(Clb, "0000110000011110000000SD", "CLB S,D", 0, OpFlagWritesCcr),
			row(Clr, "????????????????0001d011", "CLR D", 0, OpFlagWritesCcr),
			row(Cmp_S1S2, "????????????????0JJJd101", "CMP S1, S2", 0, OpFlagWritesCcr),
			row(Cmp_xxS2, "0000000101iiiiii10ood101", "CMP #xx, S2", 0, OpFlagWritesCcr),
			row(Cmp_xxxxS2, "0000000101ooooo011ood101", "CMP #xxxx,S2", ExtWordImmediate, OpFlagWritesCcr),
			row(Cmpm_S1S2, "????????????????0JJJd111", "CMPM S1, S2", 0, OpFlagWritesCcr),
			row(Cmpu_S1S2, "00001100000111111111gggd", "CMPU S1, S2", 0, OpFlagWritesCcr),
			row(Debug, "000000000000001000000000", "DEBUG", 0, 0),
			row(Debugcc, "00000000000000110000CCCC", "DEBUGcc", 0, 0),
			row(Dec, "00000000000000000000101d", "DEC D", 0, OpFlagWritesCcr),
			row(Div, "0000000110oooooo01JJdooo", "DIV S,D", 0, OpFlagWritesCcr),
			row(Dmac, "000000010010010s1SdkQQQQ", "DMAC (+/-)S1,S2,D", 0, OpFlagWritesCcr),
			row(Do_ea, "0000011001MMMRRR0S000000", "DO [X or Y]:ea, expr", ExtWordAbsolute, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Do_aa, "0000011000aaaaaa0S000000", "DO [X or Y]:aa, expr", ExtWordAbsolute, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Do_xxx, "00000110iiiiiiii1000hhhh", "DO #xxx, expr", ExtWordAbsolute, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Do_S, "0000011011DDDDDD00000000", "DO S, expr", ExtWordAbsolute, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(DoForever, "000000000000001000000011", "DO FOREVER", ExtWordAbsolute, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Dor_ea, "0000011001MMMRRR0S010000", "DOR [X or Y]:ea,label", ExtWordRelative, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Dor_aa, "0000011000aaaaaa0S010000", "DOR [X or Y]:aa,label", ExtWordRelative, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Dor_xxx, "00000110iiiiiiii1001hhhh", "DOR #xxx, label", ExtWordRelative, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Dor_S, "0000011011DDDDDD00010000", "DOR S, label", ExtWordRelative, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(DorForever, "000000000000001000000010", "DOR FOREVER", ExtWordRelative, OpFlagLoop | OpFlagPush | OpFlagDoLoop),
			row(Enddo, "00000000000000001o0o1100", "ENDDO", 0, 0),
			row(Eor_SD, "????????????????01JJd011", "EOR S,D", 0, OpFlagWritesCcr),
			row(Eor_xx, "0000000101iiiiii10ood011", "EOR #xx,D", 0, OpFlagWritesCcr),
			row(Eor_xxxx, "0000000101ooooo011ood011", "EOR #xxxx,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Extract_S1S2, "0000110000011010000sSSSD", "EXTRACT S1,S2,D", 0, OpFlagWritesCcr),
			row(Extract_CoS2, "0000110000011000000s000D", "EXTRACT #CO,S2,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Extractu_S1S2, "0000110000011010100sSSSD", "EXTRACTU S1,S2,D", 0, OpFlagWritesCcr),
			row(Extractu_CoS2, "0000110000011000100s000D", "EXTRACTU #CO,S2,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Ifcc, "001000000010CCCC????????", "IFcc", 0, OpFlagCondition | OpFlagWritesCcr),
			row(Ifcc_U, "001000000011CCCC????????", "IFcc.U", 0, OpFlagCondition | OpFlagWritesCcr),
			row(Illegal, "000000000000000000000101", "ILLEGAL", 0, 0),
			row(Inc, "00000000000000000000100d", "INC D", 0, OpFlagWritesCcr),
			row(Insert_S1S2, "00001100000110110qqqSSSD", "INSERT S1,S2,D", 0, OpFlagWritesCcr),
			row(Insert_CoS2, "00001100000110010qqq000D", "INSERT #CO,S2,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Jcc_xxx, "00001110CCCCaaaaaaaaaaaa", "Jcc xxx", 0, OpFlagBranch | OpFlagCondition),
			row(Jcc_ea, "0000101011MMMRRR1010CCCC", "Jcc ea", ExtWordEa, OpFlagBranch | OpFlagCondition),
			row(Jclr_ea, "0000101001MMMRRR1S0bbbbb", "JCLR #n,[X or Y]:ea,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jclr_aa, "0000101000aaaaaa1S0bbbbb", "JCLR #n,[X or Y]:aa,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jclr_pp, "0000101010pppppp1S0bbbbb", "JCLR #n,[X or Y]:pp,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jclr_qq, "0000000110qqqqqq1S0bbbbb", "JCLR #n,[X or Y]:qq,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jclr_S, "0000101011DDDDDD000bbbbb", "JCLR #n,S,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jmp_ea, "0000101011MMMRRR10000000", "JMP ea", ExtWordEa, OpFlagBranch),
			row(Jmp_xxx, "000011000000aaaaaaaaaaaa", "JMP xxx", 0, OpFlagBranch),
			row(Jscc_xxx, "00001111CCCCaaaaaaaaaaaa", "JScc xxx", 0, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jscc_ea, "0000101111MMMRRR1010CCCC", "JScc ea", ExtWordEa, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsclr_ea, "0000101101MMMRRR1S0bbbbb", "JSCLR #n,[X or Y]:ea,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsclr_aa, "0000101100aaaaaa1S0bbbbb", "JSCLR #n,[X or Y]:aa,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsclr_pp, "0000101110pppppp1S0bbbbb", "JSCLR #n,[X or Y]:pp,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsclr_qq, "0000000111qqqqqq1S0bbbbb", "JSCLR #n,[X or Y]:qq,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsclr_S, "0000101111DDDDDD000bbbbb", "JSCLR #n,S,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jset_ea, "0000101001MMMRRR1S1bbbbb", "JSET #n,[X or Y]:ea,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jset_aa, "0000101000aaaaaa1S1bbbbb", "JSET #n,[X or Y]:aa,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jset_pp, "0000101010pppppp1S1bbbbb", "JSET #n,[X or Y]:pp,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jset_qq, "0000000110qqqqqq1S1bbbbb", "JSET #n,[X or Y]:qq,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jset_S, "0000101011DDDDDD001bbbbb", "JSET #n,S,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition),
			row(Jsr_ea, "0000101111MMMRRR10000000", "JSR ea", ExtWordEa, OpFlagBranch | OpFlagPush),
			row(Jsr_xxx, "000011010000aaaaaaaaaaaa", "JSR xxx", 0, OpFlagBranch | OpFlagPush),
			row(Jsset_ea, "0000101101MMMRRR1S1bbbbb", "JSSET #n,[X or Y]:ea,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsset_aa, "0000101100aaaaaa1S1bbbbb", "JSSET #n,[X or Y]:aa,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsset_pp, "0000101110pppppp1S1bbbbb", "JSSET #n,[X or Y]:pp,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsset_qq, "0000000111qqqqqq1S1bbbbb", "JSSET #n,[X or Y]:qq,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Jsset_S, "0000101111DDDDDD001bbbbb", "JSSET #n,S,xxxx", ExtWordAbsolute, OpFlagBranch | OpFlagCondition | OpFlagPush),
			row(Lra_Rn, "0000010011000RRR000ddddd", "LRA Rn,D", 0, OpFlagWritesCcr),
			row(Lra_xxxx, "0000010001oooooo010ddddd", "LRA xxxx,D", ExtWordRelative, OpFlagWritesCcr),
			row(Lsl_D, "????????????????0011D011", "LSL D", 0, OpFlagWritesCcr),
			row(Lsl_ii, "000011000001111010iiiiiD", "LSL #ii,D", 0, OpFlagWritesCcr),
			row(Lsl_SD, "00001100000111100001sssD", "LSL S,D", 0, OpFlagWritesCcr),
			row(Lsr_D, "????????????????0010D011", "LSR D", 0, OpFlagWritesCcr),
			row(Lsr_ii, "000011000001111011iiiiiD", "LSR #ii,D", 0, OpFlagWritesCcr),
			row(Lsr_SD, "00001100000111100011sssD", "LSR S,D", 0, OpFlagWritesCcr),
			row(Lua_ea, "00000100010MMRRR000ddddd", "LUA/LEA ea,D", 0, 0),
			row(Lua_Rn, "0000010000aaaRRRaaaadddd", "LUA/LEA (Rn + aa),D", 0, 0),
			row(Mac_S1S2, "????????????????1QQQdk10", "MAC (+/-)S1,S2,D / MAC (+/-)S2,S1,D", 0, OpFlagWritesCcr),
			row(Mac_Sn, "00000001000sssss11QQdk10", "MAC (+/-)S,#n,D", 0, OpFlagWritesCcr),
			row(Maci, "0000000101ooooo111qqdk10", "MACI (+/-)#xxxx,S,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Mac_su, "00000001001001101sdkQQQQ", "MACsu (+/-)S1,S2,D / MACuu (+/-)S1,S2,D", 0, OpFlagWritesCcr),
			row(Macr_S1S2, "????????????????1QQQdk11", "MACR (+/-)S1,S2,D / MACR (+/-)S2,S1,D", 0, OpFlagWritesCcr),
			row(Macr_Sn, "00000001000sssss11QQdk11", "MACR (+/-)S,#n,D", 0, OpFlagWritesCcr),
			row(Macri, "0000000101ooooo111qqdk11", "MACRI (+/-)#xxxx,S,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Max, "????????????????00011101", "MAX A, B", 0, OpFlagWritesCcr),
			row(Maxm, "????????????????00010101", "MAXM A, B", 0, OpFlagWritesCcr),
			row(Merge, "00001100000110111000SSSD", "MERGE S,D", 0, OpFlagWritesCcr),
			row(Move, "0010000000000000????????", "MOVE S,D", 0, 0),
			row(Move_xx, "001dddddiiiiiiii????????", "(...) #xx,D", 0, 0),
			row(Mover, "001000eeeeeddddd????????", "(...) S,D", 0, 0),
			row(Move_ea, "00100000010MMRRR????????", "(...) ea", 0, 0),
			row(Movex_ea, "01dd0dddW1MMMRRR????????", "(...) X:ea,D / (...) S,X:ea / (...) #xxxxxx,D", ExtWordEa | ExtWordImmediate, 0),
			row(Movex_aa, "01dd0dddW0aaaaaa????????", "(...) X:aa,D / (...) S,X:aa", 0, 0),
			row(Movex_Rnxxxx, "0000101001110RRR1WDDDDDD", "MOVE X:(Rn + xxxx),D / MOVE S,X:(Rn + xxxx)", ExtWordRelative, 0),
			row(Movex_Rnxxx, "0000001aaaaaaRRR1a0WDDDD", "MOVE X:(Rn + xxx),D / MOVE S,X:(Rn + xxx)", 0, 0),
			row(Movexr_ea, "0001ffdFW0MMMRRR????????", "(...) X:ea,D1 S2,D2 / (...) S1,X:ea S2, D2 / (...) #xxxx,D1 S2,D2", ExtWordEa | ExtWordImmediate, 0),
			row(Movexr_A, "0000100d00MMMRRR????????", "(...) A -> X:ea X0 -> A / (...) B -> X:ea X0 -> B", ExtWordEa | ExtWordImmediate, 0),
			row(Movey_ea, "01dd1dddW1MMMRRR????????", "(...) Y:ea,D / (...) S,Y:ea / (...) #xxxx,D", ExtWordEa | ExtWordImmediate, 0),
			row(Movey_aa, "01dd1dddW0aaaaaa????????", "(...) Y:aa,D / (...) S,Y:aa", 0, 0),
			row(Movey_Rnxxxx, "0000101101110RRR1WDDDDDD", "MOVE Y:(Rn + xxxx),D / MOVE D,Y:(Rn + xxxx)", ExtWordRelative, 0),
			row(Movey_Rnxxx, "0000001aaaaaaRRR1a1WDDDD", "MOVE Y:(Rn + xxx),D / MOVE D,Y:(Rn + xxx)", 0, 0),
			row(Moveyr_ea, "0001deffW1MMMRRR????????", "(...) S1,D1 Y:ea,D2 / (...) S1,D1 S2,Y:ea / (...) S1,D1 #xxxx,D2", ExtWordEa | ExtWordImmediate, 0),
			row(Moveyr_A, "0000100d10MMMRRR????????", "(...) Y0 -> A A -> Y:ea / (...) Y0 -> B B -> Y:ea", ExtWordEa | ExtWordImmediate, 0),
			row(Movel_ea, "0100L0LLW1MMMRRR????????", "(...) L:ea,D / (...) S,L:ea", ExtWordEa | ExtWordImmediate, 0),
			row(Movel_aa, "0100L0LLW0aaaaaa????????", "(...) L:aa,D / (...) S,L:aa", 0, 0),
			row(Movexy, "1wmmeeffWrrMMRRR????????", "(...) X:<eax>,D1 Y:<eay>,D2 / (...) X:<eax>,D1 S2,Y:<eay> / (...) S1,X:<eax> Y:<eay>,D2 / (...) S1,X:<eax> S2,Y:<eay>", 0, 0),
			row(Movec_ea, "00000101W1MMMRRR0S1DDDDD", "MOVE(C) [X or Y]:ea,D1 / MOVE(C) S1,[X or Y]:ea / MOVE(C) #xxxx,D1", ExtWordEa | ExtWordImmediate, 0),
			row(Movec_aa, "00000101W0aaaaaa0S1DDDDD", "MOVE(C) [X or Y]:aa,D1 / MOVE(C) S1,[X or Y]:aa", 0, 0),
			row(Movec_S1D2, "00000100W1eeeeee1o1DDDDD", "MOVE(C) S1,D2 / MOVE(C) S2,D1", 0, 0),
			row(Movec_xx, "00000101iiiiiiii101DDDDD", "MOVE(C) #xx,D1", 0, 0),
			row(Movem_ea, "00000111W1MMMRRR10dddddd", "MOVE(M) S,P:ea / MOVE(M) P:ea,D", ExtWordEa, 0),
			row(Movem_aa, "00000111W0aaaaaa00dddddd", "MOVE(M) S,P:aa / MOVE(M) P:aa,D", 0, 0),
			row(Movep_ppea, "0000100sW1MMMRRR1Spppppp", "MOVEP [X or Y]:pp,[X or Y]:ea / MOVEP [X or Y]:ea,[X or Y]:pp", ExtWordEa | ExtWordImmediate, 0),
			row(Movep_Xqqea, "00000111W1MMMRRR0Sqqqqqq", "MOVEP X:qq,[X or Y]:ea / MOVEP [X or Y]:ea,X:qq", ExtWordEa | ExtWordImmediate, 0),
			row(Movep_Yqqea, "00000111W0MMMRRR1Sqqqqqq", "MOVEP Y:qq,[X or Y]:ea / MOVEP [X or Y]:ea,Y:qq", ExtWordEa | ExtWordImmediate, 0),
			row(Movep_ppP, "0000100sW1MMMRRR01pppppp", "MOVEP P:ea,[X or Y]:pp / MOVEP [X or Y]:pp,P:ea", ExtWordEa | ExtWordImmediate, 0),
			row(Movep_qqP, "000000001WMMMRRR0Sqqqqqq", "MOVEP P:ea,[X or Y]:qq / MOVEP [X or Y]:qq,P:ea", ExtWordEa | ExtWordImmediate, 0),
			row(Movep_Spp, "0000100sW1dddddd00pppppp", "MOVEP S,[X or Y]:pp / MOVEP [X or Y]:pp,D", 0, 0),
			row(Movep_SXqq, "00000100W1dddddd1q0qqqqq", "MOVEP S,X:qq / MOVEP X:qq,D", 0, 0),
			row(Movep_SYqq, "00000100W1dddddd0q1qqqqq", "MOVEP S,Y:qq / MOVEP Y:qq,D", 0, 0),
			row(Mpy_S1S2, "????????????????1QQQdk00", "MPY (+/-)S1,S2,D / MPY (+/-)S2,S1,D", 0, OpFlagWritesCcr),
			row(Mpy_Sn, "00000001000sssss11QQdk00", "MPY (+/-)S,#n,D", 0, OpFlagWritesCcr),
			row(Mpy_su, "00000001001001111sdkQQQQ", "MPY su (+/-)S1,S2,D / MPY uu (+/-)S1,S2,D", 0, OpFlagWritesCcr),
			row(Mpyi, "0000000101ooooo111qqdk00", "MPYI (+/-)#xxxx,S,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Mpyr_S1S2, "????????????????1QQQdk01", "MPYR (+/-)S1,S2,D / MPYR (+/-)S2,S1,D", 0, OpFlagWritesCcr),
			row(Mpyr_Sn, "00000001000sssss11QQdk01", "MPYR (+/-)S,#n,D", 0, OpFlagWritesCcr),
			row(Mpyri, "0000000101ooooo111qqdk01", "MPYRI (+/-)#xxxx,S,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Neg, "????????????????0011d110", "NEG D", 0, OpFlagWritesCcr),
			row(Nop, "000000000000000000000000", "NOP", 0, 0),
			row(Norm, "0000000111011RRR0001d101", "NORM Rn,D", 0, OpFlagWritesCcr),
			row(Normf, "00001100000111100010sssD", "NORMF S,D", 0, OpFlagWritesCcr),
			row(Not, "????????????????0001d111", "NOT D", 0, OpFlagWritesCcr),
			row(Or_SD, "????????????????01JJd010", "OR S,D", 0, OpFlagWritesCcr),
			row(Or_xx, "0000000101iiiiii10ood010", "OR #xx,D", 0, OpFlagWritesCcr),
			row(Or_xxxx, "0000000101ooooo011ood010", "OR #xxxx,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Ori, "00000000iiiiiiii111110EE", "OR(I) #xx,D", 0, OpFlagWritesCcr),
			row(Pflush, "000000000000000000000011", "PFLUSH", 0, OpFlagCacheControl),
			row(Pflushun, "000000000000000000000001", "PFLUSHUN", 0, OpFlagCacheControl),
			row(Pfree, "000000000000000000000010", "PFREE", 0, OpFlagCacheControl),
			row(Plock, "0000101111MMMRRR10000001", "PLOCK ea", ExtWordEa | ExtWordImmediate, OpFlagCacheControl),
			row(Plockr, "000000000000000000001111", "PLOCKR xxxx", ExtWordRelative, OpFlagCacheControl),
			row(Punlock, "0000101011MMMRRR10000001", "PUNLOCK ea", ExtWordEa | ExtWordImmediate, OpFlagCacheControl),
			row(Punlockr, "000000000000000000001110", "PUNLOCKR xxxx", ExtWordRelative, OpFlagCacheControl),
			row(Rep_ea, "0000011001MMMRRR0S100000", "REP [X or Y]:ea", 0, OpFlagLoop | OpFlagRepDynamic),
			row(Rep_aa, "0000011000aaaaaa0S100000", "REP [X or Y]:aa", 0, OpFlagLoop | OpFlagRepDynamic),
			row(Rep_xxx, "00000110iiiiiiii1o1ohhhh", "REP #xxx", 0, OpFlagLoop | OpFlagRepImmediate),
			row(Rep_S, "0000011011dddddd00100000", "REP S", 0, OpFlagLoop | OpFlagRepDynamic),
			row(Reset, "00000000000000001o0o0100", "RESET", 0, 0),
			row(Rnd, "????????????????0001d001", "RND D", 0, OpFlagWritesCcr),
			row(Rol, "????????????????0011d111", "ROL D", 0, OpFlagWritesCcr),
			row(Ror, "????????????????0010d111", "ROR D", 0, OpFlagWritesCcr),
			row(Rti, "000000000000000000000100", "RTI", 0, OpFlagReturn | OpFlagReturnFromInterrupt),
			row(Rts, "000000000000000000001100", "RTS", 0, OpFlagReturn),
			row(Sbc, "????????????????001Jd101", "SBC S,D", 0, OpFlagWritesCcr),
			row(Stop, "00000000000000001o0o0111", "STOP", 0, 0),
			row(Sub_SD, "????????????????0JJJd100", "SUB S,D", 0, OpFlagWritesCcr),
			row(Sub_xx, "0000000101iiiiii10ood100", "SUB #xx,D", 0, OpFlagWritesCcr),
			row(Sub_xxxx, "0000000101ooooo011ood100", "SUB #xxxx,D", ExtWordImmediate, OpFlagWritesCcr),
			row(Subl, "????????????????0001d110", "SUBL S,D", 0, OpFlagWritesCcr),
			row(Subr, "????????????????0000d110", "SUBR S,D", 0, OpFlagWritesCcr),
			row(Tcc_S1D1, "00000010CCCC0ooo0JJJdooo", "Tcc S1,D1", 0, OpFlagCondition),
			row(Tcc_S1D1S2D2, "00000011CCCCottt0JJJdTTT", "Tcc S1,D1 S2,D2", 0, OpFlagCondition),
			row(Tcc_S2D2, "00000010CCCC1ttt0ooooTTT", "Tcc S2,D2", 0, OpFlagCondition),
			row(Tfr, "????????????????0JJJd001", "TFR S,D", 0, OpFlagWritesCcr),
			row(Trap, "000000000000000000000110", "TRAP", 0, 0),
			row(Trapcc, "00000000000000000001CCCC", "TRAPcc", 0, OpFlagCondition),
			row(Tst, "????????????????0000d011", "TST S", 0, OpFlagWritesCcr),
			row(Vsl, "0000101S11MMMRRR110i0000", "VSL S,i,L:ea", 0, OpFlagWritesCcr),
			row(Wait, "00000000000000001o0o0110", "WAIT", 0, 0),
			row(ResolveCache, "000000000000000000000000", "ResolveCache", 0, 0),
			row(Parallel, "000000000000000000000000", "Parallel", 0, 0),
		}};
	}();

	namespace opcodeTableDetail
	{
		// Evaluated by the static_assert below, where a false result stops the build. The result
		// does not say which row failed, so check the most recently edited rows first.
		constexpr bool tableIsConsistent()
		{
			for (std::size_t i = 0; i < g_opcodes.size(); ++i)
			{
				const OpcodeEntry& e = g_opcodes[i];
				// This test must come before the length loop: an entry left over by a missing row
				// has a null pattern, but its instruction 0 differs from its index, so the
				// function returns before the pointer is read.
				if (static_cast<std::size_t>(e.instruction) != i)
					return false;
				int len = 0;
				// Counting up to the terminator finds what patternMask passes over: a 25th
				// character would leave the masks unchanged, and after 23 characters the
				// terminator itself would be treated like a letter.
				while (e.pattern[len])
					++len;
				// One character cannot be both '0' and '1', so entries made by row() have disjoint
				// masks. In an entry filled in some other way, fitsFixedBits would treat a shared
				// bit as a required 1.
				if (len != 24 || (e.mask0 & e.mask1))
					return false;
			}
			return true;
		}
		static_assert(tableIsConsistent(), "instruction table rows must be in Instruction order with 24-character patterns");
	}

	// Looks up by position, without a search. inst must be below InstructionCount, because
	// operator[] of std::array makes no promise to check the range at run time. The reference
	// points into the static table and stays valid for the whole run.
	constexpr const OpcodeEntry& getOpcodeEntry(Instruction inst) { return g_opcodes[static_cast<std::size_t>(inst)]; }

	// The row's fixed bits fit the opcode.
	constexpr bool fitsFixedBits(const OpcodeEntry& e, uint32_t op) { return (op & (e.mask0 | e.mask1)) == e.mask1; }
}
