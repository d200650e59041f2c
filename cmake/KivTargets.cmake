# kiv_library(<name> DIR <dir> [DEPS ...] [PUBLIC_DEPS ...] [PCH <header> ...] [OWN_PCH])
#   One library (static, or shared under KIV_SHARED_LIBS) from every .cpp under <dir>, skipping
#   tests/ and testing/ folders; <name>_testing holds its testing/ folder. OWN_PCH: its flags
#   differ from other libraries' in ways a precompiled header cannot be shared across.
# kiv_tests(<name> DIR <dir> DEPS ... [ENV VAR=value ...] [PCH <header> ...])
#   One GoogleTest executable from every .cpp under <dir>, registered with ctest as one test per
#   GoogleTest suite. Every test sees KIV_SOURCE_DIR, and FONTCONFIG_FILE pointing at the project's
#   pinned font configuration.
# kiv_bench(<name> SOURCES ... DEPS ...)
#
# Build cost: most of a file's compile time is the headers it includes (the standard library,
# GoogleTest, nlohmann-json, fmt) and the templates they instantiate, repeated in every file. So each
# target precompiles the headers most of its files include (PCH, defaulting to KIV_PCH_HEADERS, plus
# GoogleTest for tests; compiled once for all libraries and once for all tests), and compiles its
# files in unity batches of KIV_UNITY_BATCH files, so that a batch parses the project's own headers
# once. Files of one target therefore share a
# translation unit with their neighbours: file-local names (anonymous namespaces, `static` helpers)
# must not clash across the files of a target; name helpers after what they do, not `Case` or `make`.

set(KIV_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

option(KIV_UNITY "Compile each target's files in unity batches" ON)
set(KIV_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
# Instrumented and optimised for debugging, a batch of 8 of the heaviest files compiled for over ten
# minutes in more than two gigabytes: the sanitized Debug tree's batches hold fewer files. (The fuzz
# check, neither sanitized, optimised nor with debug information, keeps the larger batches, which
# cost less time in all.)
set(KIV_SANITIZED_UNITY_BATCH 3 CACHE STRING "Files per unity batch in a sanitized Debug tree")
if(KIV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KIV_BATCH_FILES ${KIV_SANITIZED_UNITY_BATCH})
  include(KivSanitizedAlone)
else()
  set(KIV_BATCH_FILES ${KIV_UNITY_BATCH})
endif()
option(KIV_PCH "Precompile each target's common headers" ON)

# The trees that only build and run tests (Debug, the sanitizers' Debug, the fuzz check) link the
# stack's libraries as shared libraries: linked statically, every one of some three hundred tests,
# benchmarks and fuzz replays carried its own copy of the whole stack (a 9 GB tree, and most of a
# cold build's time spent linking). Release and the fuzzing build keep static libraries, whose
# programs are what is installed, measured and fuzzed.
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|FuzzCheck)$")
  set(KIV_SHARED_DEFAULT ON)
else()
  set(KIV_SHARED_DEFAULT OFF)
endif()
option(KIV_SHARED_LIBS "Build the stack's libraries as shared libraries" ${KIV_SHARED_DEFAULT})
if(KIV_SHARED_LIBS)
  set(KIV_LIBRARY_KIND SHARED)
else()
  set(KIV_LIBRARY_KIND STATIC)
endif()

# kiv_add_library(<name> <sources...>): the library itself, static or shared as the tree builds them.
# A shared library names every library it calls (-z defs, where the sanitizers' runtime is not
# linked into programs only), so a call up the layers fails its link rather than its first run.
function(kiv_add_library name)
  add_library(${name} ${KIV_LIBRARY_KIND} ${ARGN})
  if(KIV_SHARED_LIBS)
    # (Nor where the fuzzer's coverage hooks are left to the program's libFuzzer.)
    if(NOT KIV_SANITIZE AND NOT KIV_FUZZ)
      target_link_options(${name} PRIVATE LINKER:-z,defs)
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kiv_link_like_static [[${name}]])")
  endif()
endfunction()

