#!/bin/sh
# The README's commands. On Debian it first installs, with apt-get, the
# packages the step needs that are not installed yet, so that a fresh machine
# needs nothing else.
#
#   ./build.sh demo          build, then run bulletin 7 on the sample host examples/bbs
#   ./build.sh test          build, then run every test
#   ./build.sh package       build build/korva_VERSION_ARCH.deb for this machine
#   ./build.sh package ARCH  the same for arm64, armhf or s390x, cross-compiled
set -eu
cd "$(dirname "$0")"

usage() {
  echo "usage: ./build.sh demo|test|package [arm64|armhf|s390x]" >&2
  exit 2
}

preset=dev
foreign=
case ${1:-} in
# korva-bridge speaks telnet through libtelnet.
demo) packages="cmake ninja-build g++ libtelnet-dev" ;;
# tmux drives the console view tests, dosbox reads a bulletin and runs
# the door as a DOS BBS would (nasm assembles the DOS programs it runs),
# node runs the UTF-8 caller's terminal (xterm.js, from npm) and
# inetutils-telnet is the stock client a caller uses; without them those
# tests could only be skipped.
# Debian's nodejs leaves npm to a package of its own.
test)
  packages="cmake ninja-build g++ libtelnet-dev libgtest-dev tmux dosbox nasm nodejs inetutils-telnet"
  command -v npm >/dev/null || packages="$packages npm"
  ;;
# dpkg-shlibdeps (dpkg-dev) finds the package's Depends, and cpack needs file.
package)
  command -v dpkg >/dev/null || {
    echo "build.sh: a Debian package is built on Debian (dpkg is missing)" >&2
    exit 1
  }
  packages="cmake ninja-build g++ libtelnet-dev dpkg-dev file"
  arch=${2:-$(dpkg --print-architecture)}
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    case $arch in
    arm64) compiler=g++-aarch64-linux-gnu ;;
    armhf) compiler=g++-arm-linux-gnueabihf ;;
    s390x) compiler=g++-s390x-linux-gnu ;;
    *) usage ;;
    esac
    # The build downloads the target's own libtelnet with apt-get download
    # (cmake/target_packages.cmake), so apt must know the architecture;
    # nothing of it is installed.
    packages="cmake ninja-build $compiler dpkg-dev file"
    preset=$arch
    foreign=$arch
  fi
  ;;
*) usage ;;
esac

# The commands that take a foreign architecture out of dpkg again.
undo() { echo "${sudo:+sudo }dpkg --remove-architecture $1 && ${sudo:+sudo }apt-get update"; }

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=
if [ -n "$foreign" ] && dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  foreign=
fi
if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
  for package in $packages; do
    installed "$package" || missing="$missing $package"
  done
else
  echo "build.sh: not Debian; the build needs the counterparts of: $packages" >&2
fi
if [ -n "$missing$foreign" ]; then
  sudo=
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "build.sh: installing$missing${foreign:+ (and adding the architecture $foreign)} needs root or sudo" >&2
      exit 1
    }
    sudo=sudo
  fi
  if [ -n "$foreign" ]; then
    echo "== adding the architecture $foreign to dpkg, so that apt-get can download"
    echo "   the target's libtelnet (nothing of $foreign is installed); to remove it:"
    echo "   $(undo "$foreign")"
    $sudo dpkg --add-architecture "$foreign"
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  if [ -n "$missing" ]; then
    echo "== installing:$missing"
    # shellcheck disable=SC2086 # one word per package
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
  fi
fi

# The demo and the package need no test framework; the presets turn the
# tests back on. A cross build's tests need qemu (.ci/qemu_tests.sh).
tests=ON
if [ "$1" != test ] && ! installed libgtest-dev; then tests=OFF; fi
if [ "$preset" != dev ]; then tests=OFF; fi
cmake --preset $preset -DKORVA_TESTS=$tests
cmake --build --preset $preset
case $1 in
demo)
  GTPATH='C:' KORVA_DRIVE_C=examples/bbs build/dev/korva 7 /EX:X
  # Outside a UTF-8 locale korva writes the report to a terminal in code page
  # 437, as a DOS caller's terminal takes it, and a UTF-8 terminal shows it
  # without its boxes.
  charmap=$(locale charmap 2>/dev/null || echo unknown)
  if [ -t 1 ] && [ -z "${KORVA_CHARSET:-}" ] && [ "$charmap" != UTF-8 ]; then
    # LC_ALL, then LC_CTYPE, then LANG decides the character set.
    if [ -n "${LC_ALL:-}" ]; then name=LC_ALL value=$LC_ALL
    elif [ -n "${LC_CTYPE:-}" ]; then name=LC_CTYPE value=$LC_CTYPE
    else name=LANG value=${LANG-}; fi
    shown="is not set"
    [ -n "$value" ] && shown="is $value"
    echo "build.sh: the locale's character set is $charmap, not UTF-8" \
      "($name $shown), so korva wrote the report" \
      "in code page 437 and a UTF-8 terminal shows it without its boxes;" \
      "to see them: $name=C.UTF-8 ./build.sh demo" >&2
  fi
  ;;
test)
  npm ci --prefix tests/xterm --no-audit --no-fund
  ctest --preset dev
  ;;
package)
  out=build/$preset/deb
  rm -rf "$out"
  (cd build/$preset && cpack -G DEB -B "$PWD/deb")
  for deb in "$out"/korva_*_"$arch".deb; do
    mv "$deb" build/
    echo "== built build/${deb##*/}"
  done
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    sudo=
    if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
    echo "== dpkg knows the architecture $arch, for apt-get download; when no more"
    echo "   $arch packages are to be built here, remove it: $(undo "$arch")"
  fi
  ;;
esac
