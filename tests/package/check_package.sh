#!/usr/bin/env bash
# Checks that korva installs and packages like a Debian tool: the install
# tree, lint-clean manual pages, a .deb with its library dependencies, the
# packaged program running bulletin mode on the sample host directory, and
# korva-bridge with the DOSBox examples of the door.
#
# Usage: tests/package/check_package.sh [BUILD_DIR [SOURCE_DIR]]
#   BUILD_DIR   a configured and built tree (default build/dev)
#   SOURCE_DIR  the source tree (default: two levels above this script)
# KORVA_CHECK_APT_INSTALL=1 also installs the .deb with apt-get (root only;
# meant for a throwaway machine). KORVA_CHECK_LINTIAN=1 fails when lintian is
# missing instead of skipping it. KORVA_PACKAGE_OUT=DIR keeps the .deb there.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "${2:-$here/../..}" && pwd)
build_arg=${1:-build/dev}
case $build_arg in
/*) ;;
*) [[ -d $build_arg ]] || build_arg=$source_dir/$build_arg ;;
esac
build_dir=$(cd "$build_arg" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/korva-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}
step() { echo "== $*"; }

[[ -f $build_dir/CMakeCache.txt ]] || fail "$build_dir is not a configured build tree"
[[ -x $build_dir/korva ]] || fail "$build_dir/korva is missing; build first"

step "install tree"
prefix=$work/install/usr
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

[[ -x $prefix/bin/korva ]] || fail "bin/korva not installed"
[[ -x $prefix/bin/korva-bridge ]] || fail "bin/korva-bridge not installed"
# The installed page of `name`, compressed or not.
installed_page() {
  local candidate
  for candidate in "$prefix/share/man/man1/$1.1.gz" "$prefix/share/man/man1/$1.1"; do
    [[ -f $candidate ]] && echo "$candidate" && return
  done
  fail "share/man/man1/$1.1(.gz) not installed"
}
man_page=$(installed_page korva)
bridge_page=$(installed_page korva-bridge)
doc=$prefix/share/doc/korva
[[ -f $doc/README.md ]] || fail "share/doc/korva/README.md not installed"
# The manual pages send the reader to these guides.
for f in BBS.md DOSBOX.md GUARANTEES.md INSTALL.md; do
  [[ -f $doc/docs/$f ]] || fail "share/doc/korva/docs/$f not installed"
done
sample=$doc/examples/bbs
for f in GT.CNF GTUSER.BBS USER.CTL; do
  [[ -f $sample/$f ]] || fail "sample host file $f not installed under $sample"
done
[[ -d $sample/BULL ]] || fail "sample bulletin folder BULL not installed"
for f in KORVA.BAT KORVAWT.COM KORVAWT.ASM dosbox-node1.conf dosbox-node2.conf korva-bridge.service bbs.env; do
  [[ -f $doc/examples/dosbox/$f ]] || fail "examples/dosbox/$f not installed"
done

# Nothing but the two programs may land in bin/: the tests and
# korva-make-host are development tools.
extra=$(find "$prefix/bin" -mindepth 1 ! -name korva ! -name korva-bridge)
[[ -z $extra ]] || fail "unexpected files installed: $extra"
stray=$(find "$prefix" -type f \( -name 'korva_tests' -o -name 'korva-make-host' -o -name '*.a' \))
[[ -z $stray ]] || fail "development files installed: $stray"

step "manual pages"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
[[ -n $version ]] || fail "no package version in $build_dir/CPackConfig.cmake"
mandoc_checked="skipped (mandoc not installed)"
for installed in "$man_page" "$bridge_page"; do
  name=$(basename "${installed%.gz}" .1)
  title=$(tr '[:lower:]' '[:upper:]' <<<"$name")
  page=$work/$name.1
  if [[ $installed == *.gz ]]; then gzip -dc "$installed" >"$page"; else cp "$installed" "$page"; fi
  grep -q '@PROJECT_VERSION@' "$page" && fail "$name.1: version was not filled in"
  grep -q "^\.TH $title 1 .*korva $version" "$page" || fail "$name.1 does not carry version $version"
  # The page in the tree is read as it stands (man -l docs/korva.1).
  grep -q "^\.TH $title 1 [^ ]* \"korva $version\"" "$source_dir/docs/$name.1" ||
    fail "docs/$name.1 does not carry version $version: $(head -n 1 "$source_dir/docs/$name.1")"
  lint=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $name.1: $lint"
  [[ -z $lint ]] || fail "groff warnings on $name.1: $lint"
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -T lint -W all "$page" 2>&1) || true
    [[ -z $lint ]] || fail "mandoc lint on $name.1: $lint"
    mandoc_checked=clean
  fi
done

step "Debian package"
pkg_dir=$work/pkg
(cd "$build_dir" && cpack -G DEB -B "$pkg_dir") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$pkg_dir/korva_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no package $deb; cpack made: $(ls "$pkg_dir")"

info=$(dpkg-deb -I "$deb")
for field in 'Package: korva' "Version: $version" 'Section: utils' \
  'Maintainer: KORVA maintainers <korva@example.org>'; do
  grep -qxF " $field" <<<"$info" || fail "control file lacks '$field'"
done
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
depends_names=$(tr ',|' '\n' <<<"$depends" | awk '{print $1}')
for lib in libc6 libstdc++6 libtelnet2; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: '$depends'"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
grep -qx './usr/bin/korva' <<<"$contents" || fail "package lacks /usr/bin/korva"
grep -qx './usr/bin/korva-bridge' <<<"$contents" || fail "package lacks /usr/bin/korva-bridge"
grep -qE '^\./usr/share/man/man1/korva-bridge\.1(\.gz)?$' <<<"$contents" ||
  fail "package lacks korva-bridge's manual page"
for f in KORVA.BAT KORVAWT.COM KORVAWT.ASM dosbox-node1.conf dosbox-node2.conf korva-bridge.service bbs.env; do
  grep -qxF "./usr/share/doc/korva/examples/dosbox/$f" <<<"$contents" ||
    fail "package lacks examples/dosbox/$f"
done
grep -qE '^\./usr/share/man/man1/korva\.1(\.gz)?$' <<<"$contents" || fail "package lacks the manual page"
grep -qx './usr/share/doc/korva/README.md' <<<"$contents" || fail "package lacks the README"
grep -qx './usr/share/doc/korva/docs/DOSBOX.md' <<<"$contents" || fail "package lacks docs/DOSBOX.md"
[[ -f $root/usr/share/doc/korva/examples/bbs/USER.CTL ]] || fail "package lacks the sample host"
grep -qx './usr/share/doc/korva/copyright' <<<"$contents" || fail "package lacks the copyright file"
gzip -t "$root/usr/share/doc/korva/changelog.gz" || fail "package lacks a gzipped changelog"
[[ $(gzip -dc "$root/usr/share/doc/korva/changelog.gz" | head -n 1) == "korva ($version) "* ]] ||
  fail "changelog does not start with version $version"
# Installed documentation speaks of the installed copy, not of a source tree.
stale=$(grep -rlE 'build/dev|tools/' "$root/usr/share/doc/korva/examples" || true)
[[ -z $stale ]] || fail "installed examples speak of the source tree: $stale"

if command -v lintian >/dev/null; then
  # Errors and warnings fail; informational tags do not.
  lint=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian: $lint"
  lintian_checked="no error, no warning"
elif [[ ${KORVA_CHECK_LINTIAN:-0} == 1 ]]; then
  fail "KORVA_CHECK_LINTIAN=1 but lintian is not installed"
else
  lintian_checked="skipped (lintian not installed)"
fi
if [[ -n ${KORVA_PACKAGE_OUT:-} ]]; then
  mkdir -p "$KORVA_PACKAGE_OUT" && cp "$deb" "$KORVA_PACKAGE_OUT/"
fi

step "packaged program on the sample host"
host=$work/host
cp -R "$root/usr/share/doc/korva/examples/bbs" "$host"
chmod -R u+w "$host"
rm -f "$host/BULL/7" "$host/BULL/7.CBS"
status=0
GTPATH=C: KORVA_DRIVE_C=$host KORVA_CONSOLE=none \
  "$root/usr/bin/korva" 7 </dev/null >"$work/run.out" 2>"$work/run.err" || status=$?
if ((status != 0)); then
  cat "$work/run.err" >&2
  tail -n 5 "$work/run.out" >&2
  fail "korva 7 on the sample host exited with $status"
fi
[[ -s $host/BULL/7.CBS ]] || fail "bulletin BULL/7.CBS not written"
[[ -s $host/BULL/7 ]] || fail "bulletin BULL/7 not written"

step "packaged korva-bridge"
bridge_version=$("$root/usr/bin/korva-bridge" --version) ||
  fail "korva-bridge --version exited with $?"
[[ $bridge_version == "korva-bridge $version" ]] ||
  fail "korva-bridge --version says '$bridge_version'"
"$root/usr/bin/korva-bridge" --help | grep -q '^See korva-bridge(1)\.$' ||
  fail "korva-bridge --help does not point to its manual page"

apt_checked="skipped (set KORVA_CHECK_APT_INSTALL=1 as root)"
if [[ ${KORVA_CHECK_APT_INSTALL:-0} == 1 ]]; then
  step "apt-get install"
  ((EUID == 0)) || fail "KORVA_CHECK_APT_INSTALL=1 needs root"
  command -v apt-get >/dev/null || fail "KORVA_CHECK_APT_INSTALL=1 needs apt-get"
  apt-get install -y "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
  [[ $(command -v korva) == /usr/bin/korva ]] || fail "korva not on PATH after apt-get install"
  dpkg -s korva | grep -qx 'Status: install ok installed' || fail "dpkg does not list korva as installed"
  apt_checked=yes
fi

echo
echo "package check passed"
echo "  install tree: bin/korva, bin/korva-bridge, ${man_page#"$prefix"/}, ${bridge_page#"$prefix"/}, share/doc/korva/{README.md,docs,examples/bbs,examples/dosbox}"
echo "  manual pages: groff clean, mandoc $mandoc_checked, version $version"
echo "  package:      $(basename "$deb"), Depends: $depends"
echo "  lintian:      $lintian_checked"
echo "  sample run:   korva 7 -> BULL/7.CBS ($(wc -c <"$host/BULL/7.CBS") bytes), BULL/7 ($(wc -c <"$host/BULL/7") bytes)"
echo "  bridge:       $bridge_version"
echo "  apt install:  $apt_checked"
