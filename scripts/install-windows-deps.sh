#!/bin/sh
# Installs what the Windows build and its tests need, when missing: the
# 32-bit MinGW-w64 cross compiler (posix threads), GoogleTest's sources,
# Wine for 32-bit programs (which needs the i386 architecture in apt), and
# LLVM's dlltool, clang and lld-link, which make the import libraries for
# Microsoft's linker and check them as that linker reads them.
# As root it installs them; otherwise it names them and fails.
set -eu

packages="g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386 llvm clang clang-tools lld"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$missing" >&2
  echo "install them with: sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
    "sudo apt-get install$missing" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another apt-get may be running: wait for its lock rather than fail.
apt="apt-get -o DPkg::Lock::Timeout=600"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
$apt update -qq
# shellcheck disable=SC2086
$apt install -y -qq --no-install-recommends $missing
