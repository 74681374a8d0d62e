// Helpers for tests that use the assembled and compiled H8S programs.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace vq4k_test {

inline std::string h8sFixturePath(const std::string& name, const std::string& ext) {
    return std::string(VQ4K_FIXTURE_DIR) + "/h8s/" + name + ext;
}

// The address of a symbol as objdump's listing shows it ("0000000000000208 <_start>:").
inline std::optional<uint32_t> symbolFromListing(const std::string& name, const std::string& symbol) {
    std::ifstream in(h8sFixturePath(name, ".dis"));
    if (!in) return std::nullopt;
    const std::regex line("^([0-9a-fA-F]+) <" + symbol + ">:");
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_search(text, m, line)) return static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    }
    return std::nullopt;
}

}  // namespace vq4k_test
