// Crash-safe file replacement: a file is written under a temporary name, flushed to disk
// and renamed over the old one, so that a crash leaves either the old file or the new one,
// never a torn file.
//
// A configured path that is a symbolic link is written through: the file the link leads to
// is replaced (its temporary file lies beside it), and the link itself stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mcu {

// Writes data to path + ".tmp", flushes it and renames it to path. On failure the old file
// at path is untouched and the temporary file is removed.
bool writeFileReplacing(const std::string& path, const void* data, size_t size);

// Writes data to path + ".tmp" and flushes it, without renaming (first phase of a
// multi-file commit). commitReplacing renames it into place.
bool writeTemporaryFile(const std::string& path, const void* data, size_t size);
bool commitReplacing(const std::string& path);
void discardTemporary(const std::string& path);

// Keeps the file at path under the first free name path + ".bak", ".bak2", ".bak3" ...
// (as a hard link, or a copy where links are not possible). Returns false, with backup
// empty, when path does not exist or no backup could be made.
bool keepBackup(const std::string& path, std::string& backup);

// The file a write to path replaces: path itself, or the end of its chain of symbolic links.
std::string writeTarget(const std::string& path);

// True when a file can be written at path: nothing is there yet, or a regular file is
// (through links). Otherwise false with the reason in problem ("a folder, not a file" ...).
bool replaceableFile(const std::string& path, std::string& problem);

// Size of a regular file, or -1 when it cannot be examined.
int64_t fileSize(const std::string& path);

}  // namespace mcu
