#!/usr/bin/env bash
# Runs the README's commands (demo, test, package), word for word, on a
# clean clone of the commit inside a fresh minimal Debian 12 root, then
# installs the package built there with apt-get, so that the machine running
# this keeps no korva.
#
# Usage: .ci/fresh_root.sh
# The base root (a tarball) and the downloaded packages are kept in
# KORVA_CI_CACHE (default /var/cache/korva-ci) between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
cache=${KORVA_CI_CACHE:-/var/cache/korva-ci}
suite=bookworm
arch=$(dpkg --print-architecture)
started=$SECONDS

say() { echo "== fresh root: $*"; }
skip() {
  say "SKIPPED: $*"
  exit 0
}
fail() {
  echo "fresh_root: $* (after $((SECONDS - started)) s)" >&2
  exit 1
}

((EUID == 0)) || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
command -v chroot >/dev/null || skip "chroot is not installed"

# shellcheck source=.ci/roots.sh
source .ci/roots.sh
find_sources || skip "no Debian 12 ($suite) package source is configured in apt"
base=$cache/$suite-minbase-$arch.tar
make_base "$arch" "$base"
mkdir -p "$cache/debs/partial"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/korva-fresh-root.XXXXXX")
root=$work/root
trap root_tear_down EXIT

mkdir "$root"
tar -C "$root" -xf "$base"
chroot "$root" /bin/true 2>/dev/null || skip "chroot into $root does not work here"

# Packages come from the machine's configured Debian sources only.
while read -r url name; do
  echo "deb $url $name main"
done <<<"$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The certificates this machine trusts go along too, for npm (the tests'
# terminal): where its network reaches the registry through a proxy of its
# own, only the machine's bundle knows that proxy's authority.
host_ca=${NODE_EXTRA_CA_CERTS:-${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}}
if [[ -r $host_ca ]]; then
  mkdir -p "$root/usr/local/share/korva-ci"
  cp "$host_ca" "$root/usr/local/share/korva-ci/host-ca.crt"
  root_env+=(NODE_EXTRA_CA_CERTS=/usr/local/share/korva-ci/host-ca.crt)
fi

bind /proc proc
bind /dev dev
bind /dev/pts dev/pts
if mountpoint -q /dev/shm; then bind /dev/shm dev/shm; fi
bind "$cache/debs" var/cache/apt/archives

commit=$(git rev-parse HEAD)
git clone -q --no-hardlinks "$source_dir" "$root/root/korva"
git -C "$root/root/korva" checkout -q --detach "$commit"

# The README's commands exactly as a newcomer copies them.
commands=("./build.sh demo" "./build.sh test" "./build.sh package")
for command in "${commands[@]}"; do
  grep -qxF "    $command" README.md || fail "README.md does not show '$command'"
done


for command in "${commands[@]}"; do
  say "running '$command' in a clean clone of $commit"
  log=$work/${command##* }.log
  step=$SECONDS
  in_root "cd /root/korva && $command" 2>&1 | tee "$log" ||
    fail "'$command' failed in the fresh root"
  say "'$command' took $((SECONDS - step)) s"
done
if grep -qE '\*\*\*Skipped|tests did not run' "$work/test.log"; then
  fail "'./build.sh test' skipped tests in the fresh root"
fi
grep -qE '^100% tests passed' "$work/test.log" || fail "'./build.sh test' did not pass every test"

# The package that './build.sh package' built there, installed as the
# README says.
say "apt-get install of the package built in the root"
in_root "cd /root/korva && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./build/korva_*_$arch.deb" ||
  fail "apt-get install of the package failed in the fresh root"
in_root 'set -e
  [ "$(command -v korva)" = /usr/bin/korva ]
  dpkg -s korva | grep -qx "Status: install ok installed"
  cp -R /usr/share/doc/korva/examples/bbs /tmp/host
  GTPATH=C: KORVA_DRIVE_C=/tmp/host korva 7 >/dev/null
  [ -s /tmp/host/BULL/7 ] && [ -s /tmp/host/BULL/7.CBS ]' ||
  fail "the installed package did not run bulletin 7 on its sample host"

say "passed in $((SECONDS - started)) s"
