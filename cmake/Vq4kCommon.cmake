# Shared build settings and helpers for every subsystem.

set(VQ4K_WARNINGS -Wall -Wextra)

option(VQ4K_TSAN "Build with ThreadSanitizer (clang)" OFF)
if(VQ4K_SANITIZE AND VQ4K_TSAN)
  message(FATAL_ERROR "VQ4K_SANITIZE and VQ4K_TSAN need separate builds")
endif()
if(VQ4K_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VQ4K_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# clang evaluates the DSP's constexpr tables within its step limit only when it is raised.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=200000000>)
endif()

# How much debug information the build carries (RelWithDebInfo and Debug):
#   full   every type and variable (the default, for debugging);
#   lines  line tables only: backtraces, crash reports and sanitizer reports keep their
#          functions, files and lines, at about a quarter less compile time (CI builds so);
#   none   no debug information.
set(VQ4K_DEBUG_INFO full CACHE STRING "Debug information: full, lines or none")
set_property(CACHE VQ4K_DEBUG_INFO PROPERTY STRINGS full lines none)
if(VQ4K_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
elseif(VQ4K_DEBUG_INFO STREQUAL "none")
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g0>)
elseif(NOT VQ4K_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VQ4K_DEBUG_INFO is '${VQ4K_DEBUG_INFO}': give full, lines or none")
endif()

# Full debug information compressed in objects, libraries and programs: without it the build
# folder takes over 11 GB, most of it debug sections; debuggers read the compressed sections as
# they are. (Line tables are small: compressing them would only cost time.)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz=zlib VQ4K_HAVE_GZ)
if(VQ4K_HAVE_GZ AND VQ4K_DEBUG_INFO STREQUAL "full")
  add_compile_options(-gz=zlib)
  add_link_options(-gz=zlib)
endif()

find_package(Threads REQUIRED)

# vq4k_check_optimization(<variable>): the variable is empty or one optimisation flag.
function(vq4k_check_optimization var)
  if(${var} AND NOT ${var} MATCHES "^-O[0-3sg]$")
    message(FATAL_ERROR "${var} is '${${var}}': give one of -O0 -O1 -O2 -O3 -Os -Og")
  endif()
endfunction()

# A compiler cache where the machine has one (developer machines; CI builds without).
find_program(VQ4K_CCACHE ccache)
if(VQ4K_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VQ4K_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VQ4K_CCACHE})
endif()

# vq4k_add_library(<target> [DIRS <folders...>] [DEPS <targets...>])
# A static library made of every .cpp in the calling folder, or in the given folders below
# it (subfolders included).
function(vq4k_add_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.S)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VQ4K_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vq4k_optional(<target>...): the given targets, those of them that exist at generation
# time, for links to a subsystem that may not be built yet.
function(vq4k_optional out)
  set(r)
  foreach(t IN LISTS ARGN)
    list(APPEND r $<TARGET_NAME_IF_EXISTS:${t}>)
  endforeach()
  set(${out} ${r} PARENT_SCOPE)
endfunction()

# vq4k_warnings(<target>): our warning set on a target that is not made by vq4k_add_library.
function(vq4k_warnings target)
  target_compile_options(${target} PRIVATE ${VQ4K_WARNINGS})
endfunction()
