# Checks that each library's own code (not its tests/ or testing/) includes only the libraries that
# stand before it in the layer order, and fails naming every include that crosses the order.
# Arguments: SOURCE_DIR (the tree to check), STAMP (a file written when the check passes, optional).

cmake_minimum_required(VERSION 3.25)

# The layer order, lowest first: a library may include those before it. The script host (kiv-js)
# implements the engine's script seam, so it stands above the engine; kiv_macos_app holds the
# composition root (the registry and the script host factory, in its root/ library) and the runner.
set(order kiv-layout kiv-package kiv-grammar kiv-markdown kiv-tex kiv-updater kiv-core kiv-base kiv-engine kiv-js
          kiv-host kiv-platform-apple kiv-platform-macos kiv_macos_app tidings)
# The component library stands on these alone.
set(kiv-base_only kiv-core kiv-markdown kiv-grammar kiv-tex)
# Edges the code still has, each in the one file that takes it (none now).
set(known "")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "KivLayers: SOURCE_DIR is not set")
endif()
set(crossings "")
list(LENGTH order layers)
foreach(lib IN LISTS order)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${lib}")
    continue()
  endif()
  list(FIND order ${lib} at)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${lib}/*.h" "${SOURCE_DIR}/${lib}/*.cpp")
  list(FILTER files EXCLUDE REGEX "/(tests|testing)/")
  foreach(file IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*$" "\\1" target "${line}")
      list(FIND order "${target}" target_at)
      if(target_at LESS 0 OR target STREQUAL lib)
        continue()
      endif()
      set(allowed TRUE)
      if(target_at GREATER at)
        set(allowed FALSE)
      elseif(DEFINED ${lib}_only)
        list(FIND ${lib}_only "${target}" listed)
        if(listed LESS 0)
          set(allowed FALSE)
        endif()
      endif()
      if(NOT allowed AND NOT "${file}>${target}" IN_LIST known)
        string(STRIP "${line}" line)
        string(APPEND crossings "  ${file}: ${line} (${lib} may not include ${target})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(crossings)
  message(FATAL_ERROR "Includes across the layer order (cmake/KivLayers.cmake lists it):\n${crossings}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "")
endif()
