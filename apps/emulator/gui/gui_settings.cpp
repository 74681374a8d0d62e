// Reading and writing the window's settings file.
#include "apps/emulator/gui/gui_settings.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>

#include "apps/emulator/gui/gui_log.h"
#include "core/board/file_replace.h"

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole decimal integer (surrounding blanks allowed), or nothing.
std::optional<long long> parseInteger(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A whole finite decimal number (surrounding blanks allowed), or nothing.
std::optional<float> parseNumber(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Takes one value line into the record; returns why the line was refused, or "" when taken.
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
    static std::string integerIn(std::string_view value, long long lo, long long hi, std::int32_t& out) {
        const auto v = parseInteger(value);
        if (!v) return "not a whole number";
        if (*v < lo || *v > hi) return "out of range " + std::to_string(lo) + ".." + std::to_string(hi);
        out = static_cast<std::int32_t>(*v);
        return "";
    }

    static std::string level(std::string_view value, float& out) {
        const auto v = parseNumber(value);
        if (!v) return "not a number";
        if (*v < 0.0f || *v > 1.0f) return "out of range 0..1";
        out = *v;
        return "";
    }

    static std::string source(std::string_view value, AudioInSource& out) {
        const std::size_t bar = value.rfind('|');
        if (bar == std::string_view::npos) {
            out = {std::string(value), 0};
            return "";
        }
        std::int32_t channel = 0;
        const std::string why = integerIn(value.substr(bar + 1), 0, 2, channel);
        if (!why.empty()) return "channel " + why;
        out = {std::string(value.substr(0, bar)), channel};
        return "";
    }

    std::string knobs(std::string_view value) {
        std::array<std::uint16_t, 32> k = m_s.knobs;
        std::size_t i = 0;
        while (!value.empty() && i < k.size()) {
            const std::size_t comma = value.find(',');
            std::int32_t v = 0;
            const std::string why = integerIn(value.substr(0, comma), 0, 1023, v);
            if (!why.empty()) return "knob " + std::to_string(i) + " " + why;
            k[i++] = static_cast<std::uint16_t>(v);
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        m_s.knobs = k;
        return "";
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
        std::string why;
        if (line.size() > kGuiSettingsMaxLine) {
            why = "longer than " + std::to_string(kGuiSettingsMaxLine) + " characters";
        } else if (const std::size_t eq = line.find('='); eq == std::string_view::npos || eq == 0) {
            why = "not a key=value line";
        } else {
            why = reader.take(line.substr(0, eq), line.substr(eq + 1));
            if (!why.empty()) why = std::string(line.substr(0, eq)) + ": " + why;
        }
        if (!why.empty()) guiLogf("[THIN-GUI] %s line %d skipped (%s)", kGuiSettingsFile, number, why.c_str());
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
