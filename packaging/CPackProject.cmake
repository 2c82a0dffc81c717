# Read by cpack when it runs: what depends on the version the packages are
# made with (cpack -D CPACK_PACKAGE_VERSION=V gives other versions of the
# same tree, as the package test does).
foreach(component PRINTER WORKSTATION TOOLS)
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "varno-common (= ${CPACK_PACKAGE_VERSION})")
endforeach()
