# Compiler launcher, linker, warnings and sanitizers shared by every target.

find_program(KIV_CCACHE ccache)
if(KIV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${KIV_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${KIV_CCACHE}")
endif()

find_program(KIV_LLD ld.lld)
if(KIV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Tests run the real algorithms over sizeable inputs; -Og keeps them quick without losing debuggability.
  add_compile_options(-Og)
endif()

if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our own code; third-party targets opt out.
set(KIV_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
