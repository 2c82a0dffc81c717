# Adds every child folder of the current folder that has a CMakeLists.txt,
# except the deliverables named in VARNO_SKIP (a developer's partial build).
set(VARNO_SKIP "" CACHE STRING "Deliverable folders to leave out of this build")
macro(varno_add_children)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_child ${_children})
    get_filename_component(_name ${_child} NAME)
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt AND NOT _name IN_LIST VARNO_SKIP)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
