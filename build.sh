#!/bin/sh
# The README's two commands. On Debian it first installs, with apt-get, the
# packages the step needs that are not installed yet, so that a fresh machine
# needs nothing else.
#
#   ./build.sh demo   build, then run bulletin 7 on the sample host examples/bbs
#   ./build.sh test   build, then run every test
set -eu
cd "$(dirname "$0")"

case ${1:-} in
# korva-bridge speaks telnet through libtelnet.
demo) packages="cmake ninja-build g++ libtelnet-dev" ;;
# tmux drives the console view tests, and dosbox reads a bulletin and runs
# the door as a DOS BBS would; without them those tests could only be
# skipped.
test) packages="cmake ninja-build g++ libtelnet-dev libgtest-dev tmux dosbox" ;;
*)
  echo "usage: ./build.sh demo|test" >&2
  exit 2
  ;;
esac

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=
if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
  for package in $packages; do
    installed "$package" || missing="$missing $package"
  done
else
  echo "build.sh: not Debian; the build needs the counterparts of: $packages" >&2
fi
if [ -n "$missing" ]; then
  sudo=
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "build.sh: installing$missing needs root or sudo" >&2
      exit 1
    }
    sudo=sudo
  fi
  echo "== installing:$missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086 # one word per package
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# The demo needs no test framework; the dev preset turns the tests back on.
tests=ON
if [ "$1" = demo ] && ! installed libgtest-dev; then tests=OFF; fi
cmake --preset dev -DKORVA_TESTS=$tests
cmake --build --preset dev
case $1 in
demo) GTPATH='C:' KORVA_DRIVE_C=examples/bbs build/dev/korva 7 /EX:X ;;
test) ctest --preset dev ;;
esac
