# The layer check's own test: over a small tree holding wrong includes it must fail, naming each of
# them, and it must pass over what is allowed (a lower library, a test's include).
# Arguments: FIXTURE (the small tree).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CMAKE_COMMAND}" -D "SOURCE_DIR=${FIXTURE}" -P "${CMAKE_CURRENT_LIST_DIR}/KivLayers.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed over wrong includes:\n${out}")
endif()
foreach(expected
    "kiv-core/upward.h: #include \"kiv-host/host.h\" (kiv-core may not include kiv-host)"
    "kiv-base/beside.cpp: #include \"kiv-updater/check.h\" (kiv-base may not include kiv-updater)")
  string(FIND "${out}" "${expected}" found)
  if(found LESS 0)
    message(FATAL_ERROR "the layer check did not name: ${expected}\nIt said:\n${out}")
  endif()
endforeach()
foreach(allowed "kiv-layout/style.h" "kiv-core/element/node.h" "native_root.h")
  string(FIND "${out}" "${allowed}" found)
  if(NOT found LESS 0)
    message(FATAL_ERROR "the layer check named an allowed include (${allowed}):\n${out}")
  endif()
endforeach()
message(STATUS "the layer check failed on the wrong includes, and only on them")
