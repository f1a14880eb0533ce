# Run by CPack once it has made the Debian packages (cmake/debian.cmake), on
# each of them, to mend what CPack does otherwise than Debian today:
#  - a shared library's package runs ldconfig from postinst and postrm; it
#    activates dpkg's ldconfig trigger instead (Debian's libc runs ldconfig
#    once for all the packages installed together);
#  - CPack writes no Multi-Arch field: the libraries, libduvak-dev and their
#    debug packages are "Multi-Arch: same" (their files of one architecture
#    are in its multiarch folder, the others the same on every one), so
#    that the packages of two architectures install side by side;
#  - a debug package's md5sums names the files by their path in CPack's
#    staging folder, its .debug files are executable, and it has no
#    documentation: its checksums are made again from its files, the files
#    get mode 0644, and /usr/share/doc/<package>-dbgsym links to the
#    documentation of the package whose files it holds (and which it
#    depends on at the same version).
# Each package is unpacked with dpkg-deb, mended, and built again in place.
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package_file} NAME)
  set(tree ${package_file}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CPACK_DUVAK_DPKG_DEB} --raw-extract ${package_file} ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${tree}/DEBIAN/control package REGEX "^Package: ")
  string(REPLACE "Package: " "" package "${package}")

  if(EXISTS ${tree}/DEBIAN/shlibs)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()

  string(REGEX REPLACE "-dbgsym$" "" of_package ${package})
  if(of_package IN_LIST CPACK_DUVAK_MULTIARCH_SAME)
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nPriority: " "\nMulti-Arch: same\nPriority: " control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()

  if(package MATCHES "^(.+)-dbgsym$")
    set(of ${CMAKE_MATCH_1})
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    list(SORT files)
    set(sums "")
    foreach(file IN LISTS files)
      file(CHMOD ${tree}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      file(MD5 ${tree}/${file} sum)
      string(APPEND sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${of} ${tree}/usr/share/doc/${package} SYMBOLIC)
  endif()

  file(GLOB control_files ${tree}/DEBIAN/*)
  foreach(file IN LISTS control_files)
    get_filename_component(control_name ${file} NAME)
    if(control_name MATCHES "^(postinst|postrm|preinst|prerm)$")
      file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  file(GLOB_RECURSE dirs LIST_DIRECTORIES true ${tree}/*)
  foreach(dir IN LISTS dirs ITEMS ${tree})
    if(IS_DIRECTORY ${dir} AND NOT IS_SYMLINK ${dir})
      file(CHMOD ${dir} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  execute_process(
    COMMAND ${CPACK_DUVAK_DPKG_DEB} --root-owner-group -Zxz --build ${tree} ${package_file}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
