# Every public header (a folder's include/) compiles on its own: a source
# that includes it first, and nothing else, builds. A header that leans on
# what its users happen to include before it (or on a precompiled header, or
# on the sources a unity batch puts before it) breaks the first user that
# includes it in another order, and one compiler may accept what the other
# does not: clang instantiates a template's members at the end of a source,
# where a class declared ahead may have become complete, g++ where it is
# used.
#
# One tiny source per header, generated at configure time, included twice (a
# header without its guard fails), compiled in one object library per owner
# of the include folder with that owner's usage requirements: without
# precompiled headers, unity batches or moc, unoptimised and without the
# sanitizers. Nothing links the objects; they are part of the normal build,
# so the tests' build (scripts/test, CI) fails on such a header.
#
# On by default in the sanitizer tree, the one the tests and CI build; the
# release tree can turn it on (-DVARNO_HEADER_CHECK=ON) to see the headers
# through g++.

if(VARNO_FUZZ OR VARNO_SANITIZE)
  set(_varno_header_check_default ON)
else()
  set(_varno_header_check_default OFF)
endif()
option(VARNO_HEADER_CHECK "Compile every public header on its own in the build"
       ${_varno_header_check_default})

# Called once at the end of the top folder, after the precompiled headers are
# given out (the check's targets must not get one).
function(varno_header_check)
  if(NOT VARNO_HEADER_CHECK)
    return()
  endif()
  _varno_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(claimed "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|INTERFACE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(NOT dirs)
      continue()
    endif()
    # The first target that offers a folder's include/ owns it (a
    # deliverable's static core, made before its shared library).
    set(headers "")
    foreach(dir ${dirs})
      string(FIND "${dir}" "${CMAKE_SOURCE_DIR}/" at)
      if(NOT at EQUAL 0 OR NOT dir MATCHES "/include$" OR dir IN_LIST claimed)
        continue()
      endif()
      list(APPEND claimed ${dir})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.h)
      list(APPEND headers ${found})
    endforeach()
    if(NOT headers)
      continue()
    endif()
    list(SORT headers)
    set(sources "")
    set(gen_dir ${CMAKE_BINARY_DIR}/varno_headers/${target})
    foreach(header ${headers})
      string(REGEX REPLACE "\\.h$" ".cpp" source "${gen_dir}/${header}")
      set(content "#include \"${header}\"\n#include \"${header}\"\n")
      # Written only when it changes, so a new configure rebuilds nothing.
      if(EXISTS ${source})
        file(READ ${source} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL content)
        file(WRITE ${source} "${content}")
      endif()
      list(APPEND sources ${source})
    endforeach()
    set(check varno_headers_${target})
    add_library(${check} OBJECT ${sources})
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${check} PRIVATE ${target})
    # Only the parse matters: no optimisation, no sanitizer instrumentation.
    target_compile_options(${check} PRIVATE -O0 ${VARNO_TEST_COMPILE_OPTIONS})
  endforeach()
endfunction()
