# Test helpers: every <name>_test.cpp in a test folder becomes one GoogleTest
# executable, discovered so that CTest runs each test case in its own process.

find_package(GTest REQUIRED)
include(GoogleTest)

set(VQ4K_FIXTURE_BIN_DIR ${CMAKE_BINARY_DIR}/fixtures)
file(MAKE_DIRECTORY ${VQ4K_FIXTURE_BIN_DIR})

# vq4k_add_gtests(LIBS <targets...> [FIXTURES <fixture targets...>] [LABELS <labels...>] [EXCLUDE <file names...>]
#                 [SERIAL <file names...>])
# Tests of the files named in SERIAL run alone (they start a shared outside program).
function(vq4k_add_gtests)
  cmake_parse_arguments(ARG "" "" "LIBS;FIXTURES;LABELS;EXCLUDE;SERIAL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src IN LISTS tests)
    get_filename_component(fname ${src} NAME)
    if(fname IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${src})
    vq4k_warnings(${exe})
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
    set(serial FALSE)
    if(fname IN_LIST ARG_SERIAL)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_LIST ${exe}_TESTS
      PROPERTIES RUN_SERIAL ${serial})
    # The labels are set by a file that CTest reads after the discovered tests: given to
    # PROPERTIES, a list of labels would be flattened into the names and values and only its
    # first label kept.
    if(ARG_LABELS)
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
      file(CONFIGURE OUTPUT ${labels_file} @ONLY CONTENT
        "if(@exe@_TESTS)\n  set_tests_properties(\${@exe@_TESTS} PROPERTIES LABELS \"@ARG_LABELS@\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
  endforeach()
endfunction()
