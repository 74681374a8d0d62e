#include "core/board/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mcu {

namespace {

ReadResult failure(ReadStatus status, std::string problem) { return {status, std::move(problem)}; }

}  // namespace

ReadResult readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // Non-blocking, so that opening a pipe does not wait for a writer; the type is checked
    // on the open file, so it cannot change between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return failure(ReadStatus::Missing, "no such file");
        return failure(ReadStatus::Failed, std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failure(ReadStatus::Failed, std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failure(ReadStatus::NotRegular, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    }
    // One byte more than the limit tells a longer file from one of exactly the limit.
    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            bytes.clear();
            return failure(ReadStatus::Failed, std::strerror(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > limit) {
        bytes.resize(limit);
        return failure(ReadStatus::TooLarge, "more than " + std::to_string(limit) + " bytes");
    }
    bytes.resize(got);
    return {ReadStatus::Ok, {}};
}

}  // namespace mcu
