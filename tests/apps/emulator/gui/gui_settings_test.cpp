// The window's settings file: defaults, the reading rules, values read item by item, lines
// that are skipped and logged, the exact written form, round trips and the crash-safe
// replacement.
#include <gtest/gtest.h>

#include "apps/emulator/gui/gui_settings.h"
#include "gui_test_support.h"

using gui_test::LogCapture;
using gui_test::TempDir;

namespace {

// Expected knob values: the listed positions are replaced and the others keep their defaults, as a
// short knobs line is meant to leave them.
std::array<std::uint16_t, 32> knobsWith(std::initializer_list<std::pair<int, std::uint16_t>> set) {
    auto k = GuiSettings::filledKnobs();
    for (auto [i, v] : set) k[static_cast<std::size_t>(i)] = v;
    return k;
}

}  // namespace

// A missing file is a normal first start, so it gives the defaults without a log line.
TEST(GuiSettingsFile, NoFileGivesTheDefaults) {
    TempDir dir;
    LogCapture log;
    const GuiSettings s = loadGuiSettingsFile(dir.file("thin_gui.ini"));
    EXPECT_FLOAT_EQ(s.volume, 0.7f);
    EXPECT_TRUE(s.power_switch);
    EXPECT_EQ(s.boost_db, 0);
    EXPECT_TRUE(s.vector_panel);
    EXPECT_FALSE(s.knob_follow);
    EXPECT_EQ(s.in1_src, AudioInSource{});
    EXPECT_FLOAT_EQ(s.in1_level, 1.0f);
    EXPECT_FLOAT_EQ(s.in2_level, 1.0f);
    EXPECT_EQ(s.knobs, GuiSettings::filledKnobs());
    EXPECT_TRUE(log.lines.empty());
}

// Each text is parsed over the default settings and must pass without a log line; the checks
// capture nothing, so they convert to plain function pointers.
TEST(GuiSettingsFile, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        void (*check)(const GuiSettings&);
    };
    const Case cases[] = {
        {"empty power_switch is on", "power_switch=\n", [](const GuiSettings& s) { EXPECT_TRUE(s.power_switch); }},
        {"power_switch 2 is on", "power_switch=2\n", [](const GuiSettings& s) { EXPECT_TRUE(s.power_switch); }},
        {"power_switch 0 is off", "power_switch=0\n", [](const GuiSettings& s) { EXPECT_FALSE(s.power_switch); }},
        {"empty knob_follow is off", "knob_follow=\n", [](const GuiSettings& s) { EXPECT_FALSE(s.knob_follow); }},
        {"dac20 yes is off", "dac20=yes\n", [](const GuiSettings& s) { EXPECT_FALSE(s.dac20); }},
        {"vector_panel 0", "vector_panel=0\n", [](const GuiSettings& s) { EXPECT_FALSE(s.vector_panel); }},
        {"boost 12", "boost_db=12\n", [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 12); }},
        {"later line wins", "boost_db=3\nboost_db=5\n", [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 5); }},
        {"volume with blanks", "volume= 0.25 \n", [](const GuiSettings& s) { EXPECT_FLOAT_EQ(s.volume, 0.25f); }},
        {"value keeps '=' and spaces", "audio= Speakers = Main \n",
         [](const GuiSettings& s) { EXPECT_EQ(s.audio, " Speakers = Main "); }},
        {"source with channel", "in1_src=Line In (USB)|1\n",
         [](const GuiSettings& s) {
             // The extra parentheses keep the comma inside the braces from splitting the macro's
             // arguments.
             EXPECT_EQ(s.in1_src, (AudioInSource{"Line In (USB)", 1}));
         }},
        {"split at the last bar", "in2_src=Mic|A|2\n",
         [](const GuiSettings& s) {
             // Only the last bar separates the channel, so a device name may contain bars itself.
             EXPECT_EQ(s.in2_src, (AudioInSource{"Mic|A", 2}));
         }},
        {"source without a bar", "in1_src=Line In\n",
         [](const GuiSettings& s) {
             EXPECT_EQ(s.in1_src, (AudioInSource{"Line In", 0}));
         }},
        {"older single input form", "audio_in=Card\n",
         [](const GuiSettings& s) {
             // One device of the older form feeds both inputs, its channel 0 going to the first
             // and channel 1 to the second.
             EXPECT_EQ(s.in1_src, (AudioInSource{"Card", 0}));
             EXPECT_EQ(s.in2_src, (AudioInSource{"Card", 1}));
         }},
        {"empty older form changes nothing", "in1_src=X|2\naudio_in=\n",
         [](const GuiSettings& s) {
             // The source set on the line before has to survive the empty older key.
             EXPECT_EQ(s.in1_src, (AudioInSource{"X", 2}));
         }},
        {"some knobs", "knobs=100,1023,0\n",
         [](const GuiSettings& s) {
             // Three values set knobs 0 to 2; the other 29 stay at their defaults.
             EXPECT_EQ(s.knobs, knobsWith({{0, 100}, {1, 1023}, {2, 0}}));
         }},
        {"more than 32 knobs",
         "knobs=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33\n",
         [](const GuiSettings& s) { EXPECT_EQ(s.knobs[31], 32); }},
        {"Windows line ends", "boost_db=4\r\nmidi=Port 1\r\n",
         [](const GuiSettings& s) {
             // The carriage return has to be dropped before the value is taken, or the port name
             // would end in it.
             EXPECT_EQ(s.boost_db, 4);
             EXPECT_EQ(s.midi, "Port 1");
         }},
        {"unknown keys are ignored", "colour=blue\nboost_db=2\n",
         [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.check(parseGuiSettings(c.text));
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    }
}

