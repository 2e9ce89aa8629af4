# Sourced by .ci/fresh_root.sh, .ci/foreign_root.sh and .ci/qemu_tests.sh:
# a minimal Debian 12 root made with debootstrap from the machine's own
# Debian sources and kept as a tarball in the cache, a work folder that holds
# it with its mounts, and binfmt_misc handlers that hand programs of another
# architecture to qemu-user. The caller sets suite, cache, work, root and
# fail(), and calls root_tear_down (or binfmt_remove) at exit.

binfmt=/proc/sys/fs/binfmt_misc
binfmt_names=()
binfmt_mounted=
mounted=()

# The machine's own Debian sources, as apt sees them: "URL SUITE" for every
# Debian 12 suite with a main component.
debian_sources() {
  apt-cache policy 2>/dev/null | awk -v suite="$suite" '
    $1 ~ /^[0-9]+$/ && $2 ~ /^(https?|file):/ { url = $2; split($3, part, "/"); name = part[1]; next }
    / release / && /o=Debian,/ && /c=main,/ && index(name, suite) == 1 { print url, name }' | sort -u
}

# Sets sources (debian_sources) and mirror (the one of the suite itself);
# false when there is none.
find_sources() {
  sources=$(debian_sources)
  [[ -n $sources ]] || { apt-get update -qq && sources=$(debian_sources); }
  mirror=$(awk -v suite="$suite" '$2 == suite { print $1; exit }' <<<"$sources")
  [[ -n $mirror ]]
}

# A handler NAME that hands programs of qemu's CPU ARCH to INTERPRETER
# with FLAGS, from qemu-user-static's own description of their header.
binfmt_register() {
  local conf=/usr/lib/binfmt.d/qemu-$2.conf type offset magic mask
  [[ -f $conf ]] || fail "$conf is missing: install qemu-user-static"
  IFS=: read -r _ _ type offset magic mask _ _ <"$conf"
  [[ $type == M ]] || fail "unexpected binfmt entry in $conf"
  if [[ ! -e $binfmt/register ]]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" || fail "binfmt_misc cannot be mounted here"
    binfmt_mounted=yes
  fi
  echo ":$1:M:$offset:$magic:$mask:$3:$4" >"$binfmt/register" ||
    fail "binfmt_misc does not take a handler here"
  binfmt_names+=("$1")
}

# Removes the handlers registered here, and binfmt_misc when it was mounted
# here and nothing else was registered since.
binfmt_remove() {
  local name
  for name in "${binfmt_names[@]}"; do
    [[ -e $binfmt/$name ]] && echo -1 >"$binfmt/$name"
  done
  binfmt_names=()
  if [[ -n $binfmt_mounted ]] &&
    [[ -z $(find "$binfmt" -mindepth 1 ! -name register ! -name status) ]]; then
    umount "$binfmt"
  fi
  binfmt_mounted=
  return 0
}

# Makes the cached base root BASE for ARCH with debootstrap unless it is
# there; a root of another architecture runs its second stage under qemu
# (a handler with the F flag, registered by the caller).
make_base() {
  local arch=$1 base=$2 scratch debs=$cache/debs foreign=() made=yes
  [[ -f $base ]] && return 0
  if [[ $arch != "$(dpkg --print-architecture)" ]]; then
    debs=$cache/debs-$arch
    foreign=(--arch="$arch" --foreign)
  fi
  mkdir -p "$debs/partial"
  echo "== making the $arch base root with debootstrap --variant=minbase $suite $mirror"
  scratch=$(mktemp -d "$cache/base.XXXXXX")
  debootstrap --variant=minbase "${foreign[@]}" --cache-dir="$debs" "$suite" \
    "$scratch/root" "$mirror" >"$scratch/debootstrap.log" 2>&1 || made=
  if [[ -n $made ]] && ((${#foreign[@]})); then
    chroot "$scratch/root" /debootstrap/debootstrap --second-stage \
      >>"$scratch/debootstrap.log" 2>&1 || made=
  fi
  if [[ -z $made ]]; then
    tail -n 20 "$scratch/debootstrap.log" >&2
    umount -R "$scratch/root/proc" "$scratch/root/sys" 2>/dev/null || true
    rm -rf --one-file-system "$scratch"
    fail "debootstrap failed"
  fi
  rm -f "$scratch"/root/var/cache/apt/archives/*.deb
  tar -C "$scratch/root" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$scratch"
}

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
root_tear_down() {
  local i
  if [[ -n ${root:-} ]]; then end_processes_in_root; fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  binfmt_remove
  [[ -n ${work:-} ]] || return 0
  if grep -qF " $work/" /proc/self/mountinfo; then
    echo "${0##*/}: mounts left under $work; not removing it" >&2
    return 0
  fi
  rm -rf --one-file-system "$work"
}

bind() {
  mkdir -p "$root/$2"
  mount --bind "$1" "$root/$2"
  mounted+=("$root/$2")
  mount --make-rslave "$root/$2"
}

# Runs the bash command $1 in the root, as root, with a clean environment.
# What the commands in the root get beside HOME and PATH (the caller adds).
root_env=()
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    "${root_env[@]}" /bin/bash -c "$1"
}
