# kiv_library(<name> DIR <dir> [DEPS ...] [PUBLIC_DEPS ...])
#   One static library from every .cpp under <dir>, skipping tests/ folders.
# kiv_tests(<name> DIR <dir> DEPS ... [ENV VAR=value ...])
#   One GoogleTest executable from every .cpp under <dir>, registered with ctest. Every test sees
#   KIV_SOURCE_DIR, and FONTCONFIG_FILE pointing at the project's pinned font configuration.

function(kiv_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

function(kiv_tests name)
  if(NOT KIV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "DEPS;ENV" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  # The environment is a list, and a list handed through gtest_discover_tests' PROPERTIES arrives
  # split into separate properties (only its first entry would be set); so it is set on the discovered
  # tests by a ctest script of our own that runs after the discovery's.
  set(env "KIV_SOURCE_DIR=${CMAKE_SOURCE_DIR};FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf;KIV_LOG_STDERR=0;${ARG_ENV}")
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${env_script}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

# kiv_bench(<name> SOURCES ... DEPS ...)
function(kiv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
endfunction()
