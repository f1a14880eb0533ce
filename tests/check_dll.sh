#!/bin/sh
# The Windows modules as a host sees them:
#   duvak.dll       exports DUVAK alone, undecorated, and imports only system
#                   DLLs and duvak_host.dll;
#   duvak_host.dll  exports the C functions of its .def file, undecorated,
#                   and imports only system DLLs;
#   the test host   does not import duvak.dll: it loads it with LoadLibrary.
# No module needs the compiler's runtime DLLs (libstdc++, libgcc, winpthread).
# Usage: check_dll.sh OBJDUMP DUVAK_DLL HOST_DLL HOST_DEF TEST_HOST_EXE
set -eu
objdump=$1 duvak=$2 host=$3 host_def=$4 test_host=$5
system_dlls="KERNEL32.dll msvcrt.dll USER32.dll ADVAPI32.dll"
failed=0

fail() {
  echo "$1" >&2
  failed=1
}

# The names in a module's export table.
exports() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^\t\[/ { print $NF; next }
    table { exit }'
}

# The DLLs a module imports.
imports() {
  "$objdump" -p "$1" | awk '/^\tDLL Name: / { print $3 }'
}

# Fails for every DLL that the module imports beyond the system's and `allowed`.
check_imports() {
  module=$1 allowed=$2
  for dll in $(imports "$module"); do
    ok=0
    for known in $system_dlls $allowed; do
      [ "$(echo "$dll" | tr 'A-Z' 'a-z')" = "$(echo "$known" | tr 'A-Z' 'a-z')" ] && ok=1
    done
    [ $ok -eq 1 ] || fail "$(basename "$module") imports $dll"
  done
}

duvak_exports=$(exports "$duvak")
[ "$duvak_exports" = "DUVAK" ] ||
  fail "duvak.dll must export DUVAK alone, undecorated; it exports: $(echo $duvak_exports)"
check_imports "$duvak" duvak_host.dll
check_imports "$host" ""
host_exports=$(exports "$host" | sort)
host_def_names=$(awk '/^  duvak_/ { print $1 }' "$host_def" | sort)
[ "$host_exports" = "$host_def_names" ] ||
  fail "duvak_host.dll must export $(echo $host_def_names); it exports: $(echo $host_exports)"
imports "$test_host" | grep -qix duvak.dll &&
  fail "$(basename "$test_host") imports duvak.dll; it must load it with LoadLibrary"

[ $failed -eq 0 ] || exit 1
echo "duvak.dll exports: $duvak_exports"
echo "duvak.dll imports: $(imports "$duvak" | tr '\n' ' ')"
echo "duvak_host.dll exports: $(echo $host_exports)"
echo "duvak_host.dll imports: $(imports "$host" | tr '\n' ' ')"
