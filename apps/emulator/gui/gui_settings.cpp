// Reading and writing the window's settings file.
#include "apps/emulator/gui/gui_settings.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

#include "apps/emulator/gui/gui_log.h"
#include "core/board/file_replace.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A number read as the C library's atoi reads one: leading blanks and a sign, then the digits
// up to the first other character; no digit gives 0. `clean` tells whether the text (without
// surrounding blanks) was that number and nothing else. Values beyond the 32-bit range stop
// growing there (the callers clamp to far narrower ranges).
long long leadingInteger(std::string_view text, bool& clean) {
    std::string_view s = text;
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long v = 0;
    std::size_t digits = 0;
    for (; digits < s.size() && s[digits] >= '0' && s[digits] <= '9'; ++digits)
        if (v <= 0x7FFFFFFFll) v = v * 10 + (s[digits] - '0');
    clean = digits > 0 && trimmed(s.substr(digits)).empty();
    return negative ? -v : v;
}

// A number read as the C library's atof reads one (the longest decimal number at the start,
// after blanks; none gives 0). A "nan" reads as 0 like any other text that is no number.
float leadingNumber(std::string_view text, bool& clean) {
    const std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    clean = end != copy.c_str() && trimmed(std::string_view(end)).empty() && !std::isnan(v);
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(v);
}

// Takes one value line into the record the way the file has always been read: numbers as the
// C library reads them (text that is no number gives 0), ranges clamped where a setting has
// one. Returns a note when the value was not taken as written ("" when it was).
class LineReader {
public:
    explicit LineReader(GuiSettings& s) : m_s(s) {}

    std::string take(std::string_view key, std::string_view value) {
        if (key == "power_switch") {
            m_s.power_switch = value != "0";
            return "";
        }
        if (key == "vector_panel") {
            m_s.vector_panel = value != "0";
            return "";
        }
        if (key == "knob_follow") {
            m_s.knob_follow = value == "1";
            return "";
        }
        if (key == "in2_mic") {
            m_s.in2_mic = value == "1";
            return "";
        }
        if (key == "dac20") {
            m_s.dac20 = value == "1";
            return "";
        }
        if (key == "audio") {
            m_s.audio = value;
            return "";
        }
        if (key == "midi") {
            m_s.midi = value;
            return "";
        }
        if (key == "midi_out") {
            m_s.midi_out = value;
            return "";
        }
        if (key == "boost_db") return integerIn(value, 0, 12, m_s.boost_db);
        if (key == "volume") return level(value, m_s.volume);
        if (key == "in1_level") return level(value, m_s.in1_level);
        if (key == "in2_level") return level(value, m_s.in2_level);
        if (key == "in1_src") return source(value, m_s.in1_src);
        if (key == "in2_src") return source(value, m_s.in2_src);
        if (key == "knobs") return knobs(value);
        if (key == "audio_in") {
            // The older single-device form: left channel to input 1, right to input 2.
            if (!value.empty()) {
                m_s.in1_src = {std::string(value), 0};
                m_s.in2_src = {std::string(value), 1};
            }
            return "";
        }
        return "";  // keys of other versions are ignored
    }

private:
    static std::string readAs(std::string_view value, long long v) {
        return "'" + std::string(value) + "' read as " + std::to_string(v);
    }

    // Clamped to lo..hi.
    static std::string integerIn(std::string_view value, long long lo, long long hi, std::int32_t& out) {
        bool clean = false;
        const long long read = leadingInteger(value, clean);
        const long long v = read < lo ? lo : (read > hi ? hi : read);
        out = static_cast<std::int32_t>(v);
        return clean && v == read ? "" : readAs(value, v);
    }

    // Not clamped: the gain and the input levels clamp where they are used.
    static std::string level(std::string_view value, float& out) {
        bool clean = false;
        out = leadingNumber(value, clean);
        if (clean) return "";
        std::ostringstream note;
        note.imbue(std::locale::classic());
        note << "'" << value << "' read as " << out;
        return note.str();
    }

    // Split at the last "|"; a channel outside 0..2 is 0.
    static std::string source(std::string_view value, AudioInSource& out) {
        const std::size_t bar = value.rfind('|');
        if (bar == std::string_view::npos) {
            out = {std::string(value), 0};
            return "";
        }
        bool clean = false;
        const long long read = leadingInteger(value.substr(bar + 1), clean);
        const std::int32_t channel = read >= 0 && read <= 2 ? static_cast<std::int32_t>(read) : 0;
        out = {std::string(value.substr(0, bar)), channel};
        return clean && channel == read ? "" : "channel " + readAs(value.substr(bar + 1), channel);
    }

