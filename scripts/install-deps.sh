#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps/*.txt that are missing.
# Idempotent: when everything is present it only runs dpkg-query. Another
# apt-get or dpkg holding the lock (a shared machine, unattended upgrades) is
# waited for, up to APT_LOCK_TIMEOUT seconds (default 600), instead of
# failing at once.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mapfile -t wanted < <(grep -hv '^\s*\(#\|$\)' "$here"/deps/*.txt | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0
echo "installing: ${missing[*]}" >&2
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
timeout=${APT_LOCK_TIMEOUT:-600}
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$timeout" "$@"; }
# DPkg::Lock::Timeout covers the dpkg locks that install takes, not the
# package lists' lock of update: that one is retried here while another
# update holds it.
update_lists() {
  local deadline=$((SECONDS + timeout)) out
  until out=$(apt_get update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || ((SECONDS >= deadline)); then
      printf '%s\n' "$out" >&2
      return 1
    fi
    sleep 2
  done
  [[ -z "$out" ]] || printf '%s\n' "$out" >&2
}
update_lists
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
