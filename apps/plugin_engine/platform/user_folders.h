// Where the engine keeps its per-user files on this platform, and where its own module lies.
#pragma once

#include <string>

namespace enginefolders {

// The user's application-data folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
// $HOME/.config (the home folder from the password database when HOME is unset); empty when
// no home folder is known.
std::string applicationDataFolder();

// The folder "VQ4400R" in it, which holds the global settings file and home.txt together.
std::string settingsFolder();

// The full path of the loaded module (shared library) that contains this code, as the
// dynamic loader names it; empty when it cannot be found.
std::string thisModulePath();

}  // namespace enginefolders
