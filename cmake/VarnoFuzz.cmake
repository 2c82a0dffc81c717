# Fuzz targets of the readers of outside data (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, clang).
#
# The sanitizer tree (scripts/build asan|fuzz -> out/asan) configures with
# clang and VARNO_FUZZ=ON: `scripts/build asan` builds everything there (the
# tests run under the sanitizers), `scripts/build fuzz` only the target
# `varno_fuzz`: every fuzz target and what it links. In every other
# configuration the functions below do nothing, so a deliverable may call them
# unconditionally beside its own targets.
#
# varno_fuzz_target(NAME SOURCES files... [LINKS libs...]
#                   [CORPUS dirs...] [SEEDS files...] [OPTIONS flags...])
#   NAME     the fuzz target, an executable fuzz_NAME; names are unique.
#   SOURCES  the harness: defines LLVMFuzzerTestOneInput (no main).
#   LINKS    what the harness links (usually the deliverable's NAME_core).
#   CORPUS   folders of seed inputs read as they are: small hostile files and
#            fixed findings committed under testdata/fuzz/NAME, real files of
#            Debian packages (/usr/share/...). Missing folders are skipped.
#   SEEDS    sources of a seed writer, an executable run once as
#            `fuzz_NAME_seeds OUTDIR` before fuzzing: it writes seed inputs
#            made by the project's own writers (nothing is committed in bulk).
#   OPTIONS  extra libFuzzer flags for this target (-max_len=..., -dict=...).
#
# Every harness and seed writer sees cmake/fuzz on its include path
# (FuzzInput.h: the input as a file for readers that take paths, and a fresh
# folder per run).
#
# The targets are listed in out/asan/fuzz_targets.tsv, which scripts/fuzz reads.

option(VARNO_FUZZ "Build the fuzz targets (clang, libFuzzer, ASan and UBSan)" OFF)

if(VARNO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARNO_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/build fuzz)")
  endif()
  # Every library the harnesses link carries coverage and the sanitizers; only
  # the fuzz executables link libFuzzer's driver.
  # The sanitizer tree, where every test runs too, carries only libFuzzer's
  # inline edge counters: its comparison tracing (a call at every compare and
  # switch) took close to half the CPU of the compare-heavy tests (the layer
  # composer's 131 s against 72 s) for nothing the tests use. The long fuzz
  # runs (scripts/fuzz SECONDS) build a tree of their own, out/fuzz, with
  # VARNO_FUZZ_COMPARES: libFuzzer's whole instrumentation, whose traced
  # comparisons find the magic numbers and lengths of the file formats.
  # Either way without libFuzzer's table of instrumented PCs: an entry of it is
  # a pointer for the loader to relocate at every start, about half of an
  # instrumented program's relocations; libFuzzer steers by the counters and
  # the traced comparisons, not by the table; without it it only prints no
  # covered-PC count.
  option(VARNO_FUZZ_COMPARES "Fuzz coverage traces comparisons too (the long fuzz runs' tree)" OFF)
  # The sanitizer tree also leaves out three of UndefinedBehaviorSanitizer's
  # checks, which cost up to a quarter of its libraries' compile time (2 cores
  # build it on every CI run) for little the tree does not see otherwise:
  # object-size (AddressSanitizer reports every access past an object),
  # pointer-overflow (a wrapped pointer that is used is such an access) and
  # alignment (our readers copy fields out of buffers with memcpy; x86-64
  # loads misaligned data as it is). The long fuzz runs' tree keeps them.
  if(VARNO_FUZZ_COMPARES)
    set(coverage -fsanitize=fuzzer-no-link -fno-sanitize-coverage=pc-table)
  else()
    set(coverage -fsanitize-coverage=inline-8bit-counters
                 -fno-sanitize=pointer-overflow,object-size,alignment)
  endif()
  add_compile_options(-fsanitize=address,undefined ${coverage}
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(varno_fuzz)
  set_property(GLOBAL PROPERTY VARNO_FUZZ_ROWS "")
endif()

function(varno_fuzz_target name)
  if(NOT VARNO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;CORPUS;SEEDS;OPTIONS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "varno_fuzz_target(${name}): no SOURCES")
  endif()
  set(exe fuzz_${name})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LINKS})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fuzz)
  add_dependencies(varno_fuzz ${exe})

  set(seeds "-")
  if(ARG_SEEDS)
    add_executable(${exe}_seeds ${ARG_SEEDS})
    target_link_libraries(${exe}_seeds PRIVATE ${ARG_LINKS})
    target_include_directories(${exe}_seeds PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fuzz)
    add_dependencies(varno_fuzz ${exe}_seeds)
    set(seeds "$<TARGET_FILE:${exe}_seeds>")
  endif()
  set(corpus "")
  foreach(dir ${ARG_CORPUS})
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    endif()
    list(APPEND corpus "${dir}")
  endforeach()
  list(JOIN corpus ":" corpus)
  if(corpus STREQUAL "")
    set(corpus "-")
  endif()
  list(JOIN ARG_OPTIONS " " options)
  if(options STREQUAL "")
    set(options "-")
  endif()
  # name, fuzz executable, seed writer, corpus folders, libFuzzer flags
  set_property(GLOBAL APPEND PROPERTY VARNO_FUZZ_ROWS
    "${name}\t$<TARGET_FILE:${exe}>\t${seeds}\t${corpus}\t${options}")
endfunction()

function(varno_fuzz_write_list)
  get_property(rows GLOBAL PROPERTY VARNO_FUZZ_ROWS)
  list(SORT rows)
  list(JOIN rows "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.tsv CONTENT "${text}\n")
endfunction()

if(VARNO_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varno_fuzz_write_list)
endif()
