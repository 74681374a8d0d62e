// The stream that the engine's copy of asmjit writes its debug output to (see the engine's
// CMakeLists.txt): the C library's error stream, as asmjit's own reference would name it.
#include <cstdio>

extern "C" {
__attribute__((visibility("hidden"))) std::FILE* vq4k_asmjit_stderr = stderr;
}
