// The engine and shim modules as the dynamic loader sees them: readelf's dynamic symbol table
// lists exactly the plug-in entry points as defined global symbols and no GNU unique symbols
// (the loader would share those between private copies and never unload them), the modules
// are not marked as never-unloadable, and two loaded copies of the engine are separate modules
// that both leave the process's memory map again when unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

struct DynSymbols {
    std::set<std::string> definedGlobal;  // GLOBAL or WEAK, defined in the module
    std::set<std::string> unique;         // GNU unique binding
};

// "Num: Value Size Type Bind Vis Ndx Name" lines of readelf --dyn-syms -W.
DynSymbols dynamicSymbols(const std::string& module) {
    DynSymbols s;
    std::istringstream in(run(std::string(VQ4K_READELF) + " --dyn-syms -W '" + module + "'"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx) || num.back() != ':') continue;
        f >> name;
        name = name.substr(0, name.find('@'));
        if (bind == "UNIQUE") s.unique.insert(name);
        if ((bind == "GLOBAL" || bind == "WEAK") && ndx != "UND") s.definedGlobal.insert(name);
    }
    return s;
}

size_t mapsLinesNaming(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) n += line.find(path) != std::string::npos ? 1 : 0;
    return n;
}

const std::set<std::string> kEngineExports = {"GetPluginFactory", "InitDll",    "ExitDll",
                                              "ModuleEntry",      "ModuleExit", "vq4k_liveProcessors"};
const std::set<std::string> kShimExports = {"GetPluginFactory", "InitDll", "ExitDll", "ModuleEntry", "ModuleExit"};

}  // namespace

TEST(EngineExports, DynamicSymbolTableHoldsOnlyThePluginEntryPoints) {
    const DynSymbols s = dynamicSymbols(VQ4K_ENGINE_MODULE);
    EXPECT_EQ(s.definedGlobal, kEngineExports);
    EXPECT_TRUE(s.unique.empty()) << "GNU unique symbol, e.g. " << (s.unique.empty() ? "" : *s.unique.begin());
}

TEST(EngineExports, ShimExportsOnlyItsEntryPoints) {
    const std::string shim = VQ4K_SHIM_MODULE;
    if (shim.empty()) GTEST_SKIP() << "the shim is not built";
    const DynSymbols s = dynamicSymbols(shim);
    EXPECT_EQ(s.definedGlobal, kShimExports);
    EXPECT_TRUE(s.unique.empty());
}

TEST(EngineExports, ModulesMayBeUnloaded) {
    for (const std::string& module : {std::string(VQ4K_ENGINE_MODULE), std::string(VQ4K_SHIM_MODULE)}) {
        if (module.empty()) continue;
        const std::string dyn = run(std::string(VQ4K_READELF) + " -d -W '" + module + "'");
        ASSERT_NE(dyn.find("Dynamic section"), std::string::npos) << module;
        EXPECT_EQ(dyn.find("NODELETE"), std::string::npos) << module;
        EXPECT_EQ(dyn.find("TEXTREL"), std::string::npos) << module;
    }
}

TEST(EngineExports, TwoCopiesAreSeparateModulesAndBothUnload) {
    vq4k_test::TempDir dir;
    const std::string copy = dir.file("engine_copy.so");
    std::filesystem::copy_file(VQ4K_ENGINE_MODULE, copy);

    void* a = ::dlopen(VQ4K_ENGINE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(a, nullptr) << ::dlerror();
    void* b = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(b, nullptr) << ::dlerror();
    EXPECT_NE(a, b);
    auto* liveA = reinterpret_cast<int32_t (*)()>(::dlsym(a, "vq4k_liveProcessors"));
    auto* liveB = reinterpret_cast<int32_t (*)()>(::dlsym(b, "vq4k_liveProcessors"));
    ASSERT_NE(liveA, nullptr);
    ASSERT_NE(liveB, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(liveA), reinterpret_cast<void*>(liveB));
    EXPECT_EQ(liveA(), 0);
    EXPECT_EQ(liveB(), 0);
    EXPECT_GT(mapsLinesNaming(VQ4K_ENGINE_MODULE), 0u);
    EXPECT_GT(mapsLinesNaming(copy), 0u);

    EXPECT_EQ(::dlclose(b), 0);
    EXPECT_EQ(::dlclose(a), 0);
    EXPECT_EQ(mapsLinesNaming(copy), 0u);
    EXPECT_EQ(mapsLinesNaming(VQ4K_ENGINE_MODULE), 0u);
}
