#include <gtest/gtest.h>

#include "dsp56k/core/opcode_table.h"

using namespace dsp56k;

TEST(OpcodeTable, InternalRows)
{
	EXPECT_EQ(getOpcodeEntry(ResolveCache).mask0, 0xFFFFFFu);
	EXPECT_EQ(getOpcodeEntry(Parallel).mask1, 0u);
	EXPECT_TRUE(fitsFixedBits(getOpcodeEntry(Nop), 0));
}
