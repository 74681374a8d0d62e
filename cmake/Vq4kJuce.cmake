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
# How JUCE's own module sources are compiled (they are about a fifth of the whole build): an
# optimisation flag (e.g. -O1, which CI uses; empty keeps the build type's), and debug
# information only when the build carries it in full (VQ4K_DEBUG_INFO).
set(VQ4K_JUCE_OPTIMIZATION "" CACHE STRING "Optimisation flag of JUCE's module sources (empty: the build type's)")
vq4k_check_optimization(VQ4K_JUCE_OPTIMIZATION)
set(VQ4K_JUCE_MODULE_OPTIONS ${VQ4K_JUCE_OPTIMIZATION})
if(NOT VQ4K_DEBUG_INFO STREQUAL "full")
  list(APPEND VQ4K_JUCE_MODULE_OPTIONS -g0)
endif()
# The same for JUCE's graphics and user-interface modules alone (empty: as the others). They are
# the largest (about half of JUCE's compile time); CI compiles them at -O0, where only the
# editors and windows, which its tests open a few times, run slower.
set(VQ4K_JUCE_GUI_OPTIMIZATION "" CACHE STRING "Optimisation flag of JUCE's graphics and user-interface modules (empty: VQ4K_JUCE_OPTIMIZATION)")
vq4k_check_optimization(VQ4K_JUCE_GUI_OPTIMIZATION)

# The graphics and user-interface modules' flag on their sources, for the targets of the calling
# folder (a source's options come after its target's).
function(_vq4k_juce_gui_options)
  if(VQ4K_JUCE_GUI_OPTIMIZATION)
    foreach(m juce_graphics juce_gui_basics juce_gui_extra)
      set_property(SOURCE ${JUCE_MODULES_DIR}/${m}/${m}.cpp APPEND PROPERTY COMPILE_OPTIONS ${VQ4K_JUCE_GUI_OPTIMIZATION})
    endforeach()
  endif()
endfunction()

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
  target_compile_options(${name} PRIVATE -w ${VQ4K_JUCE_MODULE_OPTIONS})
  _vq4k_juce_gui_options()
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

# The modules of the JUCE programs that are not plug-ins, compiled once for all of them: the
# flash tool and the update-mode bridge (application shell and components, files, MIDI
# devices) and the VST3 test host (plug-in hosting with VST3 on). A program links only the
# modules it uses; the settings are the same for all (the plug-in engine has its own).
function(vq4k_juce_app_library)
  vq4k_juce_library(vq4k_juce_app
    MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
            juce_audio_basics juce_audio_devices juce_audio_processors
    DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0)
endfunction()

# vq4k_juce_plugin_engine(<name> SOURCES <our sources...> EXPORTS_SOURCE <file> VERSION_SCRIPT <file>
#                         LIBS <targets...>)
# The plug-in engine: a VST3 instrument module made with juce_add_plugin, built so that several
# private copies of it can be loaded into one process: hidden visibility, no GNU unique symbols
# (which the loader would share between the copies and which keep a module from unloading), and
# a version script that exports only the plug-in entry points. Targets:
#   <name>          JUCE's shared code (the JUCE modules with the plug-in's settings)
#   <name>_code     our sources, with JUCE's headers as system headers; the tests link it
#   <name>_VST3     the module <name>.so, in <name>.vst3/Contents/x86_64-linux
# The module's path is the target property VQ4K_ENGINE_FILE of <name>_VST3 ($<TARGET_FILE:...>).
function(vq4k_juce_plugin_engine name)
  if(NOT VQ4K_HAVE_JUCE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "EXPORTS_SOURCE;VERSION_SCRIPT" "SOURCES;LIBS" ${ARGN})
  juce_add_plugin(${name}
    PRODUCT_NAME ${name}
    PLUGIN_NAME "VQ4400R"
    VERSION 0.9.8
    COMPANY_NAME "VQ4400R"
    DESCRIPTION "VQ4400R board emulator"
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    PLUGIN_MANUFACTURER_CODE Qvpx
    PLUGIN_CODE Vq4r
    FORMATS VST3
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE)
  target_link_libraries(${name}
    PRIVATE juce::juce_audio_processors juce::juce_gui_basics juce::juce_data_structures
    PUBLIC juce::juce_recommended_config_flags PkgConfig::VQ4K_JUCE_SYSTEM)
  target_compile_definitions(${name} PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
  # JUCE's own sources: compiled without our warning set.
  target_compile_options(${name} PRIVATE -w -fno-gnu-unique ${VQ4K_JUCE_MODULE_OPTIONS})
  _vq4k_juce_gui_options()
  # The VST3 client of the module target is JUCE's code too.
  if(VQ4K_JUCE_MODULE_OPTIONS)
    set_property(SOURCE ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
      APPEND PROPERTY COMPILE_OPTIONS ${VQ4K_JUCE_MODULE_OPTIONS})
  endif()

  # Our sources, compiled apart so that JUCE's headers are system headers there.
  add_library(${name}_code STATIC ${ARG_SOURCES})
  target_include_directories(${name}_code PUBLIC ${PROJECT_SOURCE_DIR})
  target_include_directories(${name}_code SYSTEM PUBLIC $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name}_code PUBLIC $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>
                                                 $<TARGET_PROPERTY:${name},INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${name}_code PRIVATE ${VQ4K_WARNINGS} -fno-gnu-unique)
  target_link_libraries(${name}_code PUBLIC ${name} ${ARG_LIBS})
  # JUCE's headers, which most of our sources include, compiled once for the library.
  target_precompile_headers(${name}_code PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:<juce_audio_processors/juce_audio_processors.h$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:CXX>:<juce_data_structures/juce_data_structures.h$<ANGLE-R>>)
  set_target_properties(${name}_code PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    CXX_VISIBILITY_PRESET hidden)

  target_sources(${name}_VST3 PRIVATE ${ARG_EXPORTS_SOURCE})
  set_source_files_properties(${ARG_EXPORTS_SOURCE} PROPERTIES COMPILE_OPTIONS "${VQ4K_WARNINGS}")
  target_link_libraries(${name}_VST3 PRIVATE ${name}_code)
  target_compile_options(${name}_VST3 PRIVATE -fno-gnu-unique)
  target_link_options(${name}_VST3 PRIVATE
    "LINKER:--version-script=${ARG_VERSION_SCRIPT}"
    "LINKER:--exclude-libs,ALL"
    "LINKER:-z,now")
  set_property(TARGET ${name}_VST3 APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
endfunction()
