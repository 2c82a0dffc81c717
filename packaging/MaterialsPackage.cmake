# The materials package (varno-materials): the station's materials module
# shipped on its own, with a version of its own and the range of application
# versions it is meant for. It needs no build tree:
#   cmake -D VERSION=V -D LOWEST=L -D HIGHEST=H -D MATERIALS=DIR -D OUT=DIR
#         -P packaging/MaterialsPackage.cmake
# MATERIALS holds the units as a material-mix database's "Materials" folder
# holds them; they are shipped in /usr/share/varno/Materials and copied into
# the station's database by the package's maintainer scripts
# (debian/materials/), which also check the range (L and H both empty: every
# version; L above H is refused here). Every unit must be whole, as a
# station's reader takes it (check_units.py, which needs python3). Writes
# OUT/varno-materials_V_all.deb.
cmake_minimum_required(VERSION 3.25)
foreach(var VERSION MATERIALS OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "materials package: ${var} not given")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9][A-Za-z0-9.+~-]*$")
  message(FATAL_ERROR "materials package: '${VERSION}' is not a package version")
endif()
# The range is written into the scripts between single quotes.
foreach(var LOWEST HIGHEST)
  if(NOT "${${var}}" MATCHES "^[0-9.]*$")
    message(FATAL_ERROR "materials package: ${var} '${${var}}' is not a dotted version")
  endif()
endforeach()
# A range whose lowest version lies above its highest fits no application:
# every station would refuse the package.
if(NOT "${LOWEST}" STREQUAL "" AND NOT "${HIGHEST}" STREQUAL "" AND LOWEST VERSION_GREATER HIGHEST)
  message(FATAL_ERROR "materials package: the lowest version ${LOWEST} is above the highest ${HIGHEST}")
endif()
if(NOT IS_DIRECTORY "${MATERIALS}")
  message(FATAL_ERROR "materials package: no folder ${MATERIALS}")
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
# A unit cut on its way would replace a station's good unit of its name with
# one no program opens: every unit must be whole before it is shipped.
find_program(PYTHON3 python3 REQUIRED)
execute_process(COMMAND ${PYTHON3} ${here}/check_units.py "${MATERIALS}" RESULT_VARIABLE cut
                ERROR_VARIABLE refused)
if(refused)
  message("${refused}")
endif()
if(cut)
  message(FATAL_ERROR "materials package: ${MATERIALS} holds units no station can read (listed above)")
endif()
get_filename_component(OUT "${OUT}" ABSOLUTE)
set(stage ${OUT}/varno-materials_${VERSION}.stage)
file(REMOVE_RECURSE ${stage})

# The units, read-only for all as dpkg installs data.
file(MAKE_DIRECTORY ${stage}/usr/share/varno/Materials)
file(COPY "${MATERIALS}/" DESTINATION ${stage}/usr/share/varno/Materials
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
set(doc ${stage}/usr/share/doc/varno-materials)
file(MAKE_DIRECTORY ${doc})
file(COPY ${here}/debian/copyright DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND sh -c "gzip -9n < '${here}/debian/changelog' > '${doc}/changelog.gz'"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "materials package: the changelog was not compressed")
endif()
file(CHMOD ${doc}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The maintainer scripts, sharing the station packages' functions.
set(VARNO_PACKAGE_ROLE materials)
set(VARNO_MATERIALS_VERSION ${VERSION})
set(VARNO_MATERIALS_LOWEST "${LOWEST}")
set(VARNO_MATERIALS_HIGHEST "${HIGHEST}")
file(STRINGS ${here}/config/models.txt model_rows REGEX "^[0-9]")
string(JOIN "\n" VARNO_PRINTER_MODELS ${model_rows})
file(READ ${here}/debian/functions.sh VARNO_SCRIPT_FUNCTIONS)
string(CONFIGURE "${VARNO_SCRIPT_FUNCTIONS}" VARNO_SCRIPT_FUNCTIONS @ONLY)
file(MAKE_DIRECTORY ${stage}/DEBIAN)
foreach(script preinst postinst postrm)
  configure_file(${here}/debian/materials/${script}.in ${stage}/DEBIAN/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
endforeach()

# md5sums and the size, as dpkg keeps them.
file(GLOB_RECURSE files RELATIVE ${stage} LIST_DIRECTORIES false ${stage}/usr/*)
list(SORT files)
set(sums "")
set(size_kb 0)
foreach(f ${files})
  file(MD5 ${stage}/${f} sum)
  string(APPEND sums "${sum}  ${f}\n")
  file(SIZE ${stage}/${f} bytes)
  math(EXPR size_kb "${size_kb} + (${bytes} + 1023) / 1024")
endforeach()
file(GLOB_RECURSE folders RELATIVE ${stage} LIST_DIRECTORIES true ${stage}/usr/*)
list(LENGTH folders entries)
list(LENGTH files file_count)
math(EXPR size_kb "${size_kb} + ${entries} - ${file_count}")
file(WRITE ${stage}/DEBIAN/md5sums "${sums}")
if("${LOWEST}" STREQUAL "" OR "${HIGHEST}" STREQUAL "")
  set(range "every version of the application")
else()
  set(range "the application's versions ${LOWEST} to ${HIGHEST}")
endif()
file(WRITE ${stage}/DEBIAN/control "Package: varno-materials
Version: ${VERSION}
Architecture: all
Maintainer: Varno Studio packaging <packaging@varno-studio.org>
Installed-Size: ${size_kb}
Depends: varno-common
Section: misc
Priority: optional
Homepage: https://varno-studio.org/
Description: Varno Studio: materials module
 The material-mix units of the materials module, installed into the
 station's material-mix database (replacing the units of the same names)
 on its own, without installing the application again; meant for
 ${range}.
")
file(CHMOD ${stage}/DEBIAN/control ${stage}/DEBIAN/md5sums
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(deb ${OUT}/varno-materials_${VERSION}_all.deb)
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${stage} ${deb}
                OUTPUT_QUIET RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
  message(FATAL_ERROR "materials package: dpkg-deb failed")
endif()
