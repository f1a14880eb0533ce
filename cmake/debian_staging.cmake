# Run by CPack once the components are installed into its staging folder and
# before the Debian packages are made from it (cmake/debian.cmake): each
# package gets its copyright file and the changelog, gzipped, in
# /usr/share/doc/<package>, and its manual pages gzipped, as Debian wants
# them, and the modes Debian gives files. gzip -n keeps no name or time, so that the same files make the same
# package.
foreach(entry IN LISTS CPACK_DUVAK_PACKAGES)
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "debian_staging: the component ${component} installed nothing (${root})")
  endif()
  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(COPY_FILE ${CPACK_DUVAK_SOURCE_DIR}/debian/copyright ${doc}/copyright)
  file(COPY_FILE ${CPACK_DUVAK_SOURCE_DIR}/debian/changelog ${doc}/changelog)
  file(GLOB_RECURSE pages ${root}/share/man/*)
  foreach(file IN LISTS pages ITEMS ${doc}/changelog)
    if(NOT file MATCHES "\\.gz$")
      execute_process(COMMAND ${CPACK_DUVAK_GZIP} -n -9 -f ${file} COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  # Modes as Debian's: not the umask of whoever builds; a shared library is
  # not executable, a program is.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}/*)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry})
      continue()
    elseif(IS_DIRECTORY ${entry} OR entry MATCHES "/usr/bin/[^/]+$")
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endforeach()
