# Debian packages, one per install component:
#   duv-filter  the import filter ir_duv.flt and its profile (runtime)
#   duv-driver  the output driver zlunx2.flt, which draws with cairo (driver)
#   duv-tools   duvconvert, duvdump, duvasm, fltinfo, zelres, zeldoc, their man
#               pages and the desktop's files: drawing type, file magic,
#               thumbnailer, Inkscape extension, delegate examples
#   duv-dev     headers, the host-side library, the CMake package, pkg-config files
# `cpack -G DEB` in the build tree makes them. Library dependencies come from
# dpkg-shlibdeps, so each package asks for what its files really link. Each
# description's first line is its package's summary. Every package carries
# the machine-readable copyright and the changelog in /usr/share/doc/PACKAGE.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer "DUV import filter developers <maintainers@duv.example.org>")
endif()
set(DUV_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING
    "Maintainer of the Debian packages, \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL)")
if(DUV_PACKAGE_MAINTAINER MATCHES "@localhost|^[^<]*$")
  message(FATAL_ERROR "DUV_PACKAGE_MAINTAINER needs a name and a real address: ${DUV_PACKAGE_MAINTAINER}")
endif()

set(CPACK_PACKAGE_NAME duv)
set(CPACK_PACKAGE_VENDOR "DUV import filter developers")
set(CPACK_PACKAGE_CONTACT "${DUV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime driver tools development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME duv-filter)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The filter draws through a driver found at run time: ours, or another.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS duv-driver)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "DUV import filter module\nThe import filter ir_duv.flt, loaded by host conversion frameworks, and\nits example profile.")

set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME duv-driver)
set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DRIVER_DESCRIPTION
  "Output driver of the DUV import filter\nzlunx2.flt draws what the filter imports: a trace of every call, or\nSVG, PDF and PNG pictures drawn with cairo.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME duv-tools)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime driver)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "Tools for DUV drawings\nduvconvert converts drawings through the installed filter; duvdump and\nduvasm turn drawings into text and back; fltinfo lists a module's exports;\nzelres handles resources appended to files; zeldoc lists, extracts and\nbuilds compound documents. The desktop learns the drawing type, file(1)\ngets a magic entry, file managers a thumbnailer, Inkscape an input\nextension, and ImageMagick and GraphicsMagick example delegates.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME duv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "SDK for hosts and output drivers of the DUV import filter\nPublic C headers, the host-side C++ library duvhost, a CMake package\n(find_package(duv)) and pkg-config files (duv, duvhost).")

# The copyright and the changelog of each package, for the packages only.
set(ENV{SOURCE_DATE_EPOCH} "${DUV_SOURCE_DATE_EPOCH}")
string(TIMESTAMP DUV_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PROJECT_BINARY_DIR}/debian/changelog ${changelog}
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  install(FILES cmake/debian/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
# cpack stamps every file of the packages with this time.
configure_file(cmake/debian/cpack_options.cmake.in ${PROJECT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

include(CPack)
