# Test helpers: the *_test.cpp files of a test folder are built into one GoogleTest program
# per set of settings (libraries, labels, fixtures), discovered so that CTest still runs each
# test case in its own process. One program per folder instead of one per file saves a link
# step and a program start per file; with VQ4K_TESTS_PER_FILE each file gets a program of
# its own again, named <folder>_<file stem> (the ThreadSanitizer script builds only a few).

find_package(GTest REQUIRED)
include(GoogleTest)

option(VQ4K_TESTS_PER_FILE "One test program per *_test.cpp instead of one per test folder" OFF)
# How long CTest waits for a test program to list its tests: the sanitizer builds and a loaded
# machine start programs slowly, and GoogleTest's default of 5 s is too short for them.
set(VQ4K_TEST_DISCOVERY_TIMEOUT 300 CACHE STRING "Seconds a test program may take to list its tests")

# Build settings of the test programs alone (the libraries they test keep the build's own):
#   VQ4K_TEST_OPTIMIZATION  an optimisation flag for the tests' own code, e.g. -O1: their code is
#                           mostly assertions and set-up, which compile in about a third less
#                           time at -O1 and run about as fast (CI builds so); empty keeps the
#                           build type's.
#   VQ4K_TEST_LINKER        the linker of the test programs, for -fuse-ld= (e.g. lld, which links
#                           them several times faster); empty keeps the compiler's.
set(VQ4K_TEST_OPTIMIZATION "" CACHE STRING "Optimisation flag of the tests' own code (empty: the build type's)")
set(VQ4K_TEST_LINKER "" CACHE STRING "Linker of the test programs, for -fuse-ld= (empty: the compiler's)")
#   VQ4K_TEST_UNITY         the test files of a program compiled in batches of
#                           VQ4K_TEST_UNITY_BATCH files, one compile a batch: the test support
#                           headers' inline code is then compiled once a batch, not once a file,
#                           which takes about half of the tests' compile time off. The
#                           files of a program therefore keep their file-local names apart (a
#                           helper of the same name in two files is a compile error in a batch).
option(VQ4K_TEST_UNITY "Compile the test files of a program in batches" ON)
set(VQ4K_TEST_UNITY_BATCH 8 CACHE STRING "Test files a batch (VQ4K_TEST_UNITY)")
vq4k_check_optimization(VQ4K_TEST_OPTIMIZATION)
if(VQ4K_TEST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${VQ4K_TEST_LINKER} VQ4K_HAVE_TEST_LINKER)
  if(NOT VQ4K_HAVE_TEST_LINKER)
    message(FATAL_ERROR "VQ4K_TEST_LINKER: the compiler cannot link with -fuse-ld=${VQ4K_TEST_LINKER}")
  endif()
endif()

set(VQ4K_FIXTURE_BIN_DIR ${CMAKE_BINARY_DIR}/fixtures)
file(MAKE_DIRECTORY ${VQ4K_FIXTURE_BIN_DIR})

# vq4k_discover_tests(<target> [gtest_discover_tests options...])
# gtest_discover_tests at test time, with the project's discovery limit.
function(vq4k_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${VQ4K_TEST_DISCOVERY_TIMEOUT} ${ARGN})
endfunction()

