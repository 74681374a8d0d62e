// The test host's checks: each is a named function run in a process of its own (one ctest test
// per check). A check reports what it saw on the standard output and returns its outcome.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vst3host {

enum class Outcome { pass, fail, skip };

struct Options {
    std::string bundle;    // the VST3 bundle (folder ending in .vst3)
    bool display = false;  // an X display is open (the editor checks need one)
};

struct Check {
    std::string name;
    std::string about;
    std::function<Outcome(const Options&)> run;
};

// Every check, in the order --list prints them.
std::vector<Check>& checks();

struct Register {
    Register(std::string name, std::string about, std::function<Outcome(const Options&)> run);
};

// A failed expectation: prints it and makes the check fail.
#define HOST_EXPECT(cond, ...)                                            \
    do {                                                                  \
        if (!(cond)) {                                                    \
            std::printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            std::printf(__VA_ARGS__);                                     \
            std::printf("\n");                                            \
            return ::vst3host::Outcome::fail;                             \
        }                                                                 \
    } while (0)

}  // namespace vst3host
