// Reading the machine's environment switches (VQ4K_ plus a word). A switch that is not set
// and one set to the empty string are alike: neither has a value.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace machine_env {

// The switch's value, or null when it is unset or empty.
inline const char* value(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
// Set to exactly `text`.
inline bool is(const char* name, const char* text) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, text) == 0;
}
// Set, and its first character is `c`.
inline bool beginsWith(const char* name, char c) {
    const char* v = value(name);
    return v && v[0] == c;
}
// Set, not empty and not beginning with '0'.
inline bool on(const char* name) {
    const char* v = value(name);
    return v && v[0] != '0';
}

}  // namespace machine_env
