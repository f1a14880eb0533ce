# cmake --install: the two libraries, the public headers under
# include/duvak, the duvak command, a CMake package (find_package(duvak):
# duvak::duvak and duvak::host) and duvak.pc for pkg-config. No installed
# file names a path of the build tree: the package and duvak.pc locate the
# prefix from their own place, the libraries and the command find each
# other relative to theirs.
include(CMakePackageConfigHelpers)

set(DUVAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/duvak)

install(TARGETS duvak duvak_host EXPORT duvakTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${DUVAK_PUBLIC_HEADERS} ${DUVAK_INCLUDE_DIR}/duvak/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvak)
install(FILES deduction/duvak.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvak RENAME duvak.h)

if(WIN32)
  # The .def files and the import libraries for Microsoft's linker.
  install(FILES host/duvak_host.def deduction/duvak.def
    $<TARGET_PROPERTY:duvak_host,DUVAK_MSVC_IMPORT_LIBRARY>
    $<TARGET_PROPERTY:duvak,DUVAK_MSVC_IMPORT_LIBRARY>
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

if(DUVAK_HOSTS)
  set_target_properties(duvak_command PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS duvak_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT duvakTargets NAMESPACE duvak:: DESTINATION ${DUVAK_CMAKE_DIR})
configure_package_config_file(cmake/duvakConfig.cmake.in
  ${PROJECT_BINARY_DIR}/duvakConfig.cmake INSTALL_DESTINATION ${DUVAK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/duvakConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/duvakConfig.cmake ${PROJECT_BINARY_DIR}/duvakConfigVersion.cmake
  DESTINATION ${DUVAK_CMAKE_DIR})

# duvak.pc finds the prefix from its own folder, lib/pkgconfig.
string(REGEX REPLACE "[^/]+" ".." DUVAK_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/duvak.pc.in ${PROJECT_BINARY_DIR}/duvak.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/duvak.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# make package: a Debian package of the libraries, the headers and the
# command (the project at the top level only).
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME duvak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "duvak developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Loan deductions of a payroll run: the procedure DUVAK")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
