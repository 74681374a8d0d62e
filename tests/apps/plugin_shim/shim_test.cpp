// The shim's engine choice and engine loading, against stand-in engines in bundles laid out
// as the real one: which module each component and controller lands in (read from the objects
// themselves), copies as new modules in the process's memory map, the failure cases, and the
// unloading at ExitDll in reverse order with the environment the engines saw.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "support/engine_modules.h"
#include "support/temp_dir.h"
#include "tests/apps/plugin_shim/fake_engine_probe.h"

using namespace Steinberg;

namespace {

std::string bundle(const char* variant) { return std::string(VQ4K_FAKE_BUNDLES) + "/" + variant + "/VQ4400R.vst3"; }

// Counts the package's own engine together with its private copies: 1 means the primary alone, 2
// the primary and one copy, 0 that no engine is loaded.
size_t engineMappings(const std::string& bundlePath) {
    return vq4k_test::engineModuleMappings(bundlePath + "/Contents/Resources/VQ4400R_engine.so").size();
}

int openCopies() { return vq4k_test::openEngineCopies(); }

// A plain handle that can be copied without touching the reference count. The one reference behind
// it is given up either by Shim::destroy or by Shim's destructor. After destroy, module() returns
// null, so a test that needs the address later has to save it first.
struct Made {
    IFakeProbe* object = nullptr;
    const void* module() const { return object ? object->module() : nullptr; }
};

// Loads one shim variant as a host would and keeps track of every object made through it, so a
// test may end early, even on a failed assertion, and still be taken down in the right order.
class Shim {
public:
    explicit Shim(const char* variant) : path(bundle(variant)) {
        // RTLD_LOCAL keeps the shim's symbols out of the global scope, which matters because shim
        // and engine export the same names, such as GetPluginFactory. RTLD_NOW makes an unresolved
        // symbol fail here and not at a later call.
        handle = ::dlopen((path + "/Contents/x86_64-linux/VQ4400R.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << ::dlerror();
        if (!handle) return;
        exitDll = reinterpret_cast<bool (*)()>(::dlsym(handle, "ExitDll"));
        auto* get = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(handle, "GetPluginFactory"));
        factory = get ? get() : nullptr;
    }
    ~Shim() {
        // The order is fixed: objects first, because their code lies in the engines; then ExitDll,
        // which unloads those engines; then the shim itself. Entries already cleared by destroy
        // are skipped.
        for (Made& m : alive)
            if (m.object) m.object->release();
        if (exitDll) exitDll();
        if (handle) ::dlclose(handle);
    }

    // Creates an object by category and returns it with exactly one reference. Creation gives the
    // first, the query for IFakeProbe a second, and releasing the FUnknown pointer brings the
    // count back to one. An empty Made means that the class was not found or could not be created.
    Made make(bool component) {
        TUID cid{};
        if (!classId(component ? "Audio Module Class" : "Component Controller Class", cid)) return {};
        Made m;
        void* obj = nullptr;
        if (factory->createInstance(cid, FUnknown::iid, &obj) != kResultOk || !obj) return {};
        auto* unknown = static_cast<FUnknown*>(obj);
        void* probe = nullptr;
        EXPECT_EQ(unknown->queryInterface(IFakeProbe::iid, &probe), kResultOk);
        unknown->release();
        m.object = static_cast<IFakeProbe*>(probe);
        alive.push_back(m);
        return m;
    }
    void destroy(Made& m) {
        // The entry in alive is cleared before the release, otherwise the destructor would release
        // the same object a second time. The Made passed in must still hold an object.
        for (Made& a : alive)
            if (a.object == m.object) a.object = nullptr;
        m.object->release();
        m.object = nullptr;
    }

    // An array parameter is really a pointer, so the memcpy writes into the caller's buffer. For
    // the same reason the size is taken from the type TUID: sizeof(cid) would be the size of a
    // pointer.
    bool classId(const char* category, TUID cid) {
        for (int32 i = 0; i < factory->countClasses(); ++i) {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, category) == 0) {
                std::memcpy(cid, info.cid, sizeof(TUID));
                return true;
            }
        }
        return false;
    }

