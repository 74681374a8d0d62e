// The checks of the work flash image before the machine boots from it. The bridge writes
// every change the firmware makes to its flash into this file, so it must never be the
// machine's flash.bin: not by name (in any letter case, also where a symbolic link leads),
// and not as the same file under another name (a hard or symbolic link, another path to
// the same folder), which is found by comparing the files themselves. An existing file
// must be a regular file of exactly 1,048,576 bytes: a file of another size is refused
// rather than replaced, because it is not a flash image and may be something else the
// user needs. A new file's folder must exist.
#pragma once

#include <string>

namespace ipl_bridge {

// The whole refusal line (ending with a line break), or empty when the bridge may use
// workPath. flashBinPath names the machine's flash.bin (it need not exist).
std::string refuseWorkImage(const std::string& workPath, const std::string& flashBinPath);

// True when both paths lead to the same existing file (device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace ipl_bridge
