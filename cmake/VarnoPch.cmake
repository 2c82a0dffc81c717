# Precompiled headers: the standard library, GoogleTest and Qt parsed once per
# set of compile flags instead of once per unity batch. In the sanitizer tree
# a test program's batch spent about two thirds of its time reading them.
#
# A PCH can only be used by a compile whose language options match the one
# that made it (optimisation, sanitizers, PIC or PIE), and that defines every
# macro it was made with. So the headers are precompiled once in a small host
# library per kind of target, made with the flags its users share and only
# the macros all of them define; every other target reuses its kind's PCH:
#   code          libraries and Qt users (PIC: Qt's usage requirements make
#                 its users PIC) / programs and fuzz harnesses (PIE)
#   code, Qt      the same, with Qt's Core and D-Bus headers, or its Widgets
#                 too where they link Gui, for the targets named below
#   tests         the test programs (compiled plainly, varno_tests), likewise
# Only headers of the system go in: the project's own headers change with
# every edit. Qt's headers go only to the targets of window folders
# (varno_window_folder) and to those that declare Qt objects (automoc,
# _varno_moc_only_if_needed): Qt's keywords are macros (`emit`, `signals`,
# `slots`), and a source that does not include Qt may use them as names (a
# target that merely links the D-Bus library gets the plain PCH). QtTest
# stays out: what it declares depends on which Qt libraries the user defines.
#
# The compiler cache: a PCH holds the absolute paths of the tree it was made
# in, so its bytes differ from clone to clone and a clone's first build would
# miss for every object that uses it. Beside each PCH, a ".sum" file names what
# it was made from (compiler, flags with the tree's root taken out, and each
# header it read with its contents' hash); ccache hashes that file instead of
# the PCH (pch_external_checksum, set with the other settings in
# _varno_pch_launcher below), so every clone shares the cached objects.
#
# VARNO_PCH=OFF builds without them (to check that a source includes what it
# uses: a PCH's headers are seen by every source of its users).

option(VARNO_PCH "Precompile the system headers shared by the targets" ON)

set(_VARNO_PCH_STL
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iterator>
  <limits> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <vector>)
set(_VARNO_PCH_QTCORE
  <QCoreApplication> <QDBusConnection> <QDBusConnectionInterface> <QDBusMessage> <QDir>
  <QObject> <QPointer> <QString> <QStringList> <QTimer> <QVariant>)
set(_VARNO_PCH_QTWIDGETS
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox>
  <QFileDialog> <QFormLayout> <QGridLayout> <QHBoxLayout> <QImage> <QLabel> <QLineEdit>
  <QListWidget> <QMainWindow> <QMenu> <QMessageBox> <QMouseEvent> <QPainter> <QPixmap>
  <QPushButton> <QRadioButton> <QSpinBox> <QToolButton> <QVBoxLayout> <QWidget>)

# The compiler launcher: ccache with the settings a PCH needs (its manual asks
# for pch_defines and time_macros; the ".sum" files above), whichever way
# ninja is started (scripts/build adds the tree's root, CCACHE_BASEDIR).
function(_varno_pch_launcher)
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  set(launcher ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_PCH_EXTSUM=true ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
endfunction()
if(VARNO_PCH)
  _varno_pch_launcher()
  # A user of a PCH loads it with -include-pch alone (its main header is in
  # it). CMake also names the header with "-Xclang -include -Xclang PATH",
  # an absolute path the cache cannot take relative to the tree, so each
  # clone would hash its own.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
  endif()
endif()

# True when TARGET's compile sees Qt: a Qt library among what it links, or
# among what those re-export (a static library's private links, $<LINK_ONLY>,
# give no headers and are skipped). `widgets` is set when Gui or Widgets is.
function(_varno_pch_qt_of target qt widgets)
  set(seen "")
  set(todo "")
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links)
    list(APPEND todo ${links})
  endif()
  set(found_qt FALSE)
  set(found_widgets FALSE)
  while(todo)
    list(POP_FRONT todo item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6?::")
      set(found_qt TRUE)
      if(item MATCHES "^Qt6?::(Gui|Widgets|OpenGL|OpenGLWidgets|PrintSupport)$")
        set(found_widgets TRUE)
      endif()
    endif()
    if(TARGET ${item})
      get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND todo ${next})
      endif()
    endif()
  endwhile()
  set(${qt} ${found_qt} PARENT_SCOPE)
  set(${widgets} ${found_widgets} PARENT_SCOPE)
endfunction()

