# Makes the Debian packages of the build, checks their dependencies and
# contents, unpacks them into a scratch root and converts the example drawing
# with the unpacked tools, with nothing in the environment: the trace equals
# the build tree's.
#
# Inputs (-D): BUILD_DIR SOURCE_DIR WORK_DIR CPACK VERSION LIBDIR MODULEDIR MANDIR
# MANPAGES READELF DUVCONVERT
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/debs)

# What the filter and driver may ask for: the C and C++ runtimes, and cairo for
# the driver's picture devices. Nothing else.
# The driver draws with cairo and matches fonts through fontconfig.
set(system_packages libc6 libgcc-s1 libstdc++6 libcairo2 libfontconfig1 libpng16-16 zlib1g)
set(root ${WORK_DIR}/root)
set(seen "")
file(GLOB debs ${WORK_DIR}/debs/*.deb)
foreach(deb ${debs})
  run(COMMAND dpkg-deb -f ${deb} Package OUTPUT package)
  run(COMMAND dpkg-deb -f ${deb} Depends OUTPUT depends)
  string(STRIP "${package}" package)
  string(STRIP "${depends}" depends)
  list(APPEND seen ${package})
  if(package STREQUAL "duv-filter")
    string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
    string(REPLACE "," ";" names "${names}")
    foreach(name ${names})
      string(STRIP "${name}" name)
      if(NOT name IN_LIST system_packages)
        message(FATAL_ERROR "duv-filter depends on ${name}: ${depends}")
      endif()
    endforeach()
  else()
    if(NOT depends MATCHES "(^|, )duv-filter \\(= ${VERSION}\\)(,|$)")
      message(FATAL_ERROR "${package} does not depend on duv-filter ${VERSION}: ${depends}")
    endif()
  endif()
  run(COMMAND dpkg-deb -x ${deb} ${root})
endforeach()
list(SORT seen)
if(NOT seen STREQUAL "duv-dev;duv-filter;duv-tools")
  message(FATAL_ERROR "packages made: ${seen}")
endif()

foreach(module ir_duv.flt zlunx2.flt)
  expect_module(${root}/usr/${MODULEDIR}/${module})
endforeach()
foreach(file include/duv/filter.h ${LIBDIR}/cmake/duv/duvConfig.cmake ${LIBDIR}/pkgconfig/duv.pc
             ${LIBDIR}/libduvhost.a)
  if(NOT EXISTS ${root}/usr/${file})
    message(FATAL_ERROR "not in the packages: /usr/${file}")
  endif()
endforeach()
if(MANPAGES AND NOT EXISTS ${root}/usr/${MANDIR}/man1/duvconvert.1.gz)
  message(FATAL_ERROR "no man pages in the packages")
endif()

set(drawing ${WORK_DIR}/hello.duv)
run(COMMAND ${root}/usr/bin/duvasm ${SOURCE_DIR}/examples/hello.txt -o ${drawing})
run(COMMAND ${root}/usr/bin/duvconvert ${drawing} -o ${WORK_DIR}/unpacked.trace)
run(COMMAND ${DUVCONVERT} ${drawing} -o ${WORK_DIR}/build.trace)
expect_same_trace(${WORK_DIR}/unpacked.trace ${WORK_DIR}/build.trace)
file(REMOVE_RECURSE ${WORK_DIR})
