#!/bin/sh
# The Windows build as an integrator takes it:
#  1. each DLL is stripped: no debugging section, its debugging information
#     in <name>.dll.debug beside it, which its .gnu_debuglink section names
#     with that file's checksum;
#  2. each DLL's version resource names the maker, the copyright, the
#     product and the project's version;
#  3. cmake --install into a fresh prefix gives the DLLs with their debug
#     files, and the import libraries for both linkers, and no installed
#     file names the build tree;
#  4. a consumer configured by an MSVC-style toolchain (clang-cl, lld-link)
#     gets from find_package the import libraries for Microsoft's linker
#     (.lib), links a host calling into both DLLs with them and runs it
#     under Wine; one configured by the MinGW toolchain gets those for the GNU
#     linker (.dll.a).
# Usage: windows_install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR OBJDUMP OBJCOPY WINDRES CLANG_CL
#        LLD_LINK VERSION COMPANY COPYRIGHT
set -eu
source=$1 build=$2 work=$3 objdump=$4 objcopy=$5 windres=$6 clang_cl=$7 lld_link=$8
shift 8
version=$1 company=$2 copyright=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "windows install test: $1" >&2
  exit 1
}

for dll in duvak duvak_host; do
  file=$build/bin/$dll.dll
  debug=$file.debug
  sections=$("$objdump" -h "$file" | awk '$2 ~ /^\./ { print $2 }')
  echo "$sections" | grep -q '^\.debug' &&
    fail "$dll.dll keeps debugging sections: $(echo "$sections" | tr '\n' ' ')"
  "$objdump" -h "$debug" | grep -q ' \.debug_info ' ||
    fail "$dll.dll.debug holds no debugging information"
  "$objcopy" --dump-section .gnu_debuglink="$work/$dll.link" "$file" "$work/$dll.copy" ||
    fail "$dll.dll has no .gnu_debuglink section"
  python3 - "$work/$dll.link" "$debug" "$dll.dll.debug" <<'PY' || fail "$dll.dll's debug link does not name $dll.dll.debug with its checksum"
import struct, sys, zlib
link = open(sys.argv[1], "rb").read()
name = link[:link.index(b"\0")].decode()
crc, = struct.unpack("<I", link[-4:])
sys.exit(0 if name == sys.argv[3] and crc == zlib.crc32(open(sys.argv[2], "rb").read()) else 1)
PY
  "$windres" -i "$file" -O rc > "$work/$dll.rc" || fail "$dll.dll has no resources that windres reads"
  for field in "CompanyName|$company" "LegalCopyright|$copyright" "ProductName|duvak" \
    "FileVersion|$version" "ProductVersion|$version" "OriginalFilename|$dll.dll"; do
    grep -qF "VALUE \"${field%%|*}\", \"${field#*|}\"" "$work/$dll.rc" ||
      fail "$dll.dll's version resource does not give ${field%%|*} as \"${field#*|}\": $work/$dll.rc"
  done
done

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for f in bin/duvak.dll bin/duvak.dll.debug bin/duvak_host.dll bin/duvak_host.dll.debug \
  lib/duvak.lib lib/duvak_host.lib lib/libduvak.dll.a lib/libduvak_host.dll.a \
  lib/cmake/duvak/duvakConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
if grep -rlF "$(cd "$build" && pwd -P)" "$prefix"; then
  fail "the installed files above name the build tree"
fi

consumer=$work/consumer
mkdir -p "$consumer"
cat > "$consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
find_package(duvak REQUIRED)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/linked.txt
  CONTENT "$<TARGET_LINKER_FILE:duvak::host>\n$<TARGET_LINKER_FILE:duvak::duvak>\n")
if(DEFINED HOST_SOURCE)
  # A host without a C runtime.
  add_executable(host ${HOST_SOURCE})
  target_link_libraries(host PRIVATE duvak::host duvak::duvak)
  target_link_options(host PRIVATE /nodefaultlib /entry:start /subsystem:console)
endif()
CMAKE
# clang-cl for 32-bit Windows with lld-link; there is no Windows SDK, so
# CMake checks the compiler without linking, and the host links no system
# library.
cat > "$work/msvc-toolchain.cmake" <<CMAKE
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER "$clang_cl")
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER "$lld_link")
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
CMAKE
# A host that calls into both DLLs, without a C runtime.
cat > "$consumer/host.c" <<'C'
#include <duvak/duvak.h>
#include <duvak/host.h>
#include <duvak/version.h>

int start(void);
int start(void) {
  if (duvak_version_number() != DUVAK_VERSION_NUMBER) return 1;
  DUVAK(); /* no host bound: nothing happens */
  return 0;
}
C
cmake -S "$consumer" -B "$work/msvc" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/msvc-toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_STANDARD_LIBRARIES= \
  -DHOST_SOURCE="$consumer/host.c" > "$work/msvc.log" 2>&1 ||
  fail "configuring the consumer with clang-cl failed: $work/msvc.log"
printf '%s\n' "$prefix/lib/duvak_host.lib" "$prefix/lib/duvak.lib" > "$work/msvc.expected"
diff -u "$work/msvc.expected" "$work/msvc/linked.txt" ||
  fail "an MSVC-style consumer is not given the import libraries for Microsoft's linker"
cmake --build "$work/msvc" > "$work/msvc-build.log" 2>&1 ||
  fail "linking a host by lld-link through the CMake package failed: $work/msvc-build.log"
cp "$prefix"/bin/*.dll "$work/msvc/"
"$source/scripts/wine-run.sh" "$build/wine-prefix" "$work/msvc/host.exe" ||
  fail "the host linked by lld-link through the CMake package failed under Wine"

cmake -S "$consumer" -B "$work/gnu" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
  -Dduvak_DIR="$prefix/lib/cmake/duvak" -DCMAKE_BUILD_TYPE=Release > "$work/gnu.log" 2>&1 ||
  fail "configuring the consumer with MinGW failed: $work/gnu.log"
printf '%s\n' "$prefix/lib/libduvak_host.dll.a" "$prefix/lib/libduvak.dll.a" > "$work/gnu.expected"
diff -u "$work/gnu.expected" "$work/gnu/linked.txt" ||
  fail "a MinGW consumer is not given the import libraries for the GNU linker"
echo "the DLLs are stripped with their debug files linked, carry their version resources, and the installed package gives each linker its import libraries"
