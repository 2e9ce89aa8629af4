#!/usr/bin/env bash
# Builds a cross preset (arm64, armhf or s390x) and runs its suite under
# qemu-user. ctest starts the test binary through qemu itself (the build's
# emulator setting); the end-to-end tests start korva as a process, so for
# as long as the suite runs a binfmt_misc handler of this run's own hands
# the target's programs to qemu, with the build's qemu root (the target's
# libraries, and its own locale where the byte order differs). The handler,
# and binfmt_misc if this mounted it, are removed again at the end, whatever
# happens.
#
# Usage: .ci/qemu_tests.sh PRESET [CTEST ARGUMENTS...]
# Needs root (binfmt_misc); jobs as KORVA_JOBS (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: .ci/qemu_tests.sh arm64|armhf|s390x [ctest arguments]}
shift
jobs=${KORVA_JOBS:-8}
started=$SECONDS

fail() {
  echo "qemu_tests: $preset: $*" >&2
  exit 1
}
((EUID == 0)) || fail "registering a binfmt_misc handler needs root"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
build=build/$preset
cached() { sed -n "s/^$1:INTERNAL=//p" "$build/CMakeCache.txt"; }
qemu=$(cached KORVA_QEMU)
loader=$(cached KORVA_QEMU_LOADER)
libraries=$(cached KORVA_QEMU_LIBRARIES)
locales=$(cached KORVA_QEMU_LOCALES)
[[ -n $qemu ]] || fail "$build was configured without the tests"
interpreter=$(command -v "$qemu") || fail "$qemu is not installed"
[[ -x $loader ]] || fail "$loader is missing: install the cross compiler"
arch=${qemu#qemu-}
arch=${arch%-static}
# shellcheck source=.ci/roots.sh
source .ci/roots.sh
work=$(mktemp -d /tmp/korva-qemu.XXXXXX)
trap 'binfmt_remove; rm -rf "$work"' EXIT

# Locales where any user can reach them: tests run korva as uid 65534 too,
# and the build tree may lie in a home folder of mode 0700.
chmod 0755 "$work"
if [[ -n $locales ]]; then
  cp -R "$locales" "$work/locales"
  locales=$work/locales
fi
g++ -std=c++20 -O2 -static -o "$work/run" -DKORVA_QEMU="\"$interpreter\"" \
  -DKORVA_QEMU_LOADER="\"$loader\"" -DKORVA_QEMU_LIBRARIES="\"$libraries\"" \
  -DKORVA_QEMU_LOCALES="\"$locales\"" .ci/qemu_binfmt.cc
binfmt_register "korva-$arch-$$" "$arch" "$work/run" P

echo "== $preset: ctest under qemu-$arch-static"
status=0
ctest --preset "$preset" "$@" || status=$?
echo "== $preset: $((SECONDS - started)) s"
exit $status
