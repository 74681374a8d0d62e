#include "apps/ipl_bridge/bridge_options.h"

#include <cmath>
#include <cstdlib>

namespace ipl_bridge {

BridgeOptions parseBridgeOptions(const std::vector<std::string>& args) {
    BridgeOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--normal") {
            o.normal = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (!hasValue) {
            continue;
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
