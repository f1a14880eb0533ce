#!/bin/sh
# The Debian packages of a build of the package preset (make package) as a
# system gets them:
#  1. each package holds what it should and nothing of another: the
#     libraries under /usr/lib/<triplet> in the packages named by their
#     SONAME, what a host is built with in libduvak-dev, the command and its
#     manual page in duvak; every file that cmake --install installs is in
#     one package; each package has its copyright file and gzipped
#     changelog, gzipped manual pages, stripped binaries whose debugging
#     information is in its -dbgsym package, found by build id; no file
#     names the build tree;
#  2. the packages installed by dpkg into an empty root (whose database
#     holds the system's packages): the command runs from there, and the C
#     host of examples/c builds against that root with find_package and
#     with pkg-config, each running the whole-call table; installed in /usr,
#     duvak.pc gives no -I/usr/include; purged, they leave nothing;
#  3. lintian, when it is installed, finds no error and no warning in any
#     of them.
# Usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR WORK_DIR
set -eu
source=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
source=$(cd "$source" && pwd) build=$(cd "$build" && pwd) work=$(cd "$work" && pwd)
root=$work/root
cases=$source/tests/whole_call_cases.txt
fail() {
  echo "package test: $1" >&2
  exit 1
}

version=$(sed -n 's/^duvak (\([^)]*\)).*/\1/p;q' "$source/debian/changelog")
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$version" = "$project_version" ] ||
  fail "debian/changelog's last entry is version $version, the project's version is $project_version"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ "$libdir" = "lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ] ||
  fail "$build installs the libraries into /usr/$libdir, not the multiarch folder"
lib=usr/$libdir
soversion=${version%.*}
arch=$(dpkg --print-architecture)

library=libduvak$soversion host=libduvak-host$soversion
binaries="$library $host duvak"
packages="$binaries libduvak-dev"
for p in $packages; do
  [ -f "$build/${p}_${version}_$arch.deb" ] || fail "${p}_${version}_$arch.deb was not made"
done
for p in $binaries; do
  [ -f "$build/$p-dbgsym_${version}_$arch.ddeb" ] || fail "$p-dbgsym_${version}_$arch.ddeb was not made"
done
[ "$(find "$build" -maxdepth 1 -name '*.deb' -o -maxdepth 1 -name '*.ddeb' | wc -l)" -eq 7 ] ||
  fail "$build holds other packages than the four and three debug packages"

# What each package holds, beside its documentation.
expect() {
  dpkg-deb --contents "$build/${1}_${version}_$arch.deb" | awk '{ print $6 }' |
    sed 's|^\./||; /\/$/d; /^$/d; \|^usr/share/doc/|d' | sort > "$work/$1.contents"
  printf '%s\n' "$2" | tr ' ' '\n' | sed '/^$/d' | sort > "$work/$1.expected"
  diff -u "$work/$1.expected" "$work/$1.contents" > "$work/$1.diff" ||
    fail "$1 does not hold what it should (- missing, + not expected): $(cat "$work/$1.diff")"
}
expect "$library" "$lib/libduvak.so.$soversion $lib/libduvak.so.$version"
expect "$host" "$lib/libduvak_host.so.$soversion $lib/libduvak_host.so.$version"
expect duvak "usr/bin/duvak usr/share/locale/es/LC_MESSAGES/duvak.mo usr/share/man/man1/duvak.1.gz
  usr/share/man/es/man1/duvak.1.gz"
dev=$(cd "$build" && cmake --install . --prefix "$work/all" --component dev > /dev/null &&
  cd "$work/all" && find . ! -type d | sed 's|^\./|usr/|' | sed 's|\(share/man/.*\)|\1.gz|' | sort)
for f in usr/include/duvak/host.h usr/include/duvak/duvak.h "$lib/libduvak.so" "$lib/libduvak_host.so" \
  "$lib/cmake/duvak/duvakConfig.cmake" "$lib/pkgconfig/duvak.pc"; do
  echo "$dev" | grep -qx "$f" || fail "the dev component does not install $f"
done
expect libduvak-dev "$dev"

# Every file that cmake --install installs is in one of the packages.
rm -rf "$work/all"
(cd "$build" && cmake --install . --prefix "$work/all" > /dev/null)
(cd "$work/all" && find . ! -type d | sed 's|^\./|usr/|' | sed 's|\(share/man/.*\)|\1.gz|' | sort) \
  > "$work/installed.files"
