// Diagnostic switches: environment variables named VQ4K_ plus a word, read once per process.
//
// An EnvSwitch takes its value from the environment when it is constructed and never again.
// A switch read at program start is a namespace-scope object (constructed at static
// initialisation, before any machine exists); a switch read at first use is a
// function-local static inside its getter. Changing the environment later has no effect.
//
// Value tests follow one convention: "set" means present (even empty); "non-empty" means a
// string of at least one character; a switch that can be turned off is off when it is
// exactly "off" or, where its table says so, when it starts with '0' or is exactly "0".
// Numbers parse as unsigned with automatic base (0x hexadecimal, leading 0 octal, else
// decimal), stopping at the first character that does not fit, unless a base is given.
#pragma once

#include <cstdint>
#include <string>

namespace mcu {

class EnvSwitch {
public:
    explicit EnvSwitch(const char* name);
    // Builds a switch from a given value (nullptr = unset); used where a caller has the text.
    static EnvSwitch fromValue(const char* name, const char* value);

    const char* name() const { return m_name; }
    bool isSet() const { return m_set; }
    bool nonEmpty() const { return m_set && !m_value.empty(); }
    const std::string& value() const { return m_value; }
    bool equals(const char* text) const { return m_set && m_value == text; }
    bool startsWith(char c) const { return nonEmpty() && m_value[0] == c; }

    // Off when exactly "off", or (zeroPrefix) when the first character is '0'.
    bool isOff(bool zeroPrefix) const;
    // Off when exactly "off" or exactly "0".
    bool isOffExact() const { return equals("off") || equals("0"); }
    // Non-empty and not starting with '0'.
    bool onUnlessZeroPrefix() const { return nonEmpty() && m_value[0] != '0'; }
    // Set and not "0" (the census and watch switches).
    bool setAndNotZero() const { return m_set && m_value != "0"; }

    // Unsigned number in the given base (0 = automatic); fallback when unset or empty.
    uint64_t number(uint64_t fallback, int base = 0) const;
    // Seconds as a floating-point value; fallback when unset or empty.
    double seconds(double fallback) const;

private:
    EnvSwitch(const char* name, const char* value);

    const char* m_name;
    bool m_set = false;
    std::string m_value;
};

// Parses an unsigned number the way switches do (automatic base when base is 0).
uint64_t parseSwitchNumber(const char* text, int base);

}  // namespace mcu
