/*
 * Turns the command-line tokens into a ToolCommand and words the usage and port texts.
 * parseToolCommandLine() first walks the tokens, storing values through a table of member
 * pointers, and then checks whether the options fit together; a refusal comes back as a command
 * with its error text set. No port is opened or searched for here: the port functions work on name
 * lists that the caller passes in.
 */
#include "apps/flash_tool/jobs/tool_command_line.h"

#include <algorithm>
#include <set>

namespace vq4kipl {

namespace {

// Describes an option that takes a value; field selects the ToolCommand string that receives it. A
// new option of this kind needs a row in the table, and also a place in the list of --test options
// below if it belongs to that mode.
struct ValueOption {
    const char* name;
    std::string ToolCommand::*field;
    const char* what;  // what its value is, for the refusal
};

const ValueOption kValueOptions[] = {
    {"--log", &ToolCommand::log, "a file name"},          {"--in", &ToolCommand::in, "a MIDI input's name"},
    {"--out", &ToolCommand::out, "a MIDI output's name"}, {"--sys", &ToolCommand::sys, "a file name"},
    {"--dump", &ToolCommand::dump, "a file name"},        {"--shot", &ToolCommand::shot, "a file name"},
};

// Matches whole tokens, so "--in=X" is not found and ends up refused as an unknown option. Null
// means that the token takes no value.
const ValueOption* valueOption(const std::string& token) {
    for (const ValueOption& o : kValueOptions)
        if (token == o.name) return &o;
    return nullptr;
}

// Puts names in quotes with commas between them: A and B become 'A', 'B'.
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "'" : ", '") + n + "'";
    return text;
}

// Starts from a fresh command, so values parsed before the refusal are not passed on.
ToolCommand refused(std::string why) {
    ToolCommand c;
    c.error = std::move(why);
    return c;
}

}  // namespace

ToolCommand parseToolCommandLine(const std::vector<std::string>& tokens) {
    // Help wins wherever it stands, even beside arguments that would be refused or in the place of
    // a value.
    if (std::find(tokens.begin(), tokens.end(), "--help") != tokens.end() ||
        std::find(tokens.begin(), tokens.end(), "-h") != tokens.end()) {
        ToolCommand c;
        c.mode = ToolCommand::Mode::Help;
        return c;
    }
    ToolCommand c;
    bool test = false;
    std::set<std::string> seen;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        // Values do not reach this test, because the loop steps over them, so --in and --out may
        // name the same port. rfind(x, 0) == 0 means that the token starts with x.
        if (!seen.insert(t).second && t.rfind("--", 0) == 0) return refused(t + " is given twice");
        if (t == "--test") {
            test = true;
        } else if (t == "--install") {
            c.install = true;
        } else if (const ValueOption* o = valueOption(t)) {
            // A following token that starts with two dashes counts as the next option: "--log --in
            // A" is refused with "--log needs a file name". Empty values are refused too, which
            // lets an empty field mean "not given" in the checks below.
            if (i + 1 >= tokens.size() || tokens[i + 1].empty() || tokens[i + 1].rfind("--", 0) == 0)
                return refused(t + " needs " + o->what);
            c.*(o->field) = tokens[++i];
        } else if (t.rfind("-", 0) == 0) {
            return refused("unknown option: " + t);
        } else {
            return refused("unexpected argument: " + t);
        }
    }
    const bool shot = !c.shot.empty();
    if (test && shot) return refused("--test and --shot cannot be given together");
    if (!test) {
        // Without --test these options would have no effect, so they are refused by name. The
        // order of this list decides which one is reported: "--dump a --log b" names --log.
        for (const char* name : {"--log", "--in", "--out", "--install", "--sys", "--dump"})
            if (seen.count(name)) return refused(std::string(name) + " is an option of --test");
        c.mode = shot ? ToolCommand::Mode::Shot : ToolCommand::Mode::Window;
        return c;
    }
    if (c.in.empty() || c.out.empty())
        return refused("--test needs --in <MIDI input> and --out <MIDI output> (the ports joined to the unit)");
    if (c.install && c.sys.empty()) return refused("--install needs --sys <the update file p662v107.sys>");
    // An update file without --install would go unused, so it is refused rather than ignored.
    if (!c.install && !c.sys.empty()) return refused("--sys is used only with --install");
    c.mode = ToolCommand::Mode::Test;
    return c;
}

std::string toolUsageText(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    std::string text =
        "usage: \"VQ4400 Flash Tool\"                     the window (it needs a display)\n"
        "       \"VQ4400 Flash Tool\" --test --in <MIDI in port> --out <MIDI out port> [--log <file>]\n"
        "                           [--install --sys <p662v107.sys>] [--dump <file>]\n"
        "       \"VQ4400 Flash Tool\" --shot <file.png>\n"
        "       \"VQ4400 Flash Tool\" --help\n"
        "\n"
        "Options:\n"
        "  --test            check the unit in update mode over two MIDI ports, without a window,\n"
        "                    then install and read as asked\n"
        "  --in <name>       the MIDI input joined to the unit's MIDI OUT (a name listed below)\n"
        "  --out <name>      the MIDI output joined to the unit's MIDI IN (a name listed below)\n"
        "  --log <file>      append the test's lines to this file\n"
        "  --install         install the flash-dump version built from the update file\n"
        "  --sys <file>      the maker's update file p662v107.sys, for --install\n"
        "  --dump <file>     read the whole flash (1 MB) into this file\n"
        "  --shot <file>     draw the window's content into a PNG file and quit\n"
        "  --help, -h        show this text\n"
        "\n"
        "Exit codes:\n"
        "  0 = done\n"
        "  1 = the check, the update file, the install or the read failed (the reason on standard error)\n"
        "  2 = a bad command line, no display for the window, or a file that could not be written\n"
        "  3 = the MIDI ports were not found or could not be opened\n"
        "\n"
        "MIDI ports:\n";
    for (const std::string& name : inputs) text += "  in:  " + name + "\n";
    for (const std::string& name : outputs) text += "  out: " + name + "\n";
    // Appears when both lists are empty; if just one is, its lines are simply absent.
    if (inputs.empty() && outputs.empty()) text += "  (none)\n";
    return text;
}

// Returns an empty text when both names are found. The comparison is exact, including case, and
// two missing ports are reported in one text joined by "; ".
std::string missingPortsText(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                             const std::string& in, const std::string& out) {
    std::string text;
    if (std::find(inputs.begin(), inputs.end(), in) == inputs.end()) text = "no MIDI input is named '" + in + "'";
    // The std::string around the literal is needed because the conditional yields a plain char
    // pointer, and two pointers cannot be added.
    if (std::find(outputs.begin(), outputs.end(), out) == outputs.end())
        text += (text.empty() ? "" : "; ") + std::string("no MIDI output is named '") + out + "'";
    return text;
}

std::string portListText(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    return "MIDI inputs: " + joined(inputs) + "; MIDI outputs: " + joined(outputs);
}

}  // namespace vq4kipl