cat "$work"/*.contents | grep -v '^$' | sort > "$work/packaged.files"
sort -c "$work/installed.files"
comm -23 "$work/installed.files" "$work/packaged.files" > "$work/unpackaged.files"
[ ! -s "$work/unpackaged.files" ] ||
  fail "installed but in no package (an install rule without a COMPONENT?): $(cat "$work/unpackaged.files")"
[ "$(sort "$work/packaged.files" | uniq -d)" = "" ] || fail "a file is in two packages"

# Installed by dpkg into the empty root, whose database holds the system's
# packages (without their files), so that dpkg checks the Depends, within
# the packages and on the system's, and that no two packages hold a file.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
# Not as root too: the root is the test's own folder.
dpkg_root() {
  dpkg --root="$root" --log=/dev/null --force-not-root "$@"
}
debug_names=""
set --
for p in $packages; do set -- "$@" "$build/${p}_${version}_$arch.deb"; done
for p in $binaries; do
  set -- "$@" "$build/$p-dbgsym_${version}_$arch.ddeb"
  debug_names="$debug_names $p-dbgsym"
done
dpkg_root -i "$@" > "$work/dpkg-install.log" 2>&1 ||
  fail "dpkg does not install the packages: $(cat "$work/dpkg-install.log")"
for p in $packages $debug_names; do
  [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p" 2> /dev/null)" = \
    "install ok installed" ] || fail "dpkg did not install $p"
done
for p in $packages; do
  doc=$root/usr/share/doc/$p
  [ -f "$doc/copyright" ] || fail "$p has no copyright file"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$doc/copyright" || fail "$p's copyright file is not in the machine-readable format"
  gzip -t "$doc/changelog.gz" || fail "$p has no gzipped changelog"
  dpkg-deb --field "$build/${p}_${version}_$arch.deb" Description | sed -n '2p' | grep -q . ||
    fail "$p has no extended description"
done
for p in $binaries; do
  [ "$(readlink "$root/usr/share/doc/$p-dbgsym")" = "$p" ] ||
    fail "$p-dbgsym's documentation does not lead to $p's"
done
for p in "$library" "$host" libduvak-dev; do
  [ "$(dpkg-deb --field "$build/${p}_${version}_$arch.deb" Multi-Arch)" = same ] ||
    fail "$p is not Multi-Arch: same"
done
dpkg-deb --field "$build/${library}_${version}_$arch.deb" Depends | grep -qF "$host (= $version)" ||
  fail "$library does not depend on $host at its version"
dpkg-deb --ctrl-tarfile "$build/${library}_${version}_$arch.deb" | tar -xO ./shlibs |
  grep -qx "libduvak $soversion $library (>= $version)" || fail "$library has no shlibs entry"

# Stripped, each with its debugging information in the debug package.
for f in usr/bin/duvak "$lib/libduvak.so.$version" "$lib/libduvak_host.so.$version"; do
  readelf -S "$root/$f" | grep -q '\.debug_info' && fail "$f is not stripped"
  id=$(readelf -n "$root/$f" | awk '/Build ID/ { print $NF }')
  debug=$root/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
  readelf -S "$debug" 2> /dev/null | grep -q '\.debug_info' ||
    fail "the debugging information of $f (build id $id) is not in its debug package"
done
if grep -rlF "$(cd "$build" && pwd -P)" "$root"; then
  fail "the packaged files above name the build tree"
fi

# From the unpacked root.
export LD_LIBRARY_PATH="$root/$lib"
[ "$("$root/usr/bin/duvak" --version)" = "duvak $version" ] ||
  fail "the packaged command does not run or does not say version $version"
# Its catalog beside it: the packaged command speaks Spanish when asked.
"$root/usr/bin/duvak" demo "$work/demo.db" > /dev/null ||
  fail "the packaged command cannot make the demo payroll"
"$root/usr/bin/duvak" explain "$work/demo.db" --period 2024-01 --loan 1003 --lang es |
  grep -q "^Préstamo 1003, empleado" || fail "the packaged command does not speak Spanish with --lang es"
cmake -S "$source/examples/c" -B "$work/c-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  > "$work/c-cmake.log" || fail "configuring examples/c failed: $work/c-cmake.log"
cmake --build "$work/c-cmake" > "$work/c-cmake-build.log" ||
  fail "building examples/c failed: $work/c-cmake-build.log"
"$work/c-cmake/run_cases" "$cases" > "$work/c-cmake-run.log" ||
  fail "the C host built with find_package failed: $work/c-cmake-run.log"
pc="pkg-config --define-variable=prefix=$root/usr"
flags=$(PKG_CONFIG_PATH=$root/$lib/pkgconfig $pc --cflags --libs duvak) ||
  fail "pkg-config does not find duvak in $root"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$work/run_cases_pc" "$source"/examples/c/*.c $flags ||
  fail "building the C host with pkg-config's flags ($flags) failed"
"$work/run_cases_pc" "$cases" > "$work/pc-run.log" ||
  fail "the C host built with pkg-config failed: $work/pc-run.log"
cflags=$(PKG_CONFIG_PATH=$root/$lib/pkgconfig pkg-config --cflags duvak)
case " $cflags " in
*" -I/usr/include "*) fail "pkg-config --cflags duvak gives $cflags" ;;
esac
unset LD_LIBRARY_PATH
rm -rf "$work/c-cmake"

# Purged, they leave nothing behind.
# shellcheck disable=SC2086
dpkg_root --purge $debug_names $packages > "$work/dpkg-purge.log" 2>&1 ||
  fail "dpkg does not purge the packages: $(cat "$work/dpkg-purge.log")"
left=$(find "$root" ! -type d ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "purged, the packages leave files behind: $left"

if command -v lintian > /dev/null; then
  lintian --fail-on error,warning "$build"/*.deb "$build"/*.ddeb > "$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
  checked="lintian finds no error or warning"
else
  checked="lintian is not installed"
fi
echo "the packages hold what they should, dpkg installs them into an empty root, where they serve a host built with find_package and pkg-config, and purges them; $checked"
