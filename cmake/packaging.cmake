# Debian packages, one per install component:
#   duv-filter  the modules (runtime)
#   duv-tools   duvconvert, duvdump, duvasm, fltinfo, zelres and their man pages
#   duv-dev     headers, the host-side library, the CMake package, pkg-config files
# `cpack -G DEB` in the build tree makes them. Library dependencies come from
# dpkg-shlibdeps, so each package asks for what its files really link.
set(CPACK_PACKAGE_NAME duv)
set(CPACK_PACKAGE_VENDOR "DUV import filter developers")
set(CPACK_PACKAGE_CONTACT "DUV import filter developers <duv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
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
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "DUV import filter modules\n The import filter ir_duv.flt, loaded by host conversion frameworks,\n and its output driver zlunx2.flt.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME duv-tools)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "Tools for DUV drawings\n duvconvert converts drawings through the installed filter; duvdump and\n duvasm turn drawings into text and back; fltinfo lists a module's exports;\n zelres handles resources appended to files.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME duv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "SDK for hosts and output drivers of the DUV import filter\n Public C headers, the host-side C++ library duvhost, a CMake package\n (find_package(duv)) and pkg-config files (duv, duvhost).")

include(CPack)
