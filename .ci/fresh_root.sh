#!/usr/bin/env bash
# Runs the README's two commands, word for word, on a clean clone of the
# commit inside a fresh minimal Debian 12 root, then installs the package
# there with apt-get, so that the machine running this keeps no korva.
#
# Usage: .ci/fresh_root.sh [DEB]
#   DEB  a korva .deb to install in the fresh root after the two commands
# The base root (a tarball) and the downloaded packages are kept in
# KORVA_CI_CACHE (default /var/cache/korva-ci) between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
deb=${1:-}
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

# The machine's own Debian sources, as apt sees them: "URL SUITE" for every
# Debian 12 suite with a main component.
debian_sources() {
  apt-cache policy 2>/dev/null | awk -v suite="$suite" '
    $1 ~ /^[0-9]+$/ && $2 ~ /^(https?|file):/ { url = $2; split($3, part, "/"); name = part[1]; next }
    / release / && /o=Debian,/ && /c=main,/ && index(name, suite) == 1 { print url, name }' | sort -u
}
sources=$(debian_sources)
[[ -n $sources ]] || { apt-get update -qq && sources=$(debian_sources); }
mirror=$(awk -v suite="$suite" '$2 == suite { print $1; exit }' <<<"$sources")
[[ -n $mirror ]] || skip "no Debian 12 ($suite) package source is configured in apt"

mkdir -p "$cache/debs/partial"
base=$cache/$suite-minbase-$arch.tar
if [[ ! -f $base ]]; then
  say "making the base root with debootstrap --variant=minbase $suite $mirror"
  scratch=$(mktemp -d "$cache/base.XXXXXX")
  if ! debootstrap --variant=minbase --cache-dir="$cache/debs" "$suite" "$scratch/root" "$mirror" \
    >"$scratch/debootstrap.log" 2>&1; then
    tail -n 20 "$scratch/debootstrap.log" >&2
    rm -rf --one-file-system "$scratch"
    fail "debootstrap failed"
  fi
  rm -f "$scratch"/root/var/cache/apt/archives/*.deb
  tar -C "$scratch/root" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$scratch"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/korva-fresh-root.XXXXXX")
root=$work/root
mounted=()

# Processes left in the root (a tmux server, say) would keep its mounts busy.
end_processes_in_root() {
  local proc pid
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && kill -KILL "$pid" 2>/dev/null
  done
  return 0
}
# Unmount everything before anything is removed: a plain rm -rf through a
# bound /dev would delete the machine's own device nodes.
tear_down() {
  local i
  end_processes_in_root
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  if grep -qF " $work/" /proc/self/mountinfo; then
    echo "fresh_root: mounts left under $work; not removing it" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap tear_down EXIT

bind() {
  mkdir -p "$root/$2"
  mount --bind "$1" "$root/$2"
  mounted+=("$root/$2")
  mount --make-rslave "$root/$2"
}

mkdir "$root"
tar -C "$root" -xf "$base"
chroot "$root" /bin/true 2>/dev/null || skip "chroot into $root does not work here"

# Packages come from the machine's configured Debian sources only.
while read -r url name; do
  echo "deb $url $name main"
done <<<"$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

bind /proc proc
bind /dev dev
bind /dev/pts dev/pts
if mountpoint -q /dev/shm; then bind /dev/shm dev/shm; fi
bind "$cache/debs" var/cache/apt/archives

commit=$(git rev-parse HEAD)
git clone -q --no-hardlinks "$source_dir" "$root/root/korva"
git -C "$root/root/korva" checkout -q --detach "$commit"

# The README's commands exactly as a newcomer copies them.
commands=("./build.sh demo" "./build.sh test")
for command in "${commands[@]}"; do
  grep -qxF "    $command" README.md || fail "README.md does not show '$command'"
done

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "$1"
}

for command in "${commands[@]}"; do
  say "running '$command' in a clean clone of $commit"
  log=$work/${command##* }.log
  in_root "cd /root/korva && $command" 2>&1 | tee "$log" ||
    fail "'$command' failed in the fresh root"
done
if grep -qE '\*\*\*Skipped|tests did not run' "$work/test.log"; then
  fail "'./build.sh test' skipped tests in the fresh root"
fi
grep -qE '^100% tests passed' "$work/test.log" || fail "'./build.sh test' did not pass every test"

if [[ -n $deb ]]; then
  say "apt-get install ./$(basename "$deb")"
  cp "$deb" "$root/tmp/"
  in_root "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" ||
    fail "apt-get install of the package failed in the fresh root"
  in_root 'set -e
    [ "$(command -v korva)" = /usr/bin/korva ]
    dpkg -s korva | grep -qx "Status: install ok installed"
    cp -R /usr/share/doc/korva/examples/bbs /tmp/host
    GTPATH=C: KORVA_DRIVE_C=/tmp/host korva 7 >/dev/null
    [ -s /tmp/host/BULL/7 ] && [ -s /tmp/host/BULL/7.CBS ]' ||
    fail "the installed package did not run bulletin 7 on its sample host"
fi

say "passed in $((SECONDS - started)) s"
