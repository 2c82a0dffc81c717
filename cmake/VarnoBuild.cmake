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
# programs. Shared libraries with the sanitizers, linked by mold 1.10 or lld 14,
# crash the loader before main; gold links them right in about half the
# default linker's time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(VARNO_FAST_LINKER ld.lld)
  if(VARNO_FAST_LINKER)
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fuse-ld=lld>)
  endif()
  find_program(VARNO_GOLD_LINKER ld.gold)
  if(VARNO_GOLD_LINKER)
    add_link_options($<$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>>:-fuse-ld=gold>)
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
# Their tests carry the ctest label "window". In the sanitizer tree they run
# without the leak check (their tests' environment says so): Qt's platform
# plugins and Mesa are unloaded before it runs, so their own allocations show
# as leaks from no module, and its tracer crashes beside llvmpipe's threads.
option(VARNO_WINDOWS "Build the window deliverables" ON)
# varno_window_folder(): first line of a window deliverable's CMakeLists.txt;
# ends that file when windows are not built (a macro's return() leaves its
# caller), else labels every test of the folder.
macro(varno_window_folder)
  if(NOT VARNO_WINDOWS)
    return()
  endif()
  set_property(DIRECTORY PROPERTY LABELS window)
  set(VARNO_WINDOW_FOLDER ON)
  cmake_language(DEFER CALL _varno_window_folder_tests_env)
endmacro()

# VARNO_XVFB: the command prefix that runs a test on an X server of its own
# (scripts/xvfb-run-free, "--screen WxHxD" may follow); empty without Xvfb.
# Each server takes a free display itself, so these tests run side by side.
find_program(VARNO_XVFB_SERVER Xvfb)
if(VARNO_XVFB_SERVER)
  set(VARNO_XVFB ${CMAKE_SOURCE_DIR}/scripts/xvfb-run-free)
else()
  set(VARNO_XVFB "")
endif()

# The environment a window test runs in ("" outside the sanitizer tree).
function(varno_window_test_env out)
  if(VARNO_FUZZ OR VARNO_SANITIZE)
    set(${out} "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# At the end of a window folder: every test it added with add_test runs in
# the window tests' environment. (Its GoogleTest suites get it when they are
# listed, varno_discover_suites.)
function(_varno_window_folder_tests_env)
  varno_window_test_env(env)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(env AND tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${env})
  endif()
endfunction()

# _varno_moc_only_if_needed(TARGET): AUTOMOC (on for every target of a Qt
# folder) off for TARGET when none of its sources, nor a header beside one of
# the same name, declares a Qt object or includes moc output: its automoc step
# and empty moc source would cost a compiler start each for nothing.
function(_varno_moc_only_if_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(stem "${path}" NAME_WLE)
    foreach(file "${path}" "${dir}/${stem}.h" "${dir}/${stem}.hpp")
      if(EXISTS "${file}")
        file(STRINGS "${file}" found LIMIT_COUNT 1
             REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|moc_|[.]moc\"")
        if(found)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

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
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  _varno_moc_only_if_needed(${name}_core)
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${name}_core -Wl,--no-whole-archive)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()

# The test programs' own compile options (varno_tests says why).
if(VARNO_FUZZ OR VARNO_SANITIZE)
  set(VARNO_TEST_COMPILE_OPTIONS -O0 -fno-sanitize=all)
  if(VARNO_FUZZ AND NOT VARNO_FUZZ_COMPARES)
    # The fuzz coverage is a flag of its own there, which -fno-sanitize=all
    # leaves on.
    list(APPEND VARNO_TEST_COMPILE_OPTIONS -fno-sanitize-coverage=inline-8bit-counters)
  endif()
else()
  set(VARNO_TEST_COMPILE_OPTIONS "")
endif()

# varno_tests(NAME SOURCES... LINKS libs...): one GoogleTest binary per deliverable.
function(varno_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(STATUS "${name}: no tests yet, not built")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Not installed (cmake/VarnoInstall.cmake).
  set_target_properties(${name} PROPERTIES VARNO_TEST ON)
  _varno_moc_only_if_needed(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  varno_paths(${name} VARNO_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
  # In the sanitizer tree the sanitizers watch the libraries and programs under
  # test; the test programs' own sources (assertions, fixtures, oracles) are
  # compiled plainly: instrumented at -O1 they took most of that tree's build.
  target_compile_options(${name} PRIVATE ${VARNO_TEST_COMPILE_OPTIONS})
  # g++ takes a GoogleTest assertion that is the whole body of an `if`
  # without braces for an ambiguous else: the macro ends in an if-else of
  # its own, whose guard against that ambiguity g++ does not see. And g++ 12
  # at -O3 takes a text literal put before a temporary string ("m" +
  # std::to_string(i), the tests' names for their rows and models) for an
  # overlapping copy (-Wrestrict), inside the standard library's inlining.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-dangling-else -Wno-restrict)
  endif()
  varno_discover_suites(${name})
endfunction()

# varno_discover_suites(TARGET): one ctest test per GoogleTest suite of the
# test program TARGET (its cases run in one process, filtered by suite). A
# process per case cost most of the sanitizer tree's test time: each start of
# an instrumented program loads and maps dozens of instrumented libraries, and
# each exit scans for leaks. The list is made when the program is linked
# (cmake/VarnoSuiteScan.cmake), as gtest_discover_tests does. Suites named in
# the program's VARNO_CASE_SUITES property run a test per case instead.
function(varno_discover_suites name)
  set(env "VARNO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(VARNO_WINDOW_FOLDER)
    varno_window_test_env(window_env)
    if(window_env)
      string(APPEND env "|${window_env}")
    endif()
  endif()
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
      -D CTEST_FILE=${suites_file}
      -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
      "-DTEST_ENV=${env}"
      "-DSPLIT_SUITES=$<JOIN:$<TARGET_PROPERTY:${name},VARNO_CASE_SUITES>,|>"
      -P ${CMAKE_SOURCE_DIR}/cmake/VarnoSuiteScan.cmake
    VERBATIM)
  file(WRITE ${include_file}
"if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
