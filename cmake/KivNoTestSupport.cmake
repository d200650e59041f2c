# Fails when a production library or program (FILES, separated by `|`) defines a symbol of our test
# support (a name in one of our `<library>::testing` namespaces), naming the file and the symbols.
# Test support lives in the <library>_testing targets, which only tests, benchmarks and fuzz
# programs link.
string(REPLACE "|" ";" files "${FILES}")
set(found "")
foreach(file IN LISTS files)
  execute_process(COMMAND "${NM}" -C --defined-only "${file}"
                  COMMAND grep -E "(^|[^A-Za-z0-9_])(kiv_[a-z_]+|tidings)(::[A-Za-z0-9_]+)*::testing::"
                  OUTPUT_VARIABLE hits ERROR_VARIABLE problem RESULTS_VARIABLE status)
  list(GET status 0 nm_status)
  if(NOT nm_status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${file}: ${problem}")
  endif()
  if(hits)
    string(REGEX REPLACE "\n$" "" hits "${hits}")
    string(REPLACE "\n" ";" hits "${hits}")
    list(LENGTH hits count)
    list(SUBLIST hits 0 20 shown)
    list(JOIN shown "\n    " shown)
    string(APPEND found "  ${file}: ${count} test-support symbols, among them\n    ${shown}\n")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "production code carries test support:\n${found}")
endif()
list(LENGTH files checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no libraries or programs were given to check")
endif()
message(STATUS "no test support in ${checked} libraries and programs")