# A program links what a static library of the same name would have brought: the libraries it links
# privately too (tests call zlib, OpenSSL or ICU themselves, having had them through the stack), so
# that a program links the same in every tree. Run once the directory is read, when every link is set.
function(kiv_link_like_static name)
  get_target_property(links ${name} LINK_LIBRARIES)
  if(NOT links)
    return()
  endif()
  set(carried "")
  foreach(link IN LISTS links)
    if(NOT link MATCHES "^::@")
      list(APPEND carried "$<LINK_ONLY:${link}>")
    endif()
  endforeach()
  set_property(TARGET ${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${carried})
endfunction()

# Standard and third-party headers that most files include.
set(KIV_PCH_STD
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits> <map>
  <memory> <mutex> <optional> <span> <stdexcept> <string> <string_view> <type_traits>
  <unordered_map> <utility> <variant> <vector>)
set(KIV_PCH_HEADERS ${KIV_PCH_STD} <fmt/core.h> <fmt/format.h> <tl/expected.hpp> <nlohmann/json.hpp>)

# kiv_build_speedups(<name> <pch> [TESTS] [OWN_PCH]): TESTS for a target compiled with the tests'
# flags; OWN_PCH for one that compiles its precompiled headers itself.
function(kiv_build_speedups name pch)
  if(KIV_PCH AND pch)
    # One precompiled header per list of headers and kind of target, shared by every target that
    # asks for it: each is 80-130 MB and costs half a minute to compile, the same for every target.
    # A target whose own flags change what the headers compile to (-fPIC, -pthread) keeps its own.
    cmake_parse_arguments(SPEEDUP "TESTS;OWN_PCH" "" "" ${ARGN})
    if(SPEEDUP_OWN_PCH)
      target_precompile_headers(${name} PRIVATE ${pch})
    else()
      if(SPEEDUP_TESTS)
        kiv_pch_donor(donor "${pch}" TESTS)
      else()
        kiv_pch_donor(donor "${pch}" "")
      endif()
      target_precompile_headers(${name} REUSE_FROM ${donor})
      # A precompiled header is only used with the macros it was made with; fmt's come with it.
      if("${pch}" MATCHES "fmt/")
        target_link_libraries(${name} PRIVATE fmt::fmt)
      endif()
    endif()
  endif()
  if(KIV_UNITY)
    # The batches are written once the directory is read, when every file's properties are set.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kiv_unity_batches [[${name}]])")
  endif()
endfunction()

# The target that compiles the precompiled headers <pch> for libraries, or with TESTS for tests
# (whose debug information differs, and which see GoogleTest's macros).
function(kiv_pch_donor out pch kind)
  string(MD5 key "${pch};${kind}")
  string(SUBSTRING "${key}" 0 10 key)
  set(donor kiv_pch_${key})
  if(NOT TARGET ${donor})
    set(source "${CMAKE_BINARY_DIR}/pch/${donor}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// compiles the shared precompiled headers\n" @ONLY)
    add_library(${donor} OBJECT "${source}")
    # The libraries' header is compiled as their files are: position-independent in shared ones.
    if(kind STREQUAL "" AND KIV_SHARED_LIBS)
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    if("${pch}" MATCHES "fmt/")
      target_link_libraries(${donor} PRIVATE fmt::fmt tl::expected nlohmann_json::nlohmann_json)
    endif()
    if(kind STREQUAL "TESTS")
      target_link_libraries(${donor} PRIVATE GTest::gmock GTest::gtest)
      target_compile_options(${donor} PRIVATE ${KIV_TEST_DEBUG_INFO})
    endif()
    target_precompile_headers(${donor} PRIVATE ${pch})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# Replaces the project files of target <name> by unity batches of KIV_BATCH_FILES files each, in
# the order the target lists them. A batch includes its files by their path from the repository
# root, so that its text, and with it the compiler cache's key, is the same in every checkout
# (CMake's own unity files include absolute paths, and a clone at another path missed the cache
# for every batch). Files marked SKIP_UNITY_BUILD_INCLUSION, and generated ones, compile alone; so
# do, in a sanitized Debug tree, files marked KIV_HEAVY and those cmake/KivSanitizedAlone.cmake
# names (each takes near a gigabyte or more to compile there by itself: a batch would add its
# neighbours to that), and every file of the targets it names.
function(kiv_unity_batches name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  set(kept "")
  set(batches "")
  set(batch "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    set(path "${source}")
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${dir}/${path}")
    endif()
    get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    if(KIV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
      get_source_file_property(heavy "${source}" KIV_HEAVY)
      if(heavy OR relative IN_LIST KIV_SANITIZED_ALONE OR name IN_LIST KIV_SANITIZED_FILE_BY_FILE)
        set(skip ON)
      endif()
    endif()
    string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" in_sources)
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    if(skip OR NOT path MATCHES "\\.cpp$" OR NOT in_sources EQUAL 0 OR in_build EQUAL 0)
      list(APPEND kept "${source}")
      continue()
    endif()
    string(APPEND batch "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL KIV_BATCH_FILES)
      kiv_write_unity_batch(${name} ${index} "${batch}" written)
      list(APPEND batches "${written}")
      set(batch "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    kiv_write_unity_batch(${name} ${index} "${batch}" written)
    list(APPEND batches "${written}")
  endif()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept} ${batches})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
endfunction()

# Writes one batch (only when its text changed, so that configuring again rebuilds nothing).
function(kiv_write_unity_batch name index text out)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_unity/batch_${index}.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "// generated: one compile batch of ${name}\n${text}" @ONLY)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

function(kiv_library name)
  cmake_parse_arguments(ARG "OWN_PCH" "DIR" "DEPS;PUBLIC_DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/(tests|testing)/")
  kiv_add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  if(NOT DEFINED ARG_PCH)
    set(ARG_PCH ${KIV_PCH_HEADERS})
  endif()
  if(ARG_OWN_PCH)
    kiv_build_speedups(${name} "${ARG_PCH}" OWN_PCH)
  else()
    kiv_build_speedups(${name} "${ARG_PCH}")
  endif()
  kiv_testing_library(${name} "${ARG_DIR}" "${ARG_PUBLIC_DEPS}" "${ARG_DEPS}" "${ARG_OWN_PCH}")
  set_property(GLOBAL APPEND PROPERTY KIV_PRODUCTION_TARGETS ${name})
endfunction()

# <name>_testing: the test support of library <name> (its testing/ folder), with that of the libraries
# it is built on, for the tests, benchmarks and fuzz programs; the library itself never carries it
# (a check over the built libraries and programs, BuildTesting.ProductionHasNoTestSupport, says so).
# A library without a testing/ folder gets an interface target that passes on its bases' support.
# Test support compiles as its library does, with the same dependencies.
function(kiv_testing_library name dir public_deps deps own_pch)
  if(NOT (KIV_TESTS OR KIV_FUZZ OR KIV_BENCH))
    return()
  endif()
  set(bases "")
  foreach(dep IN LISTS public_deps)
    if(TARGET ${dep}_testing)
      list(APPEND bases ${dep}_testing)
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/testing/*.cpp")
  if(NOT sources)
    add_library(${name}_testing INTERFACE)
    target_link_libraries(${name}_testing INTERFACE ${name} ${bases})
    return()
  endif()
  kiv_add_library(${name}_testing ${sources})
  target_compile_options(${name}_testing PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name}_testing PUBLIC ${name} ${bases} PRIVATE ${deps})
  if(own_pch)
    # A library's own precompiled header is made with its export macro and fits no other library;
    # one of its own would cost more than the few batches of test support it would serve.
    kiv_build_speedups(${name}_testing "")
  else()
    kiv_build_speedups(${name}_testing "${KIV_PCH_HEADERS}")
  endif()
endfunction()

# The libraries <deps> with their test support, for the programs that test or measure them.
function(kiv_with_testing out)
  set(linked "")
  foreach(dep IN LISTS ARGN)
    list(APPEND linked ${dep})
    if(TARGET ${dep}_testing)
      list(APPEND linked ${dep}_testing)
    endif()
  endforeach()
  set(${out} ${linked} PARENT_SCOPE)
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
  kiv_with_testing(deps ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${deps} GTest::gmock GTest::gtest_main)
  if(NOT DEFINED ARG_PCH)
    set(ARG_PCH ${KIV_PCH_HEADERS})
  endif()
  kiv_build_speedups(${name} "${ARG_PCH};<gtest/gtest.h>" TESTS)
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
  kiv_with_testing(deps ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${deps} benchmark::benchmark_main)
  # Benchmarks are measured in Release; other trees build them only so that they cannot rot, and
  # leave debug information and symbols out of them (their objects were most of the Debug tree's
  # benchmark folder, for programs that are stripped anyway).
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    kiv_stripped_program(${name})
  endif()
endfunction()

# A program built only so that it cannot rot (a benchmark outside Release, a fuzz replay): no debug
# information or symbols. (Precompiled headers gain them nothing: their compile time is the
# project's own headers.)
function(kiv_stripped_program name)
  target_compile_options(${name} PRIVATE -g0)
  target_link_options(${name} PRIVATE -Wl,--strip-all)
endfunction()

# The test that no production library or program (<programs>, and every kiv_library) carries test
# support. Called once every library is defined.
function(kiv_check_no_test_support)
  if(NOT KIV_TESTS)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY KIV_PRODUCTION_TARGETS)
  set(files "")
  foreach(target IN LISTS targets ARGN)
    list(APPEND files "$<TARGET_FILE:${target}>")
  endforeach()
  list(JOIN files "|" files)
  add_test(NAME BuildTesting.ProductionHasNoTestSupport
           COMMAND "${CMAKE_COMMAND}" -D "NM=${CMAKE_NM}" -D "FILES=${files}"
                   -P "${KIV_CMAKE_DIR}/KivNoTestSupport.cmake")
  # The check itself finds test support where there is some.
  add_test(NAME BuildTesting.TestSupportIsFoundWhereItIs
           COMMAND "${CMAKE_COMMAND}" -D "NM=${CMAKE_NM}" -D "FILES=$<TARGET_FILE:kiv_host_testing>"
                   -P "${KIV_CMAKE_DIR}/KivNoTestSupport.cmake")
  set_tests_properties(BuildTesting.TestSupportIsFoundWhereItIs PROPERTIES
                       PASS_REGULAR_EXPRESSION "production code carries test support:.*kiv_host::testing::")
endfunction()
