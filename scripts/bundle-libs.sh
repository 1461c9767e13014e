#!/usr/bin/env bash
# bundle-libs.sh [BUILD_DIR]: what a self-contained bundle of the program
# (an AppImage, a Flatpak, an application's own resources folder) must
# carry, worked out from the build: for the program and each module, the
# libraries it names (NEEDED, read with readelf) and their Debian packages;
# then the libraries the program opens at run time; then the whole closure
# of shared libraries the dynamic loader would map for all of them, with
# the package of each.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
elves=("$build/helper/helper" "$build"/helper/libhelper-*.so)
# Opened with dlopen, so no NEEDED entry names them.
opened=(libdbus-1.so.3 libpipewire-0.3.so.0)

package_of() {  # package_of LIBRARY_SONAME: its Debian package, or "?"
  local path owner
  # awk reads to the end: an early exit would break ldconfig's pipe.
  path=$(ldconfig -p | awk -v l="$1" '$1 == l && /x86-64/ && !p { p = $NF } END { print p }')
  [[ -n "$path" ]] || { echo "not installed"; return; }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) || owner="?"
  echo "${owner%%:*}"
}

for elf in "${elves[@]}"; do
  echo "$(basename "$elf"):"
  for lib in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    printf '  %-28s %s\n' "$lib" "$(package_of "$lib")"
  done
done
echo "opened at run time:"
for lib in "${opened[@]}"; do printf '  %-28s %s\n' "$lib" "$(package_of "$lib")"; done

echo "closure (every library the loader maps for the above):"
{
  for elf in "${elves[@]}"; do ldd "$elf"; done
  for lib in "${opened[@]}"; do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !p { p = $NF } END { print p }')
    [[ -n "$path" ]] && ldd "$path"
    echo "	$lib => $path"
  done
} | awk '$2 == "=>" && $3 ~ /^\// { print $1 }' | sort -u | while read -r lib; do
  printf '  %-34s %s\n' "$lib" "$(package_of "$lib")"
done
