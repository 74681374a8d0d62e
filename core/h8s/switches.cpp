/*
 * Captures a variable's text at construction and parses it on request. The fallback covers only
 * unset or empty text; text that is not a number yields 0.
 */
#include "core/h8s/switches.h"

#include <cstdlib>

namespace mcu {

EnvSwitch::EnvSwitch(const char* name) : EnvSwitch(name, std::getenv(name)) {}

EnvSwitch::EnvSwitch(const char* name, const char* value) : m_name(name) {
    if (value) {
        m_set = true;
        m_value = value;
    }
}

EnvSwitch EnvSwitch::fromValue(const char* name, const char* value) { return EnvSwitch(name, value); }

// With zeroPrefix, any leading zero counts as off, even "0x10".
bool EnvSwitch::isOff(bool zeroPrefix) const {
    if (equals("off")) return true;
    return zeroPrefix && startsWith('0');
}

uint64_t EnvSwitch::number(uint64_t fallback, int base) const {
    if (!nonEmpty()) return fallback;
    return parseSwitchNumber(m_value.c_str(), base);
}

double EnvSwitch::seconds(double fallback) const {
    if (!nonEmpty()) return fallback;
    return std::strtod(m_value.c_str(), nullptr);
}

uint64_t parseSwitchNumber(const char* text, int base) {
    if (!text) return 0;
    // strtoull accepts a minus sign, so "-1" becomes the largest 64-bit value.
    return std::strtoull(text, nullptr, base);
}

}  // namespace mcu
