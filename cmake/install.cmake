# What `cmake --install` puts where, in four components that the Debian
# packages follow: runtime (the filter), driver (the output driver, which
# alone needs cairo), tools, and development (the SDK for host and driver
# authors).
include(CMakePackageConfigHelpers)

# Modules are plugins, not libraries to link: no SONAME (a MODULE library has
# none) and not executable, in their own directory.
install(TARGETS ir_duv
  LIBRARY DESTINATION ${DUV_INSTALL_MODULEDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT runtime)
install(TARGETS zlunx2
  LIBRARY DESTINATION ${DUV_INSTALL_MODULEDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT driver)
# The filter's example profile lies beside it, where duvconvert looks by default.
install(FILES src/ir_duv.ini DESTINATION ${DUV_INSTALL_MODULEDIR} COMPONENT runtime)

# duvconvert_installed is the duvconvert that looks for the installed modules.
install(TARGETS duvconvert_installed duvdump duvasm fltinfo zelres zeldoc
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The desktop's side of the tools: the drawing type for shared-mime-info, a
# magic entry for file(1) to add to /etc/magic, the thumbnailer, the Inkscape
# input extension (Inkscape reads system extensions under /usr/share only) and
# delegate entries for ImageMagick and GraphicsMagick, as examples.
install(FILES desktop/duv-mime.xml RENAME duv.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT tools)
install(FILES desktop/duv.thumbnailer
  DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers COMPONENT tools)
install(FILES desktop/duv.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/duv COMPONENT tools)
install(FILES desktop/imagemagick/delegates.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/duv/imagemagick COMPONENT tools)
install(FILES desktop/graphicsmagick/delegates.mgk
  DESTINATION ${CMAKE_INSTALL_DATADIR}/duv/graphicsmagick COMPONENT tools)
install(FILES desktop/inkscape/duv_input.inx
  DESTINATION ${CMAKE_INSTALL_DATADIR}/inkscape/extensions COMPONENT tools)
install(PROGRAMS desktop/inkscape/duv_input.sh
  DESTINATION ${CMAKE_INSTALL_DATADIR}/inkscape/extensions COMPONENT tools)

# The SDK: public headers, the host-side library with its headers, the CMake
# package and the pkg-config files.
install(DIRECTORY include/duv include/zlunx2 ${PROJECT_BINARY_DIR}/include/duv
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY tools/hostlib
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvhost COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(TARGETS duv_headers duvhost EXPORT duvTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(DUV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/duv)
install(EXPORT duvTargets NAMESPACE duv:: DESTINATION ${DUV_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/duvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/duvConfig.cmake
  INSTALL_DESTINATION ${DUV_CMAKE_DIR}
  PATH_VARS DUV_INSTALL_MODULEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/duvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/duvConfig.cmake ${PROJECT_BINARY_DIR}/duvConfigVersion.cmake
  DESTINATION ${DUV_CMAKE_DIR} COMPONENT development)

# pkg-config files that find their prefix from where they lie, so that an
# installed tree stays usable when it is moved or unpacked elsewhere.
set(DUV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${DUV_PKGCONFIG_DIR}")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_up "/prefix/${DUV_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${DUV_INSTALL_MODULEDIR}")
  set(pc_MODULEDIR "${DUV_INSTALL_MODULEDIR}")
else()
  set(pc_MODULEDIR "\${prefix}/${DUV_INSTALL_MODULEDIR}")
endif()
set(pc_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND pc_DL_LIBS " -l${lib}")
endforeach()
foreach(pc duv duvhost)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${DUV_PKGCONFIG_DIR}
    COMPONENT development)
endforeach()
