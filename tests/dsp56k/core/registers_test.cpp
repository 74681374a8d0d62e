#include <gtest/gtest.h>

#include "dsp56k/core/agu.h"
#include "dsp56k/core/registers.h"

using namespace dsp56k;

namespace
{
	struct Regs : ::testing::Test
	{
		DspRegs r{};
		LazyCcr c{};
		DspRegisterFile f{r, c};
		void SetUp() override { f.resetRegisters(); }
	};
}

TEST_F(Regs, ResetValues)
{
	EXPECT_EQ(r.sr, 0xC00300u);
	EXPECT_EQ(r.sz, 0xBADBADu);
	for (int i = 0; i < 8; ++i)
	{
		EXPECT_EQ(r.m[i], 0xFFFFFFu);
		EXPECT_EQ(r.moduloMask[i], 0xFFFFFFu);
		EXPECT_EQ(r.moduloSize[i], 0u);
	}
}