    // Up to 32 values separated by ","; each one is read on its own (a bad one is read as 0,
    // the others as written); knobs without a value keep theirs.
    std::string knobs(std::string_view value) {
        std::string notes;
        std::size_t i = 0;
        while (!value.empty() && i < m_s.knobs.size()) {
            const std::size_t comma = value.find(',');
            std::int32_t v = 0;
            const std::string note = integerIn(value.substr(0, comma), 0, 1023, v);
            if (!note.empty()) notes += (notes.empty() ? "knob " : ", knob ") + std::to_string(i) + " " + note;
            m_s.knobs[i++] = static_cast<std::uint16_t>(v);
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        return notes;
    }

    GuiSettings& m_s;
};

std::string withoutLineBreaks(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

GuiSettings parseGuiSettings(std::string_view text, GuiSettings base) {
    LineReader reader(base);
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.size() > kGuiSettingsMaxLine) {
            guiLogf("[THIN-GUI] %s line %d skipped (longer than %zu characters)", kGuiSettingsFile, number,
                    kGuiSettingsMaxLine);
        } else if (const std::size_t eq = line.find('='); eq == std::string_view::npos || eq == 0) {
            guiLogf("[THIN-GUI] %s line %d skipped (not a key=value line)", kGuiSettingsFile, number);
        } else if (const std::string note = reader.take(line.substr(0, eq), line.substr(eq + 1)); !note.empty()) {
            guiLogf("[THIN-GUI] %s line %d: %s %s", kGuiSettingsFile, number, std::string(line.substr(0, eq)).c_str(),
                    note.c_str());
        }
    }
    return base;
}

std::string formatGuiSettings(const GuiSettings& s) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    auto source = [](const AudioInSource& src) {
        return withoutLineBreaks(src.name) + "|" + std::to_string(src.channel);
    };
    out << "power_switch=" << (s.power_switch ? 1 : 0) << '\n';
    out << "boost_db=" << s.boost_db << '\n';
    out << "audio=" << withoutLineBreaks(s.audio) << '\n';
    out << "midi=" << withoutLineBreaks(s.midi) << '\n';
    out << "midi_out=" << withoutLineBreaks(s.midi_out) << '\n';
    out << "vector_panel=" << (s.vector_panel ? 1 : 0) << '\n';
    out << "knob_follow=" << (s.knob_follow ? 1 : 0) << '\n';
    out << "volume=" << s.volume << '\n';
    out << "in1_src=" << source(s.in1_src) << '\n';
    out << "in2_src=" << source(s.in2_src) << '\n';
    out << "in1_level=" << s.in1_level << '\n';
    out << "in2_level=" << s.in2_level << '\n';
    out << "in2_mic=" << (s.in2_mic ? 1 : 0) << '\n';
    out << "dac20=" << (s.dac20 ? 1 : 0) << '\n';
    out << "knobs=";
    for (std::size_t i = 0; i < s.knobs.size(); ++i) out << (i ? "," : "") << s.knobs[i];
    out << '\n';
    return out.str();
}

GuiSettings loadGuiSettingsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // A settings file is a few hundred bytes; read no more than a bounded beginning of it.
    constexpr std::size_t kMaxFile = 1 << 20;
    std::string text(kMaxFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFile) {
        guiLogf("[THIN-GUI] %s is larger than %zu bytes: only its beginning is read", path.c_str(), kMaxFile);
        text.resize(kMaxFile);
    }
    return parseGuiSettings(text);
}

bool saveGuiSettingsFile(const std::string& path, const GuiSettings& settings) {
    const std::string text = formatGuiSettings(settings);
    if (mcu::writeFileReplacing(path, text.data(), text.size())) return true;
    guiLogf("[THIN-GUI] %s could not be written; the previous file is kept", path.c_str());
    return false;
}

GuiSettings loadGuiSettings() { return loadGuiSettingsFile(kGuiSettingsFile); }

void saveGuiSettings(const GuiSettings& settings) { saveGuiSettingsFile(kGuiSettingsFile, settings); }
