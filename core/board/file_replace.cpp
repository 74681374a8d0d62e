#include "core/board/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mcu {

namespace {

std::string tempName(const std::string& path) { return writeTarget(path) + ".tmp"; }

bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void syncDirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool copyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(out) != 0) ok = false;
    ::close(out);
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

bool writeTemporaryFile(const std::string& path, const void* data, size_t size) {
    const std::string tmp = tempName(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool commitReplacing(const std::string& path) {
    const std::string target = writeTarget(path);
    if (::rename(tempName(path).c_str(), target.c_str()) != 0) return false;
    syncDirectoryOf(target);
    return true;
}

void discardTemporary(const std::string& path) { ::unlink(tempName(path).c_str()); }

bool writeFileReplacing(const std::string& path, const void* data, size_t size) {
    if (!writeTemporaryFile(path, data, size)) return false;
    if (!commitReplacing(path)) {
        discardTemporary(path);
        return false;
    }
    return true;
}

bool keepBackup(const std::string& configured, std::string& backup) {
    backup.clear();
    const std::string path = writeTarget(configured);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    for (int n = 1; n < 1000; ++n) {
        const std::string name = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
        struct stat other {};
        if (::lstat(name.c_str(), &other) == 0) continue;  // taken: never overwrite an older backup
        if (::link(path.c_str(), name.c_str()) != 0) {
            if (errno == EEXIST) continue;
            if (!copyFile(path, name)) return false;
        }
        syncDirectoryOf(name);
        backup = name;
        return true;
    }
    return false;
}

std::string writeTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) return at;
        link.resize(static_cast<size_t>(n));
        if (!link.empty() && link[0] != '/') {
            const size_t slash = at.find_last_of('/');
            if (slash != std::string::npos) link = at.substr(0, slash + 1) + link;
        }
        at = link;
    }
    return at;  // a loop of links: the rename onto it fails and says so
}

bool replaceableFile(const std::string& path, std::string& problem) {
    problem.clear();
    const std::string target = writeTarget(path);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        problem = std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    problem =
        S_ISDIR(st.st_mode) ? "a folder, not a file" : (S_ISLNK(st.st_mode) ? "a loop of links" : "not a regular file");
    return false;
}

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace mcu
