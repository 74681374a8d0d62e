# The project's one JUCE set-up, for every program that uses JUCE (the flash tool, the
# update-mode bridge, the plug-in engine). Uses Debian's juce-modules-source (JUCE 7 with
# juceaide). Debian's JUCE builds against the system's zlib, libpng and libjpeg, and leaves
# out the FLAC and Ogg Vorbis code: a library made with juce_audio_formats links the system's
# flac and vorbis libraries instead.
#
# VQ4K_JUCE (option, ON): build the JUCE programs. When JUCE or a library it needs is not
# found, they are left out with a message; VQ4K_HAVE_JUCE tells the callers.
#
# vq4k_juce_library(<name> MODULES <juce modules...> [DEFINITIONS <definitions...>])
#   A static library that compiles the given JUCE modules once. Every target that links it
#   gets JUCE's headers as system headers (so their warnings do not show), the module
#   settings and the system libraries. Make one library per set of modules and settings and
#   link it from each program that needs that set; a call with a name that already exists
#   does nothing.
include_guard(GLOBAL)

option(VQ4K_JUCE "Build the programs that use JUCE (flash tool, update-mode bridge, plug-in)" ON)
set(VQ4K_HAVE_JUCE OFF)

if(VQ4K_JUCE)
  # Debian's package accepts only its exact version when one is asked for: find any, then
  # check the major version.
  find_package(JUCE CONFIG QUIET)
  find_package(PkgConfig QUIET)
  set(_vq4k_juce_missing "")
  if(NOT JUCE_FOUND OR NOT JUCE_VERSION VERSION_GREATER_EQUAL 7 OR NOT JUCE_VERSION VERSION_LESS 8)
    set(_vq4k_juce_missing "JUCE 7 (package juce-modules-source)")
  elseif(NOT PKG_CONFIG_FOUND)
    set(_vq4k_juce_missing "pkg-config")
  else()
    pkg_check_modules(VQ4K_JUCE_SYSTEM QUIET IMPORTED_TARGET GLOBAL zlib libpng libjpeg freetype2 fontconfig alsa)
    if(NOT VQ4K_JUCE_SYSTEM_FOUND)
      set(_vq4k_juce_missing "the libraries JUCE uses (zlib, libpng, libjpeg, freetype, fontconfig, ALSA)")
    endif()
  endif()
  if(_vq4k_juce_missing STREQUAL "")
    set(VQ4K_HAVE_JUCE ON)
    message(STATUS "JUCE ${JUCE_VERSION}: the JUCE programs are built")
  else()
    message(WARNING "${_vq4k_juce_missing} not found: the flash tool, the update-mode bridge and the plug-in are "
                    "not built. Run scripts/install-deps.sh, or configure with -DVQ4K_JUCE=OFF to silence this.")
  endif()
  unset(_vq4k_juce_missing)
endif()

function(vq4k_juce_library name)
  if(NOT VQ4K_HAVE_JUCE OR TARGET ${name})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
  add_library(${name} STATIC)
  set(modules)
  foreach(m IN LISTS ARG_MODULES)
    list(APPEND modules juce::${m})
  endforeach()
  target_link_libraries(${name}
    PRIVATE ${modules}
    PUBLIC juce::juce_recommended_config_flags PkgConfig::VQ4K_JUCE_SYSTEM)
  if("juce_audio_formats" IN_LIST ARG_MODULES)
    pkg_check_modules(VQ4K_JUCE_CODECS REQUIRED IMPORTED_TARGET GLOBAL flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(${name} PUBLIC PkgConfig::VQ4K_JUCE_CODECS)
  endif()
  target_compile_definitions(${name} PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    ${ARG_DEFINITIONS})
  # The modules' own sources are JUCE's code: compiled without our warning set.
  target_compile_options(${name} PRIVATE -w)
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
  # What the modules give the library's compile (include folders, module settings) is
  # handed on to every target that links it; the headers as system headers.
  target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
endfunction()

# The modules that the flash tool and the update-mode bridge share: application shell and
# components, files, MIDI devices.
function(vq4k_juce_app_library)
  vq4k_juce_library(vq4k_juce_app
    MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_audio_basics
            juce_audio_devices)
endfunction()
