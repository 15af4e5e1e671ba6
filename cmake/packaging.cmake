# Debian packages, one per install component:
#   duv-filter  the modules (runtime)
#   duv-tools   duvconvert, duvdump, duvasm, fltinfo, zelres, zeldoc, their man pages
#   duv-dev     headers, the host-side library, the CMake package, pkg-config files
# `cpack -G DEB` in the build tree makes them. Library dependencies come from
# dpkg-shlibdeps, so each package asks for what its files really link. Each
# description's first line is its package's summary.
set(CPACK_PACKAGE_NAME duv)
set(CPACK_PACKAGE_VENDOR "DUV import filter developers")
set(CPACK_PACKAGE_CONTACT "DUV import filter developers <duv@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime tools development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME duv-filter)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "DUV import filter modules\nThe import filter ir_duv.flt, loaded by host conversion frameworks,\nand its output driver zlunx2.flt.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME duv-tools)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "Tools for DUV drawings\nduvconvert converts drawings through the installed filter; duvdump and\nduvasm turn drawings into text and back; fltinfo lists a module's exports;\nzelres handles resources appended to files; zeldoc lists, extracts and\nbuilds compound documents.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME duv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "SDK for hosts and output drivers of the DUV import filter\nPublic C headers, the host-side C++ library duvhost, a CMake package\n(find_package(duv)) and pkg-config files (duv, duvhost).")

include(CPack)