// Values that are not written as the setting wants them are still read, item by item, as the
// file has always been read: numbers as atoi and atof read them (text that is no number gives
// 0), clamped where the setting has a range; the rest of the line is taken as written. Each
// such line gets one log line saying what it was read as.
TEST(GuiSettingsFile, MalformedAndOutOfRangeValuesAreReadItemByItem) {
    // A null logged marks a value that is taken as it stands and must not produce a log line.
    struct Case {
        const char* name;
        std::string text;
        void (*check)(const GuiSettings&);
        const char* logged;
    };
    // The boost is clamped to 0 to 12, so 20 gives 12 and -3 gives 0, while 6dB gives 6 because
    // reading stops at the first character that is no digit. The volume has no upper limit here:
    // 1.5 stays 1.5.
    const Case cases[] = {
        {"boost above 12", "boost_db=20\n", [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 12); },
         "line 1: boost_db '20' read as 12"},
        {"boost below 0", "boost_db=-3\n", [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 0); },
         "boost_db '-3' read as 0"},
        {"boost not a number", "boost_db=loud\n", [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 0); },
         "boost_db 'loud' read as 0"},
        {"boost with a unit", "boost_db=6dB\n", [](const GuiSettings& s) { EXPECT_EQ(s.boost_db, 6); },
         "boost_db '6dB' read as 6"},
        {"volume above 1 is kept", "volume=1.5\n", [](const GuiSettings& s) { EXPECT_FLOAT_EQ(s.volume, 1.5f); },
         nullptr},
        {"volume garbage", "volume=abc\n", [](const GuiSettings& s) { EXPECT_FLOAT_EQ(s.volume, 0.0f); },
         "volume 'abc' read as 0"},
        {"level not a number", "in2_level=nan\n", [](const GuiSettings& s) { EXPECT_FLOAT_EQ(s.in2_level, 0.0f); },
         "in2_level 'nan' read as 0"},
        {"channel out of range", "in1_src=Card|7\n",
         [](const GuiSettings& s) {
             // A channel out of range falls back to 0 and is not clamped to the nearest valid one;
             // the device name is kept.
             EXPECT_EQ(s.in1_src, (AudioInSource{"Card", 0}));
         },
         "in1_src channel '7' read as 0"},
        {"knobs clamped one by one", "knobs=100,2000,-5\n",
         [](const GuiSettings& s) {
             // Knobs are clamped to 0 to 1023. Both corrections share one log line, which counts
             // knobs from 0.
             EXPECT_EQ(s.knobs, knobsWith({{0, 100}, {1, 1023}, {2, 0}}));
         },
         "knobs knob 1 '2000' read as 1023, knob 2 '-5' read as 0"},
        {"an empty knob field", "knobs=,7\n",
         [](const GuiSettings& s) {
             // An empty field still takes up its position, so the 7 belongs to knob 1.
             EXPECT_EQ(s.knobs, knobsWith({{0, 0}, {1, 7}}));
         },
         "knob 0 '' read as 0"},
        {"one bad knob among 32",
         "knobs=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,x,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32\n",
         [](const GuiSettings& s) {
             // A bad field costs only its own knob: knob 16 reads 0 and knob 17 still gets 18.
             for (int i = 0; i < 32; ++i) EXPECT_EQ(s.knobs[static_cast<size_t>(i)], i == 16 ? 0 : i + 1) << i;
         },
         "knob 16 'x' read as 0"},
        {"a knob with trailing text", "knobs=300 ,400x,500\n",
         [](const GuiSettings& s) {
             // The blank after 300 is accepted silently; only 400x is named in the log.
             EXPECT_EQ(s.knobs, knobsWith({{0, 300}, {1, 400}, {2, 500}}));
         },
         "knob 1 '400x' read as 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The base differs from the defaults so that a 0 proves the text was read: boost_db=loud
        // must give 0, not the 6 already there.
        GuiSettings base;
        base.boost_db = 6;
        base.volume = 0.5f;
        c.check(parseGuiSettings(c.text, base));
        if (!c.logged) {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
            continue;
        }
        // One line however many items were corrected, as the knobs cases need.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.contains(c.logged)) << log.lines[0];
        EXPECT_TRUE(log.contains("[THIN-GUI] thin_gui.ini line 1: ")) << log.lines[0];
    }
}

