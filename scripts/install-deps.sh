#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them; otherwise it names them and fails.
set -eu

packages="cmake ninja-build g++ make binutils libgtest-dev libgmock-dev libbenchmark-dev
libsqlite3-dev sqlite3 libcli11-dev nlohmann-json3-dev libutf8proc-dev libpq-dev postgresql
clang clang-format clang-tidy groff-base tmux chromium python3 pkgconf dpkg-dev file lintian
gcc-multilib gettext locales libcpp-httplib-dev libcrypt-dev"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$missing" >&2
  echo "install them with: sudo apt-get install$missing" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
