// Loading the engine library and its private copies on this platform (the dynamic loader's
// dlopen, dlsym and dlclose), and the process facts the shim needs.
//
// A private copy must be a new object to the loader, which recognises a loaded object by its
// path and by its device and inode: a second load of the same file, or of a link to it, would
// return the module already loaded. A copy is therefore made as an anonymous memory file (a
// memfd) holding the library's bytes, sealed against change, and loaded through its
// /proc/<process id>/fd path, which is unique while the memory file stays open and names the
// same file in any process that reads the loader's list of modules (a debugger). No file is
// left behind, so there is no copy folder to secure or clean, also after a crash.
#pragma once

#include <string>

namespace shimplatform {

struct LoadedModule {
    void* handle = nullptr;  // the loader's handle; null when not loaded
    int memoryFile = -1;     // the copy's memory file, kept open while it is loaded; -1 for a file
    std::string loadedFrom;  // the path given to the loader
};

// Loads the library at path. False, with the loader's message, when it cannot be loaded.
bool loadLibrary(const std::string& path, LoadedModule& out, std::string& error);

// Loads a private copy of the library at path, named "VQ4400R_engine copy <number>" in the
// process's memory maps. False, with the reason, when the copy cannot be made or loaded.
bool loadPrivateCopy(const std::string& path, unsigned number, LoadedModule& out, std::string& error);

// The address of an exported symbol, or null.
void* findSymbol(const LoadedModule& module, const char* name);

// Unloads the module and closes its memory file; the record is left empty.
void unload(LoadedModule& module);

// The full path of the module file that contains the shim's code; empty when unknown.
std::string thisModulePath();

// Sets a variable of the process environment (seen by getenv in every module).
void setEnvironment(const char* name, const std::string& value);

}  // namespace shimplatform