TEST(GuiSettingsFile, LinesThatAreNoSettingAreSkippedWithALogLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* logged;
    };
    const Case cases[] = {
        {"no equals sign", "\nboost_db 5\n", "line 2 skipped (not a key=value line)"},
        {"no key", "=5\n", "not a key=value line"},
        {"too long", "audio=" + std::string(2000, 'x') + "\n", "longer than 1024 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GuiSettings base;
        base.boost_db = 6;
        const GuiSettings s = parseGuiSettings(c.text, base);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.contains(c.logged)) << log.lines[0];
        // Comparing the whole structure also shows that no other setting was touched.
        EXPECT_EQ(s, base) << "the setting keeps its earlier value";
    }
}

// Pins the file's exact text, so a changed key, order or number format fails here. Only a few
// fields are set, and the rest show how defaults are written.
TEST(GuiSettingsFile, WritesTheFifteenLinesInOrder) {
    GuiSettings s;
    s.audio = "Speakers";
    s.in2_src = {"Card", 1};
    s.volume = 0.7f;
    s.knobs[31] = 7;
    const std::string text = formatGuiSettings(s);
    std::string knobs = "knobs=";
    // Knob 31 alone is changed, so the expected list is 31 times the default 512 and then 7, with
    // no comma before the first value.
    for (int i = 0; i < 32; ++i) knobs += (i ? "," : "") + std::string(i == 31 ? "7" : "512");
    // The volume has to appear as 0.7, not as the longer decimal expansion of the nearest float.
    EXPECT_EQ(text,
              "power_switch=1\nboost_db=0\naudio=Speakers\nmidi=\nmidi_out=\nvector_panel=1\nknob_follow=0\n"
              "volume=0.7\nin1_src=|0\nin2_src=Card|1\nin1_level=1\nin2_level=1\nin2_mic=0\ndac20=0\n" +
                  knobs + "\n");
}

