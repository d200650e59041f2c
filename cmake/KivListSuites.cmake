# Run after each link of a test binary: lists its GoogleTest suites and writes a ctest file with one
# test per suite. Arguments: EXECUTABLE, OUTPUT, TARGET, WORKING_DIRECTORY.

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET}: listing its tests failed (${result}):\n${listing}\n${errors}")
endif()

# A suite line starts in the first column and ends with a dot, perhaps followed by a comment naming
# a type parameter; test names follow indented.
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    string(APPEND content
      "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " ENVIRONMENT \"\${${TARGET}_ENVIRONMENT}\" LABELS [==[${TARGET}]==])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
# Rewrite only on change, so a relink that adds no suite leaves ctest's file as it was.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
