# kiv_library(<name> DIR <dir> [DEPS ...] [PUBLIC_DEPS ...] [PCH <header> ...])
#   One static library from every .cpp under <dir>, skipping tests/ folders.
# kiv_tests(<name> DIR <dir> DEPS ... [ENV VAR=value ...] [PCH <header> ...])
#   One GoogleTest executable from every .cpp under <dir>, registered with ctest as one test per
#   GoogleTest suite. Every test sees KIV_SOURCE_DIR, and FONTCONFIG_FILE pointing at the project's
#   pinned font configuration.
# kiv_bench(<name> SOURCES ... DEPS ...)
#
# Build cost: most of a file's compile time is the headers it includes (the standard library,
# GoogleTest, nlohmann-json, fmt) and the templates they instantiate, repeated in every file. So each
# target precompiles the headers most of its files include (PCH, defaulting to KIV_PCH_HEADERS, plus
# GoogleTest for tests), and compiles its files in unity batches of KIV_UNITY_BATCH files, so
# that a batch parses the project's own headers once. Files of one target therefore share a
# translation unit with their neighbours: file-local names (anonymous namespaces, `static` helpers)
# must not clash across the files of a target; name helpers after what they do, not `Case` or `make`.

set(KIV_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

option(KIV_UNITY "Compile each target's files in unity batches" ON)
set(KIV_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
option(KIV_PCH "Precompile each target's common headers" ON)

# Standard and third-party headers that most files include.
set(KIV_PCH_STD
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits> <map>
  <memory> <mutex> <optional> <span> <stdexcept> <string> <string_view> <type_traits>
  <unordered_map> <utility> <variant> <vector>)
set(KIV_PCH_HEADERS ${KIV_PCH_STD} <fmt/core.h> <fmt/format.h> <tl/expected.hpp> <nlohmann/json.hpp>)

function(kiv_build_speedups name pch)
  if(KIV_PCH AND pch)
    target_precompile_headers(${name} PRIVATE ${pch})
  endif()
  if(KIV_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIV_UNITY_BATCH})
  endif()
endfunction()

function(kiv_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PUBLIC_DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  if(NOT DEFINED ARG_PCH)
    set(ARG_PCH ${KIV_PCH_HEADERS})
  endif()
  kiv_build_speedups(${name} "${ARG_PCH}")
endfunction()

function(kiv_tests name)
  if(NOT KIV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "DEPS;ENV;PCH;FAST_UNWIND" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS} ${KIV_TEST_DEBUG_INFO})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT DEFINED ARG_PCH)
    set(ARG_PCH ${KIV_PCH_HEADERS})
  endif()
  kiv_build_speedups(${name} "${ARG_PCH};<gtest/gtest.h>")
  kiv_register_suites(${name} "KIV_SOURCE_DIR=${CMAKE_SOURCE_DIR};FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf;KIV_LOG_STDERR=0;${ARG_ENV}"
                      "${ARG_FAST_UNWIND}")
endfunction()

# Registers one ctest test per GoogleTest suite of <name>, each running its binary with
# --gtest_filter=<Suite>.*: a process per suite rather than per test case keeps test time small as
# cases multiply, while ctest still reports every suite and GoogleTest's output names a failing case.
# The suites are listed after every link (--gtest_list_tests) into a file ctest reads.
#
# A sanitized run records where each allocation was made with the slow unwinder, which follows
# system libraries built without frame pointers, so that the leak suppressions can name the
# third-party function that leaked (./dev test --asan). The suites in `fast_unwind` record with the
# fast one instead: the slow unwinder deadlocks in Mesa's shader compiler (LLVM registers the frames
# of the code it made while holding the lock the unwinder takes), and is too slow for suites that
# allocate millions of times.
function(kiv_register_suites name env fast_unwind)
  set(fast "")
  if(KIV_SANITIZE)
    foreach(suite IN LISTS fast_unwind)
      string(APPEND fast "  set_tests_properties([==[${suite}]==] PROPERTIES ENVIRONMENT "
                          "\"\${${name}_ENVIRONMENT};ASAN_OPTIONS=\$ENV{ASAN_OPTIONS}:fast_unwind_on_malloc=1\")\n")
    endforeach()
  endif()
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(loader "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "EXECUTABLE=$<TARGET_FILE:${name}>" -D "OUTPUT=${suites}"
            -D "TARGET=${name}" -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -P "${KIV_CMAKE_DIR}/KivListSuites.cmake"
    BYPRODUCTS "${suites}"
    VERBATIM)
  file(WRITE "${loader}"
    "set(${name}_ENVIRONMENT [==[${env}]==])\n"
    "if(EXISTS \"${suites}\")\n"
    "  include(\"${suites}\")\n"
    "${fast}"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${loader}")
endfunction()

function(kiv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  # Benchmarks are measured in Release; other trees build them only so that they cannot rot, and
  # leave the libraries' debug information out of them (each would otherwise carry all of it).
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()
