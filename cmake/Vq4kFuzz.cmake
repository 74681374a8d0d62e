# Fuzz targets: built with clang's libFuzzer when VQ4K_FUZZ is on (the sanitizer build).
#
# vq4k_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# Each target defines LLVMFuzzerTestOneInput; scripts run every target listed in
# VQ4K_FUZZ_TARGETS for a bounded time. A seed corpus, when it exists, is the folder
# tests/fuzz/corpus/<name>.
option(VQ4K_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set_property(GLOBAL PROPERTY VQ4K_FUZZ_TARGETS "")
if(VQ4K_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VQ4K_FUZZ needs clang (libFuzzer): configure with CC=clang-14 CXX=clang++-14")
endif()
if(VQ4K_FUZZ)
  # Coverage for the fuzzer in every library a target drives, not only in the target itself
  # (the libraries are added before the tests). The recompiler is left out: no target runs it,
  # and its instrumented comparisons would only slow the build's recompiler tests.
  foreach(lib vq4k_shared vq4k_mcu vq4k_machine dsp56k_core dsp56k_peripherals dsp56k_interpreter)
    if(TARGET ${lib})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endif()

# The list of fuzz targets, written once every folder has declared its own, for the scripts
# that run them: <build>/fuzz_targets.txt, one name a line.
function(vq4k_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY VQ4K_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vq4k_write_fuzz_targets)

function(vq4k_add_fuzzer name)
  if(NOT VQ4K_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vq4k_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY VQ4K_FUZZ_TARGETS ${name})
endfunction()