    std::string path;
    void* handle = nullptr;
    bool (*exitDll)() = nullptr;
    IPluginFactory* factory = nullptr;
    std::vector<Made> alive;
};

}  // namespace

TEST(ShimEngines, OneInstanceStaysInThePackagesEngine) {
    Shim s("normal");
    ASSERT_NE(s.factory, nullptr);
    Made c = s.make(true), k = s.make(false);
    ASSERT_TRUE(c.object && k.object);
    EXPECT_EQ(c.module(), k.module());
    EXPECT_EQ(engineMappings(s.path), 1u);
    EXPECT_EQ(openCopies(), 0);
}

// The primary engine is busy with the first component, so the second needs another module. The
// controller carries no link to its component when it is created; the shim pairs it with the
// component still waiting for one.
TEST(ShimEngines, ASecondInstanceGetsAPrivateCopyAndItsControllerFollows) {
    Shim s("normal");
    Made c1 = s.make(true), k1 = s.make(false);
    Made c2 = s.make(true), k2 = s.make(false);
    EXPECT_EQ(c1.module(), k1.module());
    EXPECT_EQ(c2.module(), k2.module());
    EXPECT_NE(c1.module(), c2.module());
    EXPECT_EQ(engineMappings(s.path), 2u);
    EXPECT_EQ(openCopies(), 1);
}

// The names the loader holds for the modules of engine copies (what a debugger reads).
static std::vector<std::string> loadedCopyNames() {
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // The loader may report a null name, from which a std::string must not be built.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (name.rfind("/proc/", 0) == 0) static_cast<std::vector<std::string>*>(out)->push_back(name);
            // Zero tells dl_iterate_phdr to go on; any other value would end the walk at the first
            // module.
            return 0;
        },
        &names);
    return names;
}

