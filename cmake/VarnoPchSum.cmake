# cmake -DCOMPILER=... -DFLAGS=a|b|... -DHEADER=... -DSUM=... -DDEPFILE=...
#       -DBUILD_ROOT=... -DSOURCE_ROOT=... -P VarnoPchSum.cmake
# Writes SUM: one hash of what the PCH of HEADER is made from, the same in
# every clone of the tree (cmake/VarnoPch.cmake says why): the compiler's
# version, the flags, and every header the compiler reads for HEADER with the
# hash of its contents, each path with the tree's roots taken out. DEPFILE
# lists those headers for the build tool.
string(REPLACE "|" ";" flags "${FLAGS}")
list(FILTER flags EXCLUDE REGEX "^(-D|-I)?$")
execute_process(COMMAND ${COMPILER} ${flags} -x c++-header -M -MT pch ${HEADER}
  OUTPUT_VARIABLE deps RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the headers of ${HEADER} could not be listed:\n${err}")
endif()
execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE version)
string(REPLACE "\\\n" " " deps "${deps}")
string(REGEX REPLACE "^pch:" "" deps "${deps}")
separate_arguments(files UNIX_COMMAND "${deps}")
list(REMOVE_DUPLICATES files)
list(SORT files)
set(text "${version}\n${FLAGS}\n")
foreach(file ${files})
  file(SHA256 "${file}" hash)
  string(APPEND text "${file} ${hash}\n")
endforeach()
string(REPLACE "${BUILD_ROOT}" "<build>" text "${text}")
string(REPLACE "${SOURCE_ROOT}" "<source>" text "${text}")
string(SHA256 sum "${text}")
list(TRANSFORM files REPLACE " " "\\\\ ")
list(JOIN files " \\\n  " listed)
file(WRITE "${DEPFILE}" "${SUM}: \\\n  ${listed}\n")
set(old "")
if(EXISTS "${SUM}")
  file(READ "${SUM}" old)
endif()
# The file changes only with its contents.
if(NOT old STREQUAL "${sum}\n")
  file(WRITE "${SUM}" "${sum}\n")
endif()
