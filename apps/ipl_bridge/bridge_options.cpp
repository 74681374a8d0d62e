#include "apps/ipl_bridge/bridge_options.h"

#include <cmath>
#include <cstdlib>

namespace ipl_bridge {

BridgeOptions parseBridgeOptions(const std::vector<std::string>& args) {
    BridgeOptions o;
    const auto refuse = [&o](const std::string& why) {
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
            o.secs = std::atof(args[++i].c_str());
        }
    }
    return o;
}

unsigned long long runLengthOf(double secs) {
    const double passes = secs * 1000.0;
    if (!(passes > 0)) return 0;
    if (passes >= 1.8e19) return ~0ull;
    return static_cast<unsigned long long>(passes);
}

}  // namespace ipl_bridge