// A debugger opens each module's name in its own process: the name of a copy is the process's
// own descriptor path, which another process (here cmp) opens as the same engine file.
TEST(ShimEngines, ACopysNameOpensTheCopyInAnotherProcess) {
    Shim s("normal");
    Made c1 = s.make(true), k1 = s.make(false);
    Made c2 = s.make(true), k2 = s.make(false);
    ASSERT_TRUE(k1.object && k2.object);
    ASSERT_NE(c1.module(), c2.module());
    const std::vector<std::string> names = loadedCopyNames();
    ASSERT_EQ(names.size(), 1u);
    // The process number has to be in the path: under /proc/self the child would look at its own
    // descriptors and not at ours.
    const std::string prefix = "/proc/" + std::to_string(::getpid()) + "/fd/";
    EXPECT_EQ(names[0].rfind(prefix, 0), 0u) << names[0];
    const std::string engine = s.path + "/Contents/Resources/VQ4400R_engine.so";
    pid_t child = 0;
    // With -s, cmp prints nothing and answers through its exit status, where 0 means that both
    // files hold the same bytes.
    const char* argv[] = {"cmp", "-s", names[0].c_str(), engine.c_str(), nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "cmp", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << names[0] << " does not name the engine's bytes in another process";
}

// The mirror image of the usual order: a controller made first settles the engine, and the next
// component joins it there. Both pairs are made this way, so the second controller must also not
// fall into the first pair's engine.
TEST(ShimEngines, ControllerFirstStillPairs) {
    Shim s("normal");
    Made k1 = s.make(false), c1 = s.make(true);
    Made k2 = s.make(false), c2 = s.make(true);
    EXPECT_EQ(c1.module(), k1.module());
    EXPECT_EQ(c2.module(), k2.module());
    EXPECT_NE(c1.module(), c2.module());
}

TEST(ShimEngines, AnInstanceAfterOneIsClosedReusesItsEngine) {
    Shim s("normal");
    Made c1 = s.make(true), k1 = s.make(false);
    Made c2 = s.make(true), k2 = s.make(false);
    EXPECT_EQ(c2.module(), k2.module());
    // Saved now because c1 is emptied by the destroy below.
    const void* first = c1.module();
    s.destroy(c1);
    s.destroy(k1);
    Made c3 = s.make(true), k3 = s.make(false);
    EXPECT_EQ(c3.module(), first);
    EXPECT_EQ(k3.module(), first);
    // Still the primary and one copy: the third instance took the freed primary, and no further
    // module was loaded.
    EXPECT_EQ(engineMappings(s.path), 2u);
}

// A live count of zero is not enough to make an engine free. Its component is gone, but the
// controller that belongs to it may still come, so the engine stays reserved.
TEST(ShimEngines, AComponentAwaitingItsControllerKeepsItsEngine) {
    Shim s("normal");
    Made c1 = s.make(true);
    const void* first = c1.module();
    s.destroy(c1);  // destroyed before its controller came
    Made c2 = s.make(true);
    EXPECT_NE(c2.module(), first);  // not taken: reserved for the awaited controller
    Made k2 = s.make(false);
    EXPECT_EQ(k2.module(), c2.module());  // the newest awaiting component's engine
}

TEST(ShimEngines, AScanComponentDoesNotKeepAnEngineForever) {
    Shim s("normal");
    // The primary is now reserved for a controller that never comes. c1 therefore goes to a copy;
    // once k1 has joined c1 the old reservation lapses, and c2 can move into the primary. Had it
    // lasted, c2 would have needed a second copy and the mappings would be 3.
    Made scan = s.make(true);  // a host reading the buses makes a component alone
    const void* primary = scan.module();
    s.destroy(scan);
    Made c1 = s.make(true), k1 = s.make(false);
    Made c2 = s.make(true), k2 = s.make(false);
    EXPECT_EQ(c1.module(), k1.module());
    EXPECT_EQ(c2.module(), k2.module());
    EXPECT_EQ(c2.module(), primary);  // free again once a newer component got its controller
    EXPECT_EQ(engineMappings(s.path), 2u);
}

TEST(ShimEngines, AnUnknownClassCountsAsAComponentAndAFailedCreationStampsNothing) {
    Shim s("normal");
    const TUID unknown = INLINE_UID(1, 2, 3, 4);
    // Starts as a non-null marker that is never dereferenced, so the null found afterwards must
    // have been written by the call.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(s.factory->createInstance(unknown, FUnknown::iid, &obj), kResultFalse);
    EXPECT_EQ(obj, nullptr);
    Made c = s.make(true), k = s.make(false);
    EXPECT_EQ(c.module(), k.module());
    EXPECT_EQ(engineMappings(s.path), 1u);  // the failed request left the primary free
}

// Without the exported count the shim cannot tell when an engine has become idle, so closing c1
// and k1 frees nothing for reuse. The three mappings are the primary, the copy for the first pair
// and the copy for the second.
TEST(ShimEngines, AnEngineWithoutTheLiveCountGetsACopyPerComponent) {
    Shim s("nolive");
    Made c1 = s.make(true), k1 = s.make(false);
    s.destroy(c1);
    s.destroy(k1);
    Made c2 = s.make(true), k2 = s.make(false);
    EXPECT_EQ(c2.module(), k2.module());
    // Two failed creations would both give null and pass the comparison above, so this makes sure
    // that a real module was compared.
    EXPECT_NE(c2.module(), nullptr);
    EXPECT_EQ(engineMappings(s.path), 3u);  // the primary serves the class list only
}

TEST(ShimEngines, WithoutALoadableEngineTheModuleHasNoClasses) {
    // In one variant there is no engine to load, in the other the engine loads but its InitDll
    // returns false. To the host both must look alike: a working factory that offers no classes.
    for (const char* variant : {"missing", "initfail"}) {
        Shim s(variant);
        ASSERT_NE(s.factory, nullptr) << variant;
        EXPECT_EQ(s.factory->countClasses(), 0) << variant;
        PFactoryInfo fi;
        EXPECT_EQ(s.factory->getFactoryInfo(&fi), kResultFalse);
        PClassInfo ci;
        EXPECT_EQ(s.factory->getClassInfo(0, &ci), kResultFalse);
        const TUID any = INLINE_UID(1, 2, 3, 4);
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(s.factory->createInstance(any, FUnknown::iid, &obj), kResultFalse);
        EXPECT_EQ(obj, nullptr);
        IPluginFactory3* f3 = nullptr;
        ASSERT_EQ(s.factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&f3)), kResultOk);
        EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
        f3->release();
        // In the "initfail" variant this also shows that the engine which refused to start was
        // unmapped again.
        EXPECT_EQ(engineMappings(s.path), 0u) << variant;
        EXPECT_EQ(openCopies(), 0) << variant;
    }
}

