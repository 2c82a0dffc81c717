# The install of a station, made once for every target of the tree: programs
# in bin/, our libraries under lib/varno/ and the reader plug-ins under
# lib/varno/plugins/ (each finding the others through its RPATH), data under
# share/varno/. Each file belongs to one component, the Debian package it goes
# into (packaging/CPackConfig): "printer" (the printer PC's queue server),
# "workstation" (the tray application, the queue client, the designer),
# "common" (libraries, plug-ins, data and the station tools both need) and
# "tools" (the example programs).
include(GNUInstallDirs)
set(VARNO_INSTALL_LIBDIR lib/varno)
set(VARNO_INSTALL_PLUGINDIR lib/varno/plugins)
set(VARNO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/varno)
# Files installed without a component of their own (a folder's install()
# lines) go with the shared package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME common)

set(VARNO_PRINTER_PROGRAMS VarnoJQ VarnoJQUiProgram)
set(VARNO_WORKSTATION_PROGRAMS VxStudio LocalJQ LocalJQUiProgram ZMdesign)
# Programs and plug-ins that only the tests start.
set(VARNO_NOT_INSTALLED notify_listen notification_service fake_jobqueue fake_jobroster
  zmd_fake_roster qdbtri DentalKitDouble make_bitmap_job)

# Every target made in `dir` and the folders below it.
function(_varno_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _varno_targets_below(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True for a target the tests, the fuzzers or the benchmarks build.
function(_varno_is_test_target target out)
  get_target_property(test ${target} VARNO_TEST)
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source_dir})
  # A helper program of the tests made from a source of a tests folder.
  get_target_property(sources ${target} SOURCES)
  list(GET sources 0 first)
  if(test OR target IN_LIST VARNO_NOT_INSTALLED OR target MATCHES "^fuzz_"
     OR rel MATCHES "(^|/)(tests|fuzz|bench)(/|$)" OR first MATCHES "(^|/)tests/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Called once at the end of the top folder.
function(varno_install_everything)
  _varno_targets_below(${CMAKE_SOURCE_DIR} targets)
  # What an install needs built, and nothing else (no tests):
  #   ninja varno_installed && cmake --install .
  add_custom_target(varno_installed)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    _varno_is_test_target(${target} skip)
    if(skip)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source_dir})
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      add_dependencies(varno_installed ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
      if(target IN_LIST VARNO_PRINTER_PROGRAMS)
        set(component printer)
      elseif(target IN_LIST VARNO_WORKSTATION_PROGRAMS)
        set(component workstation)
      elseif(rel MATCHES "^examples/")
        set(component tools)
      else()
        set(component common)
      endif()
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${VARNO_INSTALL_LIBDIR}")
      install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      # Every library names the C library it runs on, also one that calls
      # nothing of it directly (which --as-needed would leave out).
      target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} LIBRARY DESTINATION ${VARNO_INSTALL_LIBDIR} COMPONENT common
              NAMELINK_SKIP)
    elseif(type STREQUAL "MODULE_LIBRARY")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
      install(TARGETS ${target} LIBRARY DESTINATION ${VARNO_INSTALL_PLUGINDIR} COMPONENT common)
    endif()
  endforeach()

  # The default configuration a new station starts from and an upgraded one
  # takes its new keys from: one "Varno MODEL.default" per printer model, from
  # the table of machine types, models and the lowest printer software each
  # model's configuration accepts.
  set(config_dir ${CMAKE_BINARY_DIR}/packaging/config/Config)
  file(REMOVE_RECURSE ${config_dir})
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/config/models.txt rows REGEX "^[0-9]")
  foreach(row ${rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 type)
    list(GET fields 1 model)
    list(GET fields 2 version)
    file(WRITE "${config_dir}/Varno ${model}.default"
         "[Machine Settings]\r\nMachine Type=${type}\r\nVersion=${version}\r\n")
  endforeach()
  install(DIRECTORY ${config_dir} DESTINATION ${VARNO_INSTALL_DATADIR} COMPONENT common)
endfunction()
