#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them; otherwise it names them and fails.
set -eu

packages="cmake ninja-build g++ make binutils libgtest-dev libgmock-dev libbenchmark-dev
libsqlite3-dev sqlite3 libcli11-dev nlohmann-json3-dev libutf8proc-dev libpq-dev postgresql
clang clang-format clang-tidy groff-base tmux chromium python3 pkgconf dpkg-dev file lintian
gcc-multilib gettext locales libcpp-httplib-dev libcrypt-dev nodejs"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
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
fi
# Debian's npm, unless the nodejs installed brings its own.
if ! command -v npm > /dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian package: npm (sudo apt-get install npm)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi

# The web console's browser test drives Chromium with puppeteer-core
# (tests/browser, from its lock file; no browser is downloaded): installed
# once into npm's cache, from which the test installs it offline.
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/tests/browser/package.json" "$here/tests/browser/package-lock.json" "$work"
(cd "$work" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund > /dev/null)