TEST(ShimEngines, FactoryInterfacesAndCounting) {
    Shim s("normal");
    for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        EXPECT_EQ(s.factory->queryInterface(iid->toTUID(), &obj), kResultOk);
        EXPECT_NE(obj, nullptr);
        // Gives back the reference that the query handed out.
        static_cast<FUnknown*>(obj)->release();
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(s.factory->queryInterface(IFakeProbe::iid, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    // Released down to nothing and beyond, the static factory stays usable.
    for (int i = 0; i < 5; ++i) s.factory->release();
    EXPECT_EQ(s.factory->countClasses(), 2);
}

TEST(ShimEngines, ExitDllUnloadsCopiesFirstAndLeavesNothing) {
    vq4k_test::TempDir dir;
    const std::string log = dir.file("engine.log");
    ::setenv("FAKE_ENGINE_LOG", log.c_str(), 1);
    ::unsetenv("VQ4K_PLUGIN_BINARY");
    {
        // The inner block makes the Shim's destructor run, and with it the last ExitDll, before
        // the log is read below.
        Shim s("normal");
        Made c1 = s.make(true), k1 = s.make(false);
        Made c2 = s.make(true), k2 = s.make(false);
        Made c3 = s.make(true), k3 = s.make(false);
        EXPECT_NE(c2.module(), c3.module());
        EXPECT_EQ(engineMappings(s.path), 3u);
        EXPECT_EQ(openCopies(), 2);
        // Goes through pointers so that destroy empties the handles themselves and not copies of
        // them.
        for (Made* m : {&c1, &k1, &c2, &k2, &c3, &k3}) s.destroy(*m);
        ASSERT_TRUE(s.exitDll());
        EXPECT_EQ(engineMappings(s.path), 0u);
        EXPECT_EQ(openCopies(), 0);
        // A factory call after ExitDll loads the engine again; the Shim's own ExitDll unloads it.
        EXPECT_EQ(s.factory->countClasses(), 2);
        EXPECT_EQ(engineMappings(s.path), 1u);
    }
    ::unsetenv("FAKE_ENGINE_LOG");
    std::ifstream in(log);
    std::vector<std::string> what, module, binary;
    // Each round adds one entry to all three lists, so an index stands for the same log line in
    // each of them.
    for (std::string w, m, b; in >> w >> m >> b;) what.push_back(w), module.push_back(m), binary.push_back(b);
    // Three engines start and stop, then the reload after ExitDll adds one more start and stop: 3
    // + 3 + 2 = 8 lines.
    ASSERT_EQ(what.size(), 8u);
    const std::vector<std::string> order = {"init", "init", "init", "exit", "exit", "exit", "init", "exit"};
    EXPECT_EQ(what, order);
    EXPECT_EQ(module[3], module[2]);  // the last loaded goes first
    EXPECT_EQ(module[4], module[1]);
    EXPECT_EQ(module[5], module[0]);
    char real[PATH_MAX];
    // The engines are expected to see the shim's path with symbolic links resolved, so the path
    // built here is resolved before comparing.
    ASSERT_NE(::realpath((bundle("normal") + "/Contents/x86_64-linux/VQ4400R.so").c_str(), real), nullptr);
    // The variable was unset before the shim was loaded, so an engine that started too early would
    // have logged "-" here.
    for (const std::string& b : binary) EXPECT_EQ(b, real);  // set before the first engine loaded
}
