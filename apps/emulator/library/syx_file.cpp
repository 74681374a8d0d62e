#include "apps/emulator/library/syx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "apps/emulator/library/file_name.h"
#include "core/board/file_replace.h"

namespace syx {

bool readFile(const std::string& path, Bytes& bytes, std::string& error) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "Cannot open " + path;
        return false;
    }
    const auto tooLarge = [&](const std::string& size) {
        return path + " is too large for a program file (" + size + " bytes, at most " + std::to_string(kMaxFileBytes) +
               ")";
    };
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        error = "Cannot open " + path;
    } else if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        error = tooLarge(std::to_string(st.st_size));
    } else {
        // Read up to one byte past the limit, so a file that grows meanwhile is still refused.
        bytes.resize(kMaxFileBytes + 1);
        size_t got = 0;
        ok = true;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "Cannot read " + path;
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (ok && got > kMaxFileBytes) {
            error = tooLarge("more than " + std::to_string(kMaxFileBytes));
            ok = false;
        }
        bytes.resize(ok ? got : 0);
    }
    ::close(fd);
    return ok;
}

bool writeFile(const std::string& path, const Bytes& bytes, std::string& error) {
    if (mcu::writeFileReplacing(path, bytes.data(), bytes.size())) return true;
    error = "Could not write " + path;
    return false;
}

bool readProgramFile(const std::string& path, std::vector<Program>& programs, std::string& error) {
    programs.clear();
    Bytes bytes;
    if (!readFile(path, bytes, error)) return false;
    programs = readPrograms(bytes);
    if (programs.empty()) {
        error = "No VQ4400 programs in " + fileNameOf(path);
        return false;
    }
    return true;
}

}  // namespace syx
