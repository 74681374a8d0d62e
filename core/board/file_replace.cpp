#include "core/board/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mcu {

namespace {

ReplaceStepHook g_stepHook = nullptr;

void step(const char* name, const std::string& file) {
    if (g_stepHook) g_stepHook(name, file);
}

// Large writes go to the file in pieces of this size (a test may stop the process between two).
constexpr size_t kChunk = 64 * 1024;

bool writeAll(int fd, const uint8_t* p, size_t size, bool positioned, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = positioned ? ::pwrite(fd, p, size, static_cast<off_t>(offset)) : ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolderOf(const std::string& path) {
    step("sync folder", path);
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// What a file system entry that is not a regular file is, for a refusal.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    if (S_ISLNK(mode)) return "a loop of links";
    if (S_ISCHR(mode)) return "a character device, not a regular file";
    if (S_ISBLK(mode)) return "a block device, not a regular file";
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

bool copyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    static thread_local uint8_t buf[kChunk];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, buf, static_cast<size_t>(n), false, 0)) {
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

// A copy of a symbolic link (same text), where a hard link of it is not possible.
bool copyLink(const std::string& from, const std::string& to) {
    std::string text(4096, '\0');
    const ssize_t n = ::readlink(from.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<size_t>(n) >= text.size()) return false;
    text.resize(static_cast<size_t>(n));
    return ::symlink(text.c_str(), to.c_str()) == 0;
}

// Keeps the entry at `entry` itself (a file, or a link, which is not followed) under the first
// free backup name.
bool keepEntry(const std::string& entry, std::string& backup) {
    backup.clear();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return false;
    for (int n = 1; n < 1000; ++n) {
        const std::string name = entry + ".bak" + (n == 1 ? std::string() : std::to_string(n));
        struct stat other {};
        if (::lstat(name.c_str(), &other) == 0) continue;  // taken: never overwrite an older backup
        step("keep", entry);
        if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            const bool copied = S_ISLNK(st.st_mode) ? copyLink(entry, name) : copyFile(entry, name);
            if (!copied) return false;
        }
        syncFolderOf(name);
        backup = name;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Earlier versions named the render's temporary file with the number of its process: a
// process of that number that runs (and is not this one) may still be writing it.
bool otherProcessRuns(long pid) {
    if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the regular file at `file` unless a running write holds it (its lock). False when it
// is held, is not a regular file or cannot be removed.
bool removeIfStale(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat open {};
    // The file opened is the one examined, and no write holds it.
    const bool removed = ::fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

void setReplaceStepHook(ReplaceStepHook hook) { g_stepHook = hook; }

ReplacingWrite::ReplacingWrite(std::string path, Links links) : m_path(std::move(path)), m_links(links) {
    m_target = m_links == Links::Follow ? writeTarget(m_path) : m_path;
    m_temp = m_target + ".tmp";
}

ReplacingWrite::~ReplacingWrite() {
    if (!m_committed) discard();
}

bool ReplacingWrite::fail(const std::string& what, const std::string& file, int error) {
    m_error = what + " " + file + ": " + std::strerror(error);
    return false;
}

void ReplacingWrite::closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool ReplacingWrite::begin() {
    m_error.clear();
    m_completed = false;
    std::string problem;
    if (!replaceableFile(m_path, problem, m_links)) {
        m_error = m_path + " is " + problem;
        return false;
    }
    struct stat st {};
    m_replacesLink = m_links == Links::Replace && ::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    step("create", m_temp);
    for (int attempt = 0; attempt < 3 && m_fd < 0; ++attempt) {
        const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Locked until the file is renamed or removed: the clean-up of interrupted writes
            // passes over a file that a running write holds. A clean-up may have taken the new
            // file away before the lock: then it is made again.
            struct stat made {};
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &made) == 0 && made.st_nlink > 0)
                m_fd = fd;
            else
                ::close(fd);
            continue;
        }
        if (errno != EEXIST) return fail("cannot create", m_temp, errno);
        // A file of this name that no write holds is what an interrupted write left: it is taken
        // over. Anything else there (a folder, a link, a write under way) is left alone.
        struct stat old {};
        if (::lstat(m_temp.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) return fail("cannot create", m_temp, EEXIST);
        if (!removeIfStale(m_temp) && ::lstat(m_temp.c_str(), &old) == 0) {
            m_error = "cannot create " + m_temp + ": another write of " + m_target + " is under way";
            return false;
        }
    }
    if (m_fd < 0) return fail("cannot create", m_temp, EAGAIN);
    return true;
}

bool ReplacingWrite::writeChunks(const uint8_t* data, size_t size, bool positioned, uint64_t offset) {
    if (m_fd < 0 || m_completed) {
        m_error = "cannot write " + m_temp + ": it is not open";
        return false;
    }
    while (size > 0) {
        const size_t n = size < kChunk ? size : kChunk;
        step("write", m_temp);
        if (!writeAll(m_fd, data, n, positioned, offset)) {
            const int e = errno;
            discard();
            return fail("cannot write", m_temp, e);
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool ReplacingWrite::write(const void* data, size_t size) {
    return writeChunks(static_cast<const uint8_t*>(data), size, false, 0);
}

bool ReplacingWrite::writeAt(uint64_t offset, const void* data, size_t size) {
    return writeChunks(static_cast<const uint8_t*>(data), size, true, offset);
}

bool ReplacingWrite::complete() {
    if (m_fd < 0) {
        if (m_error.empty()) m_error = "cannot write " + m_temp + ": it is not open";
        return false;
    }
    step("sync", m_temp);
    if (::fsync(m_fd) != 0) {
        const int e = errno;
        discard();
        return fail("cannot write", m_temp, e);
    }
    m_completed = true;
    return true;
}

bool ReplacingWrite::keepOld() {
    // Under Links::Replace the entry at the path itself (a link is kept as a link), otherwise
    // the file a link leads to.
    const std::string& entry = m_links == Links::Replace ? m_path : m_target;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return true;  // nothing to keep
    for (const std::string& b : m_backups) {
        struct stat kept {};
        if (::lstat(b.c_str(), &kept) == 0 && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino) return true;
    }
    std::string backup;
    if (!keepEntry(entry, backup)) return fail("cannot keep", entry + " under a backup name", errno);
    m_backups.push_back(backup);
    return true;
}

bool ReplacingWrite::commit() {
    if (!m_completed) {
        if (m_error.empty()) m_error = "cannot replace " + m_target + ": the new file is not complete";
        return false;
    }
    if (m_links == Links::Replace) {
        // A link is never dropped: it is kept before the new file takes its place.
        struct stat st {};
        m_replacesLink = ::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (m_replacesLink && !keepOld()) {
            const std::string why = m_error;
            discard();
            m_error = why;
            return false;
        }
    }
    step("rename", m_target);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        const int e = errno;
        discard();
        return fail("cannot replace", m_target, e);
    }
    closeFile();
    m_committed = true;
    syncFolderOf(m_target);
    return true;
}

void ReplacingWrite::discard() {
    const bool open = m_fd >= 0 || m_completed;
    closeFile();
    if (open) ::unlink(m_temp.c_str());
    m_completed = false;
}

bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    ReplacingWrite w(path, Links::Follow);
    const bool ok = w.begin() && w.write(data, size) && w.complete() && w.commit();
    if (!ok && error) *error = w.error();
    return ok;
}

bool keepBackup(const std::string& configured, std::string& backup) {
    backup.clear();
    const std::string path = writeTarget(configured);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return keepEntry(path, backup);
}

std::vector<std::string> removeStaleTemporaries(const std::string& path, Links links) {
    std::vector<std::string> removed;
    const std::string target = links == Links::Follow ? writeTarget(path) : path;
    const std::string folder = folderOf(target);
    const std::string prefix = nameOf(target) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (!number.empty() && !allDigits(number)) continue;
        if (!number.empty() && otherProcessRuns(std::stol(number))) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string file = target.find('/') == std::string::npos ? name : folder + "/" + name;
        if (removeIfStale(file)) removed.push_back(file);
    }
    return removed;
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

bool replaceableFile(const std::string& path, std::string& problem, Links links) {
    problem.clear();
    const std::string target = links == Links::Follow ? writeTarget(path) : path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        problem = std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode) || (links == Links::Replace && S_ISLNK(st.st_mode))) return true;
    problem = kindOf(st.st_mode);
    return false;
}

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace mcu
