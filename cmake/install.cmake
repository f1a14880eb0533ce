# cmake --install: the two libraries, the public headers under
# include/duvak, the duvak command, a CMake package (find_package(duvak):
# duvak::duvak and duvak::host) and duvak.pc for pkg-config. No installed
# file names a path of the build tree: the package and duvak.pc locate the
# prefix from their own place, the libraries and the command find each
# other relative to theirs.
#
# Every installed file belongs to one component, one Debian package each
# (make package):
#   library  the library with the procedure (libduvak.so.0.1, duvak.dll)
#   host     the host runtime (libduvak_host.so.0.1, duvak_host.dll)
#   dev      the headers, the .so links and import libraries, the CMake
#            package, duvak.pc and the section-3 manual pages
#   command  the duvak command and its manual page
#   debug    on Windows, the DLLs' debugging information (<name>.dll.debug)
# A manual page of the interface goes with the headers:
#   install(FILES page.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
include(CMakePackageConfigHelpers)

if(NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/host/duvak_host.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT dev)
endif()

set(DUVAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/duvak)

foreach(target_component IN ITEMS duvak:library duvak_host:host)
  string(REPLACE ":" ";" target_component ${target_component})
  list(GET target_component 0 target)
  list(GET target_component 1 component)
  install(TARGETS ${target} EXPORT duvakTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endforeach()
install(FILES ${DUVAK_PUBLIC_HEADERS} ${DUVAK_INCLUDE_DIR}/duvak/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvak COMPONENT dev)
install(FILES deduction/duvak.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvak RENAME duvak.h
  COMPONENT dev)

if(WIN32)
  # The .def files and the import libraries for Microsoft's linker, which
  # the CMake package gives a consumer built by an MSVC-style toolchain
  # (duvakConfig.cmake); the DLLs' debugging information beside them.
  install(FILES host/duvak_host.def deduction/duvak.def
    $<TARGET_PROPERTY:duvak_host,DUVAK_MSVC_IMPORT_LIBRARY>
    $<TARGET_PROPERTY:duvak,DUVAK_MSVC_IMPORT_LIBRARY>
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(FILES $<TARGET_FILE:duvak>.debug $<TARGET_FILE:duvak_host>.debug
    DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug)
endif()

if(DUVAK_HOSTS)
  set_target_properties(duvak_command PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS duvak_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  # The message catalogs, <language>/LC_MESSAGES/duvak.mo (po/CMakeLists.txt).
  install(DIRECTORY ${DUVAK_BUILD_LOCALEDIR}/ DESTINATION ${CMAKE_INSTALL_LOCALEDIR}
    COMPONENT command)
endif()

install(EXPORT duvakTargets NAMESPACE duvak:: DESTINATION ${DUVAK_CMAKE_DIR} COMPONENT dev)
set(DUVAK_CONFIG_LIBDIR ${CMAKE_INSTALL_LIBDIR})
configure_package_config_file(cmake/duvakConfig.cmake.in
  ${PROJECT_BINARY_DIR}/duvakConfig.cmake INSTALL_DESTINATION ${DUVAK_CMAKE_DIR}
  PATH_VARS DUVAK_CONFIG_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/duvakConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/duvakConfig.cmake ${PROJECT_BINARY_DIR}/duvakConfigVersion.cmake
  DESTINATION ${DUVAK_CMAKE_DIR} COMPONENT dev)

# duvak.pc finds the prefix from its own folder, lib/pkgconfig; installed
# into /usr it names /usr, so that pkg-config recognises the system's
# folders and leaves them out of the flags.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(DUVAK_PC_PREFIX /usr)
else()
  string(REGEX REPLACE "[^/]+" ".." DUVAK_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(DUVAK_PC_PREFIX "\${pcfiledir}/${DUVAK_PC_UP}")
endif()
configure_file(cmake/duvak.pc.in ${PROJECT_BINARY_DIR}/duvak.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/duvak.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# make package: the Debian packages, from a build that installs into /usr
# (the package preset), of the project at the top level.
if(PROJECT_IS_TOP_LEVEL AND NOT WIN32 AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  include(cmake/debian.cmake)
endif()