# vq4k_add_gtests([NAME <name>] LIBS <targets...> [FIXTURES <fixture targets...>] [LABELS <labels...>]
#                 [EXCLUDE <file names...>] [SERIAL <file names...>])
# Every *_test.cpp of the calling folder but those in EXCLUDE, in the program
# <folder>_tests (<folder>_<name>_tests with NAME: a folder that calls this more than once
# names each further set). The tests of the files named in SERIAL run alone (they start a
# shared outside program); they are built into a program of their own, <...>_serial_tests.
# vq4k_test_file() adds what a single file needs.
function(vq4k_add_gtests)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;FIXTURES;LABELS;EXCLUDE;SERIAL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  if(ARG_NAME)
    set(prefix ${prefix}_${ARG_NAME})
  endif()
  set(plain)
  set(serial)
  foreach(src IN LISTS tests)
    get_filename_component(fname ${src} NAME)
    if(fname IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    if(fname IN_LIST ARG_SERIAL)
      list(APPEND serial ${src})
    else()
      list(APPEND plain ${src})
    endif()
  endforeach()
  # One program per file (named as the file) or per set.
  set(programs)
  if(VQ4K_TESTS_PER_FILE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" file_prefix "${rel}")
    foreach(src IN LISTS plain serial)
      get_filename_component(stem ${src} NAME_WE)
      set(is_serial FALSE)
      if(src IN_LIST serial)
        set(is_serial TRUE)
      endif()
      _vq4k_test_program(${file_prefix}_${stem} ${is_serial} ${src})
    endforeach()
  else()
    if(plain)
      _vq4k_test_program(${prefix}_tests FALSE ${plain})
    endif()
    if(serial)
      _vq4k_test_program(${prefix}_serial_tests TRUE ${serial})
    endif()
  endif()
endfunction()

# _vq4k_test_program(<exe> <serial> <sources...>): one test program; ARG_* from the caller.
macro(_vq4k_test_program exe is_serial)
  set(_srcs ${ARGN})
  add_executable(${exe} ${_srcs})
  vq4k_warnings(${exe})
  # Line tables only in the test programs' debug information (backtraces and sanitizer reports
  # keep their files and lines): it takes about a third of their compile time off.
  if(VQ4K_DEBUG_INFO STREQUAL "full")
    target_compile_options(${exe} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  endif()
  if(VQ4K_TEST_OPTIMIZATION)
    target_compile_options(${exe} PRIVATE ${VQ4K_TEST_OPTIMIZATION})
  endif()
  if(VQ4K_TEST_LINKER)
    target_link_options(${exe} PRIVATE -fuse-ld=${VQ4K_TEST_LINKER})
  endif()
  if(VQ4K_TEST_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VQ4K_TEST_UNITY_BATCH})
  endif()
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE
    VQ4K_FIXTURE_DIR="${VQ4K_FIXTURE_BIN_DIR}"
    VQ4K_FIXTURE_SRC_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_FIXTURES)
    add_dependencies(${exe} ${ARG_FIXTURES})
  endif()
  if(TARGET vq4k_fixtures)
    add_dependencies(${exe} vq4k_fixtures)
  endif()
  foreach(_src IN LISTS _srcs)
    set_property(GLOBAL PROPERTY VQ4K_TEST_PROGRAM_OF_${_src} ${exe})
  endforeach()
  vq4k_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${exe}_TESTS
    PROPERTIES RUN_SERIAL ${is_serial})
  # The labels are set by a file that CTest reads after the discovered tests: given to
  # PROPERTIES, a list of labels would be flattened into the names and values and only its
  # first label kept.
  if(ARG_LABELS)
    set(_exe ${exe})
    set(_labels_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
    file(CONFIGURE OUTPUT ${_labels_file} @ONLY CONTENT
      "if(@_exe@_TESTS)\n  set_tests_properties(\${@_exe@_TESTS} PROPERTIES LABELS \"@ARG_LABELS@\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_file})
  endif()
endmacro()

# vq4k_test_program(<variable> <file name>): the test program that builds the given
# *_test.cpp of the calling folder (empty when none does).
function(vq4k_test_program out fname)
  get_property(exe GLOBAL PROPERTY VQ4K_TEST_PROGRAM_OF_${CMAKE_CURRENT_SOURCE_DIR}/${fname})
  set(${out} ${exe} PARENT_SCOPE)
endfunction()

# vq4k_test_file(<file name> [DEFINITIONS <definitions...>] [SOURCES <files...>] [LIBS <targets...>]
#                [DEPENDS <targets...>] [OPTIONAL])
# What one *_test.cpp of the calling folder needs beyond its set: compile definitions, and
# further sources, libraries and build dependencies for its program. The definitions are given
# to the whole program (a definition of one file alone would keep that file out of the
# program's batches): they name paths of the build, the same for every file that uses them. A
# file that no program builds is an error, unless OPTIONAL is given.
function(vq4k_test_file fname)
  cmake_parse_arguments(ARG "OPTIONAL" "" "DEFINITIONS;SOURCES;LIBS;DEPENDS" ${ARGN})
  vq4k_test_program(exe ${fname})
  if(NOT exe)
    if(ARG_OPTIONAL)
      return()
    endif()
    message(FATAL_ERROR "vq4k_test_file: no test program builds ${CMAKE_CURRENT_SOURCE_DIR}/${fname}")
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${exe} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_SOURCES)
    target_sources(${exe} PRIVATE ${ARG_SOURCES})
  endif()
  if(ARG_LIBS)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${exe} ${ARG_DEPENDS})
  endif()
endfunction()