# Makes the host varno_pch_KIND once: a static library of one empty source
# whose PCH holds HEADERS, compiled with OPTIONS, and the ".sum" beside it.
function(_varno_pch_host kind options headers qt_modules)
  set(host varno_pch_${kind})
  if(TARGET ${host})
    return()
  endif()
  add_library(${host} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set_target_properties(${host} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${host} PRIVATE ${options})
  set(defines "")
  set(includes "")
  # The headers of the Qt modules without their macros: a user that does not
  # link a module must not find its QT_..._LIB defined by the PCH. QT_NO_DEBUG
  # is one every Qt user of an optimised build defines.
  foreach(module ${qt_modules})
    list(APPEND includes $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  if(qt_modules)
    list(APPEND defines $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
  endif()
  if(kind MATCHES "^test")
    list(APPEND includes $<TARGET_PROPERTY:GTest::gtest,INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND defines $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>)
    # (Debian's package defines its macro as an option.)
    target_compile_options(${host} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
  endif()
  target_include_directories(${host} SYSTEM PRIVATE ${includes})
  target_compile_definitions(${host} PRIVATE ${defines})
  target_precompile_headers(${host} PRIVATE ${headers})
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  # Clang stamps a PCH with its time unless told not to; the cache needs it
  # the same from build to build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${host} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
  set(pch ${CMAKE_BINARY_DIR}/CMakeFiles/${host}.dir/cmake_pch.hxx${CMAKE_PCH_EXTENSION})
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  list(JOIN flags "|" flags)
  set(prop "$<TARGET_PROPERTY:${host},COMPILE_OPTIONS>")
  string(APPEND flags "|-std=c++${CMAKE_CXX_STANDARD}|$<JOIN:${prop},|>")
  set(prop "$<TARGET_PROPERTY:${host},COMPILE_DEFINITIONS>")
  string(APPEND flags "|-D$<JOIN:${prop},|-D>")
  set(prop "$<TARGET_PROPERTY:${host},INCLUDE_DIRECTORIES>")
  string(APPEND flags "|-I$<JOIN:${prop},|-I>")
  # The sum is made before the PCH and every user's compile (the host waits
  # for it, and its users for the host's objects), so a compile never meets
  # a sum older than the PCH. It is made again when a header it lists, the
  # header list or the flags change (its depfile lists the headers).
  set(header ${CMAKE_BINARY_DIR}/CMakeFiles/${host}.dir/cmake_pch.hxx)
  add_custom_command(OUTPUT ${pch}.sum
    COMMAND ${CMAKE_COMMAND} "-DCOMPILER=${CMAKE_CXX_COMPILER}" "-DFLAGS=${flags}"
      "-DHEADER=${header}" "-DSUM=${pch}.sum" "-DDEPFILE=${pch}.sum.d"
      "-DBUILD_ROOT=${CMAKE_BINARY_DIR}" "-DSOURCE_ROOT=${CMAKE_SOURCE_DIR}"
      -P ${CMAKE_SOURCE_DIR}/cmake/VarnoPchSum.cmake
    DEPENDS ${header} ${CMAKE_SOURCE_DIR}/cmake/VarnoPchSum.cmake
    DEPFILE ${pch}.sum.d
    VERBATIM)
  add_custom_target(${host}_sum DEPENDS ${pch}.sum)
  add_dependencies(${host} ${host}_sum)
endfunction()

# Called once at the end of the top folder: every C++ target of the tree
# reuses the PCH of its kind.
function(varno_precompiled_headers)
  if(NOT VARNO_PCH)
    return()
  endif()
  find_package(Qt6 COMPONENTS Core DBus Gui Widgets QUIET)
  _varno_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    # A library made whole from its static core compiles one empty source.
    get_target_property(sources ${target} SOURCES)
    set(cxx FALSE)
    foreach(source ${sources})
      if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "/cmake/empty\\.cpp$")
        set(cxx TRUE)
        break()
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    _varno_pch_qt_of(${target} qt widgets)
    get_target_property(test ${target} VARNO_TEST)
    set(headers ${_VARNO_PCH_STL})
    set(options "")
    set(modules "")
    # GCC takes a precompiled header only when no other header was forced in
    # before it, and a test's paths header is; it then reads the header's
    # text, which names Qt modules the test may not use. Clang has no such
    # rule.
    if(test AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      continue()
    endif()
    if(test)
      set(kind test)
      list(APPEND headers <gtest/gtest.h>)
      list(APPEND options ${VARNO_TEST_COMPILE_OPTIONS})
    else()
      set(kind code)
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_property(labels DIRECTORY "${source_dir}" PROPERTY LABELS)
    if(qt AND NOT automoc AND NOT "window" IN_LIST labels)
      # Qt's own usage requirements make every user PIC.
      string(APPEND kind _pic)
      list(APPEND options -fPIC)
    elseif(qt AND TARGET Qt6::Core)
      list(APPEND options -fPIC)
      list(APPEND headers ${_VARNO_PCH_QTCORE})
      set(modules Core DBus)
      if(widgets)
        string(APPEND kind _qtwidgets)
        list(APPEND headers ${_VARNO_PCH_QTWIDGETS})
        list(APPEND modules Gui Widgets)
      else()
        string(APPEND kind _qtcore)
      endif()
    elseif(qt)
      continue()
    elseif(type STREQUAL "EXECUTABLE")
      string(APPEND kind _pie)
      list(APPEND options -fPIE)
    else()
      string(APPEND kind _pic)
      list(APPEND options -fPIC)
    endif()
    _varno_pch_host(${kind} "${options}" "${headers}" "${modules}")
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM varno_pch_${kind})
  endforeach()
endfunction()
