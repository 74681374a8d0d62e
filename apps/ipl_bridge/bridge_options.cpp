/*
 * Reads the arguments in one left-to-right scan into a BridgeOptions, and turns its seconds into
 * the pass count that bounds the bridge's loop. A bad argument is noted in error and the scan goes
 * on, so a later --help is still seen.
 */
#include "apps/ipl_bridge/bridge_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ipl_bridge {

namespace {

// A decimal number of seconds, 0 or more, and nothing after it ("abc", "-5", "5s", "nan" and
// "inf" are not).
bool readSeconds(const std::string& text, double& secs) {
    // strtod skips leading white space, so " 5" has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // ERANGE refuses numbers beyond double's range, such as "1e999". secs changes only on success,
    // so a refused value leaves the default.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) || v < 0) return false;
    secs = v;
    return true;
}

}  // namespace

BridgeOptions parseBridgeOptions(const std::vector<std::string>& args) {
    BridgeOptions o;
    const auto refuse = [&o](const std::string& why) {
        // Later complaints are dropped, so the user sees the leftmost mistake.
        if (o.error.empty()) o.error = why;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "--image" || a == "--in" || a == "--out" || a == "--secs";
        if (a == "--normal") {
            o.normal = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (!takesValue) {
            refuse("unknown argument '" + a + "'");
        } else if (i + 1 >= args.size()) {
            refuse("option " + a + " needs a value");
        } else if (a == "--image") {
            o.image = args[++i];
        } else if (a == "--in") {
            o.input = args[++i];
        } else if (a == "--out") {
            o.output = args[++i];
        } else if (a == "--secs") {
            const std::string& value = args[++i];
            if (!readSeconds(value, o.secs)) refuse("--secs needs a number of seconds, 0 or more, not '" + value + "'");
        }
    }
    return o;
}

unsigned long long runLengthOf(double secs) {
    const double passes = secs * 1000.0;
    // Written as a negation because every comparison with NaN is false.
    if (!(passes > 0)) return 0;
    // Converting a double of 2^64 (about 1.84e19) or more is undefined, so huge times saturate.
    // Below that, fractions are cut: 2.5 s gives 2500 passes, 0.0005 s gives none.
    if (passes >= 1.8e19) return ~0ull;
    return static_cast<unsigned long long>(passes);
}

}  // namespace ipl_bridge
