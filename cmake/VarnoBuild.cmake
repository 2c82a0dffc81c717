# Compiler settings shared by every target, and the helpers that give each
# deliverable the same shape: a shared library with one export macro, its
# sources also in a static core for tests and examples, and one test binary.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Layer bitmaps and height maps must not depend on the compiler's choice to
# fuse a multiply and an add: results are the same on every processor.
add_compile_options(-Wall -Wextra -ffp-contract=off)
# g++ 12 merges two neighbouring double-to-float-to-double roundings into a
# plain copy when it vectorises straight-line code (the rounding is lost);
# coordinates rounded to float must stay rounded.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-slp-vectorize)
endif()

if(VARNO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# varno_deliverable(NAME SOURCES... [LINKS libs...])
# Builds NAME_core (static, all sources, internal headers reachable) and the
# shared library NAME that re-exports it. Tests and examples link NAME_core so
# they can reach the internal classes; other deliverables link NAME.
function(varno_deliverable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(STATUS "${name}: no sources yet, not built")
    return()
  endif()
  string(TOUPPER ${name} upper)
  add_library(${name}_core STATIC ${ARG_SOURCES})
  target_include_directories(${name}_core
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${name}_core PUBLIC ${upper}_BUILDING)
  target_link_libraries(${name}_core PUBLIC ${ARG_LINKS})
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${name}_core -Wl,--no-whole-archive)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()

# varno_tests(NAME SOURCES... LINKS libs...): one GoogleTest binary per deliverable.
function(varno_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(STATUS "${name}: no tests yet, not built")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VARNO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VARNO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
