# Compiler settings shared by every target, and the helpers that give each
# deliverable the same shape: a shared library with one export macro, its
# sources also in a static core for tests and examples, and one test binary.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# A fast linker links the many test programs and shared libraries in a
# fraction of the default linker's time: mold for g++, lld for clang's
# programs. Shared libraries with the sanitizers stay with the default linker:
# linked by mold 1.10 or lld 14 they crash the loader before main.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(VARNO_FAST_LINKER ld.lld)
  if(VARNO_FAST_LINKER)
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fuse-ld=lld>)
  endif()
else()
  find_program(VARNO_FAST_LINKER mold)
  if(VARNO_FAST_LINKER)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# Layer bitmaps and height maps must not depend on the compiler's choice to
# fuse a multiply and an add: results are the same on every processor.
add_compile_options(-Wall -Wextra -ffp-contract=off)
# __FILE__ (in every test assertion) names a source by its path in the tree,
# not on this machine, so an object is the same in every clone of the tree.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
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

# Window deliverables (Qt widgets, the 3D view, the programs built on them).
# The sanitizer tree leaves them out (VARNO_WINDOWS=OFF): Qt and Mesa are not
# instrumented, and the readers, cores, daemons and link they use are tested
# there through their own programs. Their tests carry the ctest label "window",
# so CI runs them in the release tree and every other test under the
# sanitizers, each test once.
option(VARNO_WINDOWS "Build the window deliverables" ON)
# varno_window_folder(): first line of a window deliverable's CMakeLists.txt;
# ends that file when windows are not built (a macro's return() leaves its
# caller), else labels every test of the folder and its subfolders.
macro(varno_window_folder)
  if(NOT VARNO_WINDOWS)
    return()
  endif()
  set_property(DIRECTORY PROPERTY LABELS window)
  set(VARNO_WINDOW_FOLDER ON)
  set_property(GLOBAL APPEND PROPERTY VARNO_WINDOW_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
endmacro()

# varno_window_tests_target(): the target `varno_window_tests`, every target of
# the window folders and what they need (their test programs name the programs
# they start through varno_paths): what CI's release tree builds.
function(_varno_window_dir_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _varno_window_dir_targets(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
function(varno_window_tests_target)
  add_custom_target(varno_window_tests)
  get_property(dirs GLOBAL PROPERTY VARNO_WINDOW_DIRS)
  foreach(dir ${dirs})
    _varno_window_dir_targets(${dir} targets)
    if(targets)
      add_dependencies(varno_window_tests ${targets})
    endif()
  endforeach()
endfunction()
# CI's release tree runs only the window tests; the other test programs are
# then left out of its default build (each still builds on request).
option(VARNO_ONLY_WINDOW_TESTS "Build and list only the window deliverables' tests" OFF)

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
  varno_paths(${name} VARNO_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
  # In the sanitizer tree the sanitizers watch the libraries and programs under
  # test; the test programs' own sources (assertions, fixtures, oracles) are
  # compiled plainly: instrumented at -O1 they took most of that tree's build.
  if(VARNO_FUZZ OR VARNO_SANITIZE)
    target_compile_options(${name} PRIVATE -O0 -fno-sanitize=all)
  endif()
  if(VARNO_ONLY_WINDOW_TESTS AND NOT VARNO_WINDOW_FOLDER)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VARNO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# varno_paths(TARGET NAME VALUE [NAME VALUE...]): paths the test or benchmark
# program TARGET reads at run time: VARNO_SOURCE_DIR, and each NAME as a macro
# of its own. The values (generator expressions allowed) go into one source
# generated for the program and kept out of its unity batches; the compiled
# tests see only the names (cmake/VarnoTestPaths.h), so their objects are the
# same in every clone and the compiler cache serves them all.
function(varno_paths target)
  set(args ${ARGN})
  get_target_property(entries ${target} VARNO_PATH_ENTRIES)
  if(NOT entries)
    set(entries "")
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/cmake/VarnoTestPaths.h)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL _varno_write_paths [[${target}]] [[${source}]])")
  endif()
  while(args)
    list(POP_FRONT args key value)
    if(NOT key STREQUAL "VARNO_SOURCE_DIR")
      target_compile_definitions(${target} PRIVATE "${key}=(::varno_test_paths::Get(\"${key}\"))")
    endif()
    string(APPEND entries "  if (std::strcmp(name, \"${key}\") == 0) return \"${value}\";\n")
    # A program the test starts is built with it.
    if(value MATCHES "^\\$<TARGET_FILE:([A-Za-z0-9_.+-]+)>$")
      add_dependencies(${target} ${CMAKE_MATCH_1})
    endif()
  endwhile()
  set_target_properties(${target} PROPERTIES VARNO_PATH_ENTRIES "${entries}")
endfunction()

function(_varno_write_paths target source)
  get_target_property(entries ${target} VARNO_PATH_ENTRIES)
  file(GENERATE OUTPUT ${source} CONTENT
"// Generated by CMake: the paths this program finds its data and helpers by.
#include <cstring>
namespace varno_test_paths {
const char* Get(const char* name) {
${entries}  return \"\";
}
} // namespace varno_test_paths
")
endfunction()
