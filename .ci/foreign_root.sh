#!/usr/bin/env bash
# Installs a korva .deb of another architecture (arm64, say) with apt-get
# into a minimal Debian 12 root of that architecture, made with debootstrap
# and run under qemu-user-static, and checks that korva 7 on the packaged
# sample host writes the same bulletins and standard output, byte for byte,
# as this machine's own package does here.
#
# Usage: .ci/foreign_root.sh DEB REFERENCE_DEB
# The base root (a tarball) and its packages are kept in KORVA_CI_CACHE
# (default /var/cache/korva-ci) between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:?usage: .ci/foreign_root.sh DEB REFERENCE_DEB}")
reference=$(realpath "${2:?usage: .ci/foreign_root.sh DEB REFERENCE_DEB}")
cache=${KORVA_CI_CACHE:-/var/cache/korva-ci}
suite=bookworm
arch=$(dpkg-deb -f "$deb" Architecture)
started=$SECONDS

say() { echo "== $arch root: $*"; }
fail() {
  echo "foreign_root: $arch: $* (after $((SECONDS - started)) s)" >&2
  exit 1
}

((EUID == 0)) || fail "debootstrap, chroot and binfmt_misc need root"
command -v debootstrap >/dev/null || fail "debootstrap is not installed"
case $arch in
arm64) cpu=aarch64 ;;
armhf) cpu=arm ;;
s390x) cpu=s390x ;;
*) fail "no qemu for a package of architecture $arch" ;;
esac

# shellcheck source=.ci/roots.sh
source .ci/roots.sh
work=$(mktemp -d "${TMPDIR:-/var/tmp}/korva-$arch-root.XXXXXX")
root=$work/root
trap root_tear_down EXIT
# F: the kernel opens qemu now, so that it also runs inside the root, which
# has no qemu of its own; P: argv[0] stays the program's.
binfmt_register "korva-ci-$cpu-$$" "$cpu" "/usr/libexec/qemu-binfmt/$cpu-binfmt-P" FP

find_sources || fail "no Debian 12 ($suite) package source is configured in apt"
make_base "$arch" "$cache/$suite-minbase-$arch.tar"
mkdir "$root"
tar -C "$root" -xf "$cache/$suite-minbase-$arch.tar"
bind /proc proc
bind /dev dev
bind /dev/pts dev/pts
bind "$cache/debs-$arch" var/cache/apt/archives
# What the package depends on beyond the base (libtelnet2) comes from the
# machine's configured Debian sources only.
while read -r url name; do
  echo "deb $url $name main"
done <<<"$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

say "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root "cd /tmp && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" ||
  fail "apt-get install of the package failed"
in_root 'set -e
  [ "$(command -v korva)" = /usr/bin/korva ]
  dpkg -s korva | grep -qx "Status: install ok installed"
  cp -R /usr/share/doc/korva/examples/bbs /tmp/host
  GTPATH=C: KORVA_DRIVE_C=/tmp/host KORVA_CONSOLE=none korva 7 </dev/null >/tmp/host/stdout' ||
  fail "the installed package did not run bulletin 7 on its sample host"

say "korva 7 of $(basename "$reference") here, on the same sample host"
dpkg-deb -x "$reference" "$work/reference"
cp -R "$work/reference/usr/share/doc/korva/examples/bbs" "$work/host"
GTPATH=C: KORVA_DRIVE_C=$work/host KORVA_CONSOLE=none "$work/reference/usr/bin/korva" 7 \
  </dev/null >"$work/host/stdout" || fail "the reference package did not run bulletin 7"
for file in BULL/7 BULL/7.CBS stdout; do
  [[ -s $work/host/$file ]] || fail "the reference run wrote no $file"
  cmp "$work/host/$file" "$root/tmp/host/$file" || fail "$file differs from the reference run's"
done
say "BULL/7, BULL/7.CBS and standard output are byte for byte the reference run's; $((SECONDS - started)) s"
