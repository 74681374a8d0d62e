# Fuzz targets: built with clang's libFuzzer when VQ4K_FUZZ is on (the sanitizer build).
#
# vq4k_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# Each target defines LLVMFuzzerTestOneInput; scripts run every target listed in
# VQ4K_FUZZ_TARGETS for a bounded time. A seed corpus, when it exists, is the folder
# tests/fuzz/corpus/<name>.
option(VQ4K_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set_property(GLOBAL PROPERTY VQ4K_FUZZ_TARGETS "")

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
