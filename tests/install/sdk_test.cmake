# Installs the build into a scratch prefix, then, with nothing in the
# environment: assembles the example drawing and converts it with the installed
# tools, builds hosts outside the project against the installed SDK (with
# find_package and with pkg-config), and has each import the drawing through
# the installed modules: every trace equals the installed duvconvert's. Then
# builds the SDK examples both ways and runs them: the host converts a gallery
# drawing and stops when asked, and duvconvert loads the outline driver from
# its own folder.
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
foreach(file ${MODULEDIR}/ir_duv.ini include/duv/filter.h include/duv/gdsf.h include/duv/version.h
             include/duvhost/hostlib/filter_module.h ${LIBDIR}/libduvhost.a
             ${LIBDIR}/cmake/duv/duvConfig.cmake ${LIBDIR}/cmake/duv/duvConfigVersion.cmake
             ${LIBDIR}/pkgconfig/duv.pc ${LIBDIR}/pkgconfig/duvhost.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The reference manual, when the build made one, with both guides and their programs.
if(EXISTS ${BUILD_DIR}/docs/html/index.html)
  foreach(page index.html guide-host.html guide-driver.html abi.html filter_8h.html gdsf_8h.html)
    if(NOT EXISTS ${prefix}/share/doc/duv/html/${page})
      message(FATAL_ERROR "not installed: share/doc/duv/html/${page}")
    endif()
  endforeach()
  file(READ ${prefix}/share/doc/duv/html/guide-host.html page)
  file(READ ${prefix}/share/doc/duv/html/guide-driver.html page2)
  if(NOT page MATCHES "getFileInfo" OR NOT page2 MATCHES "getGdsfAddr")
    message(FATAL_ERROR "the guides do not show their programs")
  endif()
endif()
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

# The SDK examples (examples/sdk), built the two ways a reader of the guides
# builds them.
set(examples ${SOURCE_DIR}/examples/sdk)
run(COMMAND ${CMAKE_COMMAND} -S ${examples} -B ${WORK_DIR}/cmake-examples -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${LINK_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-examples)
run(COMMAND ${pc} --cflags duv OUTPUT cflags)
run(COMMAND ${pc} --libs duv OUTPUT libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
file(MAKE_DIRECTORY ${WORK_DIR}/pc-examples/driver)
run(COMMAND ${C_COMPILER} -std=c99 ${flags} ${cflags} "-DDUV_MODULE_DIR=\"${moduledir}\""
            ${examples}/host.c -o ${WORK_DIR}/pc-examples/host ${libs})
run(COMMAND ${C_COMPILER} -std=c99 ${flags} ${cflags} -shared -fPIC -fvisibility=hidden
            ${examples}/driver.c -o ${WORK_DIR}/pc-examples/driver/zlunx2.flt ${libs})

# The host converts a gallery drawing as duvconvert does, reporting progress
# on the way; asked to stop, it stops with 61 once confirmed.
set(gallery ${WORK_DIR}/shapes.duv)
run(COMMAND ${prefix}/bin/duvasm ${SOURCE_DIR}/examples/shapes.txt -o ${gallery})
run(COMMAND ${prefix}/bin/duvconvert ${gallery} -o ${WORK_DIR}/shapes.trace)
foreach(kind cmake pc)
  set(host ${WORK_DIR}/${kind}-examples/host)
  set(out ${WORK_DIR}/${kind}-shapes.trace)
  run(COMMAND ${host} ${gallery} ${out} OUTPUT said)
  expect_same_trace(${out} ${WORK_DIR}/shapes.trace)
  foreach(line "phase -1" "phase -3" "phase -4" "progress 100%" "imported ")
    string(FIND "${said}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${host} did not say \"${line}\":\n${said}")
    endif()
  endforeach()
  if(NOT said MATCHES "\n([1-9][0-9]*) progress reports\n")
    message(FATAL_ERROR "${host}: the status callback saw no progress:\n${said}")
  endif()

  execute_process(COMMAND ${host} -s 40 ${gallery} ${WORK_DIR}/${kind}-stopped.trace
    RESULT_VARIABLE status OUTPUT_VARIABLE said)
  if(NOT status EQUAL 1 OR NOT said MATCHES "progress ([0-9]+)%\nstop confirmed\n[0-9]+ progress reports\nimport failed: result 61 "
     OR CMAKE_MATCH_1 LESS 40)
    message(FATAL_ERROR "${host} -s 40 did not stop at 40% (status ${status}):\n${said}")
  endif()
  string(REGEX MATCHALL "progress [0-9]+%" reports "${said}")
  list(REMOVE_AT reports -1)
  if(reports MATCHES "progress (4[0-9]|[5-9][0-9]|100)%")
    message(FATAL_ERROR "${host} -s 40 went on past 40%:\n${said}")
  endif()
endforeach()

# The outline driver, loaded in place of ours by its folder put first in
# LD_LIBRARY_PATH, draws the example drawing as an outline.
foreach(kind cmake pc)
  set(folder ${WORK_DIR}/${kind}-examples/driver)
  set(out ${WORK_DIR}/${kind}-outline.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DUV_MODULE_DIR LD_LIBRARY_PATH=${folder}
            ${prefix}/bin/duvconvert ${drawing} -o ${out} --device trace
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "duvconvert with the outline driver failed (${status}):\n${said}")
  endif()
  file(READ ${out} outline)
  # Device units: two to the drawing's point, y up.
  set(want "outline of [^\n]*\npicture \"[^\"]*\"\nextent 0 1584 1224 0\n"
           "rectangle 2 points from 144 144\npolyline 3 points from 144 576\n"
           "ellipse 1 points from 612 1100\nfont \"\\[Helvetica\\]\"\n"
           "text at 612 1400 \"Hello, DUV\"\n.*end of picture\n"
           "3 shapes, 1 texts, [1-9][0-9]* calls\n$")
  string(CONCAT want ${want})
  if(NOT outline MATCHES "^${want}")
    message(FATAL_ERROR "the outline driver wrote:\n${outline}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
