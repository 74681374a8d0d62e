#include "apps/plugin_shim/platform/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace shimplatform {

namespace {

// The executable memory-file flag of newer kernels; older ones refuse it as unknown.
constexpr unsigned kMfdExec = 0x0010U;

std::string loaderError() {
    const char* e = ::dlerror();
    return e ? e : "unknown loader error";
}

int createMemoryFile(const std::string& name) {
    const unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    int fd = static_cast<int>(::syscall(SYS_memfd_create, name.c_str(), flags | kMfdExec));
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name.c_str(), flags);
    return fd;
}

bool copyFileInto(int from, int to, std::string& error) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot read the engine file: ") + std::strerror(errno);
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = std::string("cannot fill the engine copy: ") + std::strerror(errno);
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

bool loadLibrary(const std::string& path, LoadedModule& out, std::string& error) {
    out = LoadedModule{};
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error = loaderError();
        return false;
    }
    out.handle = h;
    out.loadedFrom = path;
    return true;
}

bool loadPrivateCopy(const std::string& path, unsigned number, LoadedModule& out, std::string& error) {
    out = LoadedModule{};
    const int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const int fd = createMemoryFile("VQ4400R_engine copy " + std::to_string(number));
    if (fd < 0) {
        error = std::string("cannot create a memory file: ") + std::strerror(errno);
        ::close(src);
        return false;
    }
    const bool copied = copyFileInto(src, fd, error);
    ::close(src);
    // Nothing may change the copy once it is mapped.
    if (copied) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (!copied) {
        ::close(fd);
        return false;
    }
    // The process's own number, not "self": a debugger reads the loader's list of modules and
    // opens each name in its own process, where "self" is the debugger.
    const std::string name = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error = loaderError();
        ::close(fd);
        return false;
    }
    out.handle = h;
    out.memoryFile = fd;
    out.loadedFrom = name;
    return true;
}

void* findSymbol(const LoadedModule& module, const char* name) {
    return module.handle ? ::dlsym(module.handle, name) : nullptr;
}

void unload(LoadedModule& module) {
    if (module.handle) ::dlclose(module.handle);
    // The descriptor number stays taken until the copy is unloaded, so its path cannot name
    // another copy while this one is loaded.
    if (module.memoryFile >= 0) ::close(module.memoryFile);
    module = LoadedModule{};
}

std::string thisModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&thisModulePath), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

void setEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace shimplatform