// Each field gets a value other than its default, so a key left out by the writer or the reader
// makes the comparison fail. A new setting needs a line here for the same protection.
TEST(GuiSettingsFile, EveryKeyRoundTrips) {
    TempDir dir;
    GuiSettings s;
    // The names contain an equals sign, blanks and bars, the characters that also separate parts
    // of a line.
    s.audio = "Speakers (USB) = main";
    s.midi = "MIDI In 2";
    s.midi_out = "MIDI Out|3";
    // All six digits have to be written, since the settings are compared for equality and not
    // within a tolerance.
    s.volume = 0.123457f;
    s.power_switch = false;
    s.boost_db = 9;
    s.vector_panel = false;
    s.knob_follow = true;
    s.in1_src = {"Line In", 2};
    s.in2_src = {"Mic|A", 1};
    s.in1_level = 0.5f;
    s.in2_level = 0.0f;
    s.in2_mic = true;
    s.dac20 = true;
    // Steps of 33 run from 0 to 31 * 33 = 1023, covering both ends of the range without hitting
    // the default 512.
    for (std::size_t i = 0; i < 32; ++i) s.knobs[i] = static_cast<std::uint16_t>(i * 33);
    const std::string path = dir.file("thin_gui.ini");
    ASSERT_TRUE(saveGuiSettingsFile(path, s));
    // Set up after the save, so it collects only what the load reports.
    LogCapture log;
    const GuiSettings back = loadGuiSettingsFile(path);
    EXPECT_EQ(back, s);
    EXPECT_TRUE(log.lines.empty());
    // The temporary file must be gone once it has taken the place of the settings file.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(GuiSettingsFile, OlderInputFormIsRewrittenAsTwoSources) {
    TempDir dir;
    const std::string path = dir.file("thin_gui.ini");
    vq4k_test::writeText(path, "audio_in=Card\n");
    // The argument is evaluated first, so the old text is fully read before the save replaces the
    // file.
    ASSERT_TRUE(saveGuiSettingsFile(path, loadGuiSettingsFile(path)));
    const std::string text = vq4k_test::readText(path);
    EXPECT_NE(text.find("in1_src=Card|0\nin2_src=Card|1\n"), std::string::npos);
    EXPECT_EQ(text.find("audio_in"), std::string::npos);
}

// New settings go to a file with .tmp added to its name before the old one is touched, so a
// failure at that step leaves the old text in place. A directory of that name provokes the
// failure.
TEST(GuiSettingsFile, AFailedSaveKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("thin_gui.ini");
    vq4k_test::writeText(path, "boost_db=3\n");
    std::filesystem::create_directory(path + ".tmp");  // the temporary file cannot be made
    LogCapture log;
    GuiSettings s;
    s.boost_db = 11;
    EXPECT_FALSE(saveGuiSettingsFile(path, s));
    EXPECT_TRUE(log.contains("could not be written"));
    EXPECT_EQ(vq4k_test::readText(path), "boost_db=3\n");
}

// The save does not create the parent folder; it returns false and logs the failure.
TEST(GuiSettingsFile, SavingIntoAMissingFolderFailsCleanly) {
    TempDir dir;
    LogCapture log;
    EXPECT_FALSE(saveGuiSettingsFile(dir.file("missing/thin_gui.ini"), GuiSettings{}));
    EXPECT_TRUE(log.contains("could not be written"));
}

// The calls without a path use thin_gui.ini in the current folder, so the test moves the process
// into a temporary one to keep a real settings file out of reach.
TEST(GuiSettingsFile, CurrentFolderFileIsUsedByTheWindowCalls) {
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    GuiSettings s;
    s.midi = "Keys";
    saveGuiSettings(s);
    const GuiSettings back = loadGuiSettings();
    // Restored before the checks, because the working folder belongs to the whole process and
    // later tests would start from it.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(back.midi, "Keys");
    EXPECT_TRUE(std::filesystem::exists(dir.file("thin_gui.ini")));
}
