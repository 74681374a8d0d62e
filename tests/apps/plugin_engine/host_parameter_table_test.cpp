// The host parameter table: 59 rows, unique ids, every knob input and panel key at most once,
// and the knob value conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "apps/plugin_engine/host_parameter_table.h"

using namespace hostparams;

// Goes through kTable once and puts ids, knob inputs and key positions into sets, where a failed
// insert reveals a duplicate. Totals and a few rows at fixed indexes then pin the order of the
// table, so moving or inserting a row shows up here.
TEST(HostParameterTable, RowsAndTheirPlaces) {
    std::set<std::string> ids;
    std::set<int> knobInputs, keyBits;
    int knobsSeen = 0, keysSeen = 0;
    for (const Row& r : kTable) {
        EXPECT_TRUE(ids.insert(r.id).second) << r.id;
        if (r.kind == Kind::knob) {
            ++knobsSeen;
            EXPECT_LT(r.row, 4);
            EXPECT_LT(r.column, 8);
            // Row and column are packed into one number; with columns below 8, row 3 column 7
            // gives 31.
            EXPECT_TRUE(knobInputs.insert(r.row * 8 + r.column).second) << r.id;
        } else if (r.kind == Kind::key) {
            ++keysSeen;
            EXPECT_LE(r.row, 6);
            EXPECT_TRUE(keyBits.insert(r.row * 8 + r.column).second) << r.id;
        }
    }
    EXPECT_EQ(knobsSeen, 32);
    EXPECT_EQ(keysSeen, 23);
    EXPECT_STREQ(kTable[0].id, "o1c1");
    EXPECT_STREQ(kTable[32].id, "vol");
    EXPECT_EQ(kTable[32].kind, Kind::volume);
    EXPECT_EQ(kTable[35].kind, Kind::mic2);
    EXPECT_STREQ(kTable[58].name, "Virtual Patch Destination key");
    EXPECT_EQ(kTable[47].row * 8 + kTable[47].column, 23);  // Bank/Octave Down: row 2 column 7
}

TEST(HostParameterTable, KnobValues) {
    struct Case {
        float p;
        int knob;
    };
    // Half of 1023 is 511.5 and must come out as 512. Values outside 0 to 1 are clamped, and NaN
    // gives 0.
    const Case cases[] = {{0.5f, 512},
                          {1.0f, 1023},
                          {0.0f, 0},
                          {kKnobDefault, 512},
                          {-1.0f, 0},
                          {2.0f, 1023},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(knobFromValue(c.p), c.knob) << c.p;
}
