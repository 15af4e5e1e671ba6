# Installs the build into a scratch prefix, then, with nothing in the
# environment: assembles the example drawing and converts it with the installed
# tools, builds hosts outside the project against the installed SDK (with
# find_package and with pkg-config), and has each import the drawing through
# the installed modules: every trace equals the installed duvconvert's.
#
# Inputs (-D): BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR MODULEDIR MANDIR MANPAGES
# READELF GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER C_FLAGS CXX_FLAGS LINK_FLAGS
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(module ir_duv.flt zlunx2.flt)
  expect_module(${prefix}/${MODULEDIR}/${module})
endforeach()
foreach(file include/duv/filter.h include/duv/gdsf.h include/duv/version.h
             include/duvhost/hostlib/filter_module.h ${LIBDIR}/libduvhost.a
             ${LIBDIR}/cmake/duv/duvConfig.cmake ${LIBDIR}/cmake/duv/duvConfigVersion.cmake
             ${LIBDIR}/pkgconfig/duv.pc ${LIBDIR}/pkgconfig/duvhost.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(MANPAGES)
  foreach(tool duvconvert duvdump duvasm fltinfo zelres zeldoc)
    if(NOT EXISTS ${prefix}/${MANDIR}/man1/${tool}.1.gz)
      message(FATAL_ERROR "no man page installed for ${tool}")
    endif()
  endforeach()
endif()

# The installed tools find the installed modules by themselves.
set(drawing ${WORK_DIR}/hello.duv)
run(COMMAND ${prefix}/bin/duvasm ${SOURCE_DIR}/examples/hello.txt -o ${drawing})
run(COMMAND ${prefix}/bin/duvconvert ${drawing} -o ${WORK_DIR}/duvconvert.trace)

# Hosts through the CMake package.
set(hosts ${SOURCE_DIR}/tests/install/host)
run(COMMAND ${CMAKE_COMMAND} -S ${hosts} -B ${WORK_DIR}/cmake-hosts -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-hosts)
set(built ${WORK_DIR}/cmake-hosts/chost ${WORK_DIR}/cmake-hosts/cxxhost)

# The same hosts through pkg-config, seeing only the scratch prefix's files.
set(pc env PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig PKG_CONFIG_PATH= pkg-config)
run(COMMAND ${pc} --variable=moduledir duv OUTPUT moduledir)
string(STRIP "${moduledir}" moduledir)
foreach(host chost:duv:C:host.c cxxhost:duvhost:CXX:host.cpp)
  string(REPLACE ":" ";" host "${host}")
  list(GET host 0 name)
  list(GET host 1 package)
  list(GET host 2 language)
  list(GET host 3 source)
  run(COMMAND ${pc} --cflags ${package} OUTPUT cflags)
  run(COMMAND ${pc} --libs ${package} OUTPUT libs)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  separate_arguments(flags UNIX_COMMAND "${${language}_FLAGS} ${LINK_FLAGS}")
  if(language STREQUAL "CXX")
    list(APPEND flags -std=c++20)
  endif()
  run(COMMAND ${${language}_COMPILER} ${flags} ${cflags} "-DDUV_MODULE_DIR=\"${moduledir}\""
              ${hosts}/${source} -o ${WORK_DIR}/pc-${name} ${libs})
  list(APPEND built ${WORK_DIR}/pc-${name})
endforeach()

foreach(host ${built})
  get_filename_component(name ${host} NAME)
  run(COMMAND ${host} ${drawing} ${WORK_DIR}/${name}.trace)
  expect_same_trace(${WORK_DIR}/${name}.trace ${WORK_DIR}/duvconvert.trace)
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
