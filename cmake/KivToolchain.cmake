# Compiler launcher, linker, warnings and sanitizers shared by every target.

find_program(KIV_CCACHE ccache)
if(KIV_CCACHE)
  set(KIV_CCACHE_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/compile-launcher" "${KIV_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${KIV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KIV_CCACHE_LAUNCHER})
endif()

find_program(KIV_LLD ld.lld)
if(KIV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug information is most of a Debug tree's size (every test program links the whole stack):
# objects and programs keep it compressed, which debuggers read as it is. Static libraries are thin,
# naming their objects instead of copying them.
add_compile_options(-gz=zlib)
add_link_options(-Wl,--compress-debug-sections=zlib)
# Each function and object in a section of its own, and programs keep only the ones they reach: a
# fuzz replay or a benchmark links the whole stack's libraries but uses a corner of them. Not in the
# sanitized Debug tree, whose programs link the libraries shared and use all of their own objects:
# there the sections only cost (a batch of three core files 3.2 MB instead of 2.6 MB with clang).
if(NOT (KIV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug"))
  add_compile_options(-ffunction-sections -fdata-sections)
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--gc-sections")
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Tests run the real algorithms over sizeable inputs; -Og keeps them quick without losing debuggability.
  add_compile_options(-Og)
endif()

# Test code needs line tables for its backtraces, not full variable information: -g1 halves the
# cost of debug information in the heaviest (template-laden) files.
set(KIV_TEST_DEBUG_INFO $<$<CONFIG:Debug>:-g1>)

if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitized tree is for finding faults, whose reports need function names and lines: line
  # tables alone keep its objects and its compiles' memory near the Debug tree's.
  add_compile_options($<$<CONFIG:Debug>:-g1>)
  # Built with GCC (./dev builds this tree with clang), a compile's peak memory is mostly the front
  # end's garbage: GCC collects only once its heap has doubled past 128 MB (its default on a machine
  # with a gigabyte or more), and a sanitized file that includes the core's headers peaked at 1.8 GB.
  # Collecting after 20 % of growth past 64 MB takes a quarter off each peak (actions.cpp 1.79 ->
  # 1.35 GB) and changes no byte of the output.
  add_compile_options("$<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Debug>>:--param=ggc-min-expand=20;--param=ggc-min-heapsize=65536>")
  # Third-party code clang compiles into ours, left unchecked (the list says why). Given by the
  # option's older name, the one the compiler cache knows to hash the list's text under.
  add_compile_options("$<$<CXX_COMPILER_ID:Clang>:-fsanitize-blacklist=${CMAKE_CURRENT_LIST_DIR}/sanitizer-ignorelist.txt>")
  add_link_options(-fsanitize=address,undefined)
  # Oniguruma (under kiv-grammar) also exports POSIX `regcomp` and `regexec` under the C library's
  # names, and loads ahead of it. The sanitizer runtime looks the two up apart and finds Oniguruma's
  # `regcomp` but the C library's `regexec`, so a regex another library compiles (Mesa matches its
  # driver configuration with one) is run by the other engine, and the run deadlocks. Sanitized
  # programs name the C library first, so both are its own.
  add_link_options("LINKER:--push-state,--no-as-needed,-lc,--pop-state")
endif()

# Warnings for our own code; third-party targets opt out.
# GCC's maybe-uninitialized analysis runs on optimized code and, once std::variant and std::optional
# copies are inlined, reports members of the alternative not held; every report it made on our
# optimized builds was of that kind. Its object-size checks (stringop, restrict, array-bounds) do the
# same with libstdc++'s strings: in the Release tree they reported some sixty sizes past 2^63 and
# offsets past the small-string buffer in `"literal" + std::string` and `v.back()` of vectors the
# test had just filled, none reachable. Debug builds keep all four warnings.
# clang (the sanitized Debug tree's compiler) reads the standard headers from a precompiled header
# without knowing them for system headers when it instantiates their templates, and so reports
# libstdc++'s own use of what it deprecates (std::stable_sort's get_temporary_buffer) at every
# sort; GCC's trees still report a deprecated call of ours.
set(KIV_WARNINGS -Wall -Wextra -Wno-missing-field-initializers
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict;-Wno-array-bounds>"
    "$<$<AND:$<CXX_COMPILER_ID:Clang>,$<CONFIG:Debug>>:-Wno-deprecated-declarations>")
