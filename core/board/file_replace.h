// Crash-safe file replacement: a file is written under a temporary name beside the file it
// replaces (its name followed by ".tmp"), flushed to disk and renamed over it, so that a crash
// leaves either the old file or the new one, never a torn file. The writer holds a lock on its
// temporary file until the rename: a write that was cut short (the process was killed) leaves
// an unlocked temporary file behind, which the next write of that file takes over and which
// removeStaleTemporaries takes away at the next start. Two writes of one file at the same time
// do not mix: the second is refused while the first holds its temporary file.
//
// Only a regular file is ever replaced: a folder, a device, a FIFO or a socket at the path
// refuses the write with the reason, and nothing is written.
//
// Links. A file the user names (a screenshot, a program file, a render, an exported image) is
// written through a symbolic link: the file the link leads to is replaced, its temporary file
// lies beside it, and the link stays (Links::Follow). The machine's own state files are never
// written through a link (Links::Replace): the link is kept under a backup name and the new
// file takes the link's place, so that neither the file the link leads to nor a device is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mcu {

enum class Links { Follow, Replace };

// One replacing write in two phases: begin, write and complete put the whole new file on disk
// under its temporary name; commit renames it over the old file. A multi-file save completes
// all its files before it commits any. Whatever is not committed is removed when the object
// goes (or by discard).
class ReplacingWrite {
public:
    explicit ReplacingWrite(std::string path, Links links = Links::Follow);
    ~ReplacingWrite();
    ReplacingWrite(const ReplacingWrite&) = delete;
    ReplacingWrite& operator=(const ReplacingWrite&) = delete;

    // Checks what is at the path (see above) and creates the temporary file. False with the
    // reason in error().
    bool begin();
    // Appends bytes to the temporary file; writeAt puts bytes at an offset (a header written last).
    bool write(const void* data, size_t size);
    bool writeAt(uint64_t offset, const void* data, size_t size);
    // Flushes the temporary file to disk: from now on it is the complete new file.
    bool complete();
    // Keeps what is at the path now (the old file, or the link under Links::Replace) under the
    // first free name path + ".bak", ".bak2", ".bak3" ... (a hard link, or a copy where links
    // are not possible). True when it is kept or there is nothing to keep.
    bool keepOld();
    // Renames the completed file over the old one and flushes the folder. Under Links::Replace
    // a link at the path is kept first (keepOld), and nothing is replaced when it cannot be.
    bool commit();
    // Removes the temporary file; the old file stays as it was.
    void discard();

    const std::string& path() const { return m_path; }
    // The name the new file takes: the path, or the end of its chain of links (Links::Follow).
    const std::string& target() const { return m_target; }
    const std::string& temporaryPath() const { return m_temp; }
    // The backup names keepOld (and commit) made.
    const std::vector<std::string>& backups() const { return m_backups; }
    // A link stands at the path and is replaced by the new file (Links::Replace).
    bool replacesLink() const { return m_replacesLink; }
    // Why the last step failed, with the file it concerns ("cannot write <file>: <reason>",
    // "<file> is a folder, not a file").
    const std::string& error() const { return m_error; }

private:
    bool fail(const std::string& what, const std::string& file, int error);
    bool writeChunks(const uint8_t* data, size_t size, bool positioned, uint64_t offset);
    void closeFile();

    std::string m_path;
    Links m_links;
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_completed = false;
    bool m_committed = false;
    bool m_replacesLink = false;
    std::vector<std::string> m_backups;
    std::string m_error;
};

// Writes data as the whole new file at path (Links::Follow). On failure the old file at path is
// untouched, the temporary file is removed and *error (when given) says why.
bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// Keeps the file at path (through links) under the first free name path + ".bak", ".bak2",
// ".bak3" ... (as a hard link, or a copy where links are not possible). Returns false, with
// backup empty, when path does not exist or no backup could be made.
bool keepBackup(const std::string& path, std::string& backup);

// Removes what replacing writes of `path` that were cut short left beside the file they were
// to replace (its target under `links`): regular files named like its temporary file (".tmp",
// or ".tmp" and a process number, the name earlier versions gave a render's file, when that
// process has ended) that no running write holds. Nothing else is touched. The names removed,
// with their folder.
std::vector<std::string> removeStaleTemporaries(const std::string& path, Links links);

// The file a write to path replaces under Links::Follow: path itself, or the end of its chain
// of symbolic links.
std::string writeTarget(const std::string& path);

// True when a file can be written at path under `links`: nothing is there yet, a regular file
// is, or a link is (Links::Follow: a link to a regular file or to nothing yet). Otherwise false
// with the reason in problem ("a folder, not a file" ...).
bool replaceableFile(const std::string& path, std::string& problem, Links links = Links::Follow);

// Size of a regular file (through links), or -1 when it cannot be examined.
int64_t fileSize(const std::string& path);

// For tests: called before each step of a replacing write ("create", "write", "sync", "keep",
// "rename", "sync folder"), with the file the step concerns. Null: none.
using ReplaceStepHook = void (*)(const char* step, const std::string& file);
void setReplaceStepHook(ReplaceStepHook hook);

}  // namespace mcu
