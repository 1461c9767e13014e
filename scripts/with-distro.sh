#!/usr/bin/env bash
# with-distro.sh NAME CMD [ARGS...]
# Runs CMD in a root of the Debian release NAME, with the project's packages
# installed, so the build and the desktop suites can be tried against that
# release's libraries and compositors:
#   bookworm  (Debian 12, this machine's release) runs CMD here directly.
#   trixie    (Debian 13) runs CMD in a root made once with
#             `debootstrap --variant=minbase trixie` from Debian's archive and
#             kept in HELPER_DISTRO_CACHE (default
#             ${XDG_CACHE_HOME:-~/.cache}/helper-distro/trixie), with
#             scripts/install-deps.sh run inside. The root is made afresh
#             when scripts/deps/ or install-deps.sh change.
# Inside, the checkout and ${TMPDIR:-/tmp} sit at the same paths as here, CMD
# starts in the same directory, and HELPER_DISTRO=NAME tells scripts/build.sh
# to build into build-NAME/ so this machine's build/ stays untouched.
# CMD runs in a mount namespace and a pid namespace of its own: when it ends,
# every process it left behind is killed by the kernel and every mount made
# for the root goes away with the namespace. CMD's exit status is returned.
# Needs root (debootstrap, chroot, namespaces), or password-less sudo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checkout=$(cd "$here/.." && pwd)

if (($# < 2)); then
  echo "usage: with-distro.sh bookworm|trixie CMD [ARGS...]" >&2
  exit 2
fi
name=$1
shift
host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$name" in
  "$host_release") exec env HELPER_DISTRO= "$@" ;;
  trixie) ;;
  *)
    echo "with-distro: unknown release '$name' (bookworm or trixie)" >&2
    exit 2
    ;;
esac
if (($(id -u) != 0)); then
  # The caller's variables go along: they are the harness's settings.
  sudo -n true 2>/dev/null && exec sudo -n -E "$0" "$name" "$@"
  echo "with-distro: needs root or password-less sudo (debootstrap, chroot and namespaces)" >&2
  exit 2
fi

cache=${HELPER_DISTRO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/helper-distro}
root=$cache/$name
mirror=${HELPER_DISTRO_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache"

# What the root was made from: a root made from other package lists is stale.
deps_stamp() {
  cat "$here/install-deps.sh" "$here"/deps/*.txt | sha256sum | cut -d' ' -f1
}

# make_root: debootstrap into a fresh folder, the project's packages inside,
# then the folder replaces the old root in one rename. Runs with the cache's
# lock held exclusively, so no CMD is inside the old root meanwhile.
make_root() {
  local fresh=$root.new log=$cache/$name.log
  rm -rf "$fresh" "$root.old"
  echo "with-distro: making the $name root in $root (log: $log)" >&2
  if ! debootstrap --variant=minbase "$name" "$fresh" "$mirror" >"$log" 2>&1; then
    tail -20 "$log" >&2
    echo "with-distro: debootstrap failed" >&2
    return 1
  fi
  cat >"$fresh/etc/apt/sources.list" <<EOF
deb $mirror $name main
deb $mirror $name-updates main
deb http://deb.debian.org/debian-security $name-security main
EOF
  cp /etc/resolv.conf "$fresh/etc/resolv.conf"
  # Services a package's maintainer script would start stay down.
  printf '#!/bin/sh\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
  chmod +x "$fresh/usr/sbin/policy-rc.d"
  mkdir -p "$fresh/project-scripts"
  cp -r "$here/install-deps.sh" "$here/deps" "$fresh/project-scripts/"
  if ! run_inside "$fresh" /project-scripts/install-deps.sh >>"$log" 2>&1; then
    tail -20 "$log" >&2
    echo "with-distro: installing the project's packages failed" >&2
    return 1
  fi
  rm -rf "$fresh/project-scripts" "$fresh"/var/cache/apt/archives/*.deb
  deps_stamp >"$fresh/.helper-deps"
  [[ ! -e "$root" ]] || mv "$root" "$root.old"
  mv "$fresh" "$root"
  rm -rf "$root.old"
}

# run_inside ROOT CMD...: CMD chrooted into ROOT in new mount and pid
# namespaces. The shell that mounts stays pid 1 of the namespace until CMD
# ends; its exit takes every remaining process of the namespace with it.
run_inside() {
  local into=$1
  shift
  local tmp=${TMPDIR:-/tmp}
  local cwd=$PWD
  [[ "$cwd" == "$checkout" || "$cwd" == "$checkout"/* || "$cwd" == "$tmp" || "$cwd" == "$tmp"/* ]] ||
    cwd=$checkout
  # XWayland makes its socket in /tmp/.X11-unix and wants that folder
  # world-writable, as a system's /tmp has it.
  if [[ "$tmp" == /tmp ]]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
  fi
  unshare --mount --pid --fork --kill-child -- /bin/bash -c '
    set -e
    into=$1 checkout=$2 tmp=$3 cwd=$4
    shift 4
    mount --make-rprivate /
    mount -t proc proc "$into/proc"
    mount --rbind /sys "$into/sys"
    mount --rbind /dev "$into/dev"
    mkdir -p "$into$checkout" "$into$tmp"
    mount --bind "$checkout" "$into$checkout"
    mount --bind "$tmp" "$into$tmp"
    set +e
    # Variables of the caller pass (the harness settings); those that point
    # into programs and a session of this machine do not.
    chroot "$into" /usr/bin/env -u LD_LIBRARY_PATH -u LD_PRELOAD -u XDG_RUNTIME_DIR \
      -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY HOME=/root \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$cwd" "$@"
    rc=$?
    exit $rc
  ' with-distro "$into" "$checkout" "$tmp" "$cwd" "$@"
}

exec 8>"$cache/$name.lock"
flock -s 8
if [[ ! -f "$root/.helper-deps" || "$(cat "$root/.helper-deps")" != "$(deps_stamp)" ]]; then
  # Upgrade to the exclusive lock: wait until no CMD runs in the old root.
  flock -u 8
  flock -x 8
  if [[ ! -f "$root/.helper-deps" || "$(cat "$root/.helper-deps")" != "$(deps_stamp)" ]]; then
    make_root
  fi
  flock -u 8
  flock -s 8
fi
run_inside "$root" env HELPER_DISTRO="$name" "$@"
