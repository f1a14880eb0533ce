# make package: the Debian packages, one per install component, made by
# CPack's DEB generator from the build of the package preset (installed into
# /usr, the libraries in the multiarch folder, /usr/lib/<triplet>):
#   libduvak0.1       the library with the procedure (package named by its
#                     SONAME, libduvak.so.0.1)
#   libduvak-host0.1  the host runtime (libduvak_host.so.0.1)
#   libduvak-dev      what a host is built with
#   duvak             the command
# and for each one its -dbgsym package (.ddeb) with the debugging
# information the packaged files are stripped of. Before the packages are
# made, cmake/debian_staging.cmake gzips the manual pages and adds the
# copyright file and the changelog (debian/) to each package's documentation;
# once they are made, cmake/debian_finish.cmake mends what CPack does
# otherwise than Debian today (the ldconfig trigger, the debug packages'
# checksums and documentation).
get_target_property(DUVAK_SOVERSION duvak SOVERSION)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(DUVAK_PACKAGE_MAINTAINER "duvak developers <duvak-developers@example.org>"
  CACHE STRING "The Maintainer of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${DUVAK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library host dev command)
# Depends from the libraries the binaries link (dpkg-shlibdeps) and from the
# packages of the components each needs, at this very version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file for each library: a program linked against this version
# needs this version or a later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Each description: its synopsis, the paragraph about duvak, then the
# package's own paragraph (CPack indents the lines as Debian wants).
string(CONCAT DUVAK_DEB_ABOUT
  "duvak computes the loan deductions of a payroll run: for each loan of an\n"
  "employee, whether an installment falls due in the period, the capital,\n"
  "the interest, the periodic charge and the late interest to deduct, as\n"
  "the procedure DUVAK does, over a payroll database that a host serves.\n\n")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libduvak${DUVAK_SOVERSION})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DEPENDS host)
string(CONCAT CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "loan deductions of a payroll run: the procedure DUVAK\n" ${DUVAK_DEB_ABOUT}
  "This package holds the shared library libduvak, which exports the one\n"
  "procedure DUVAK. A host calls it after binding its payroll functions.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME libduvak-host${DUVAK_SOVERSION})
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION libs)
string(CONCAT CPACK_COMPONENT_HOST_DESCRIPTION
  "loan deductions of a payroll run: the host runtime\n" ${DUVAK_DEB_ABOUT}
  "This package holds the shared library libduvak_host, which every host\n"
  "links: the binding of a host to the calling thread, the version and the\n"
  "date conversions.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libduvak-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS library host)
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
  "loan deductions of a payroll run: development files\n" ${DUVAK_DEB_ABOUT}
  "This package holds what a host is built with: the C header of the host\n"
  "interface and the header-only C++ interfaces, the links to the shared\n"
  "libraries, the CMake package (find_package(duvak)), duvak.pc for\n"
  "pkg-config and the manual pages of the interface.")

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME duvak)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_COMMAND_DEPENDS library host)
string(CONCAT CPACK_COMPONENT_COMMAND_DESCRIPTION
  "loan deductions of a payroll run: the command\n" ${DUVAK_DEB_ABOUT}
  "This package holds the command duvak, the reference host over SQLite and\n"
  "PostgreSQL: it settles a payroll period, explains a loan's deduction,\n"
  "projects a loan's schedule, reports a run and closes a period.")

# Read by cmake/debian_staging.cmake, which CPack runs (CPack passes on the
# variables named CPACK_*).
set(CPACK_DUVAK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_DUVAK_PACKAGES
  library=${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} host=${CPACK_DEBIAN_HOST_PACKAGE_NAME}
  dev=${CPACK_DEBIAN_DEV_PACKAGE_NAME} command=${CPACK_DEBIAN_COMMAND_PACKAGE_NAME})
set(CPACK_DUVAK_MULTIARCH_SAME
  ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} ${CPACK_DEBIAN_HOST_PACKAGE_NAME} ${CPACK_DEBIAN_DEV_PACKAGE_NAME})
find_program(DUVAK_GZIP gzip REQUIRED)
set(CPACK_DUVAK_GZIP ${DUVAK_GZIP})
# dpkg-shlibdeps finds the libraries the command links in their packages'
# staging folders (it runs in the command's); their packages are Depends
# already, as components the command needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ../library/usr/${CMAKE_INSTALL_LIBDIR} ../host/usr/${CMAKE_INSTALL_LIBDIR})
find_program(DUVAK_DPKG_DEB dpkg-deb REQUIRED)
set(CPACK_DUVAK_DPKG_DEB ${DUVAK_DPKG_DEB})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_finish.cmake)
include(CPack)
