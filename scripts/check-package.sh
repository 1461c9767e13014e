#!/usr/bin/env bash
# check-package.sh BUILD_DIR: builds the .deb from BUILD_DIR with CPack and
# checks it the way an installing user meets it:
#  - the files land where they belong (program, modules, man page, resources);
#  - every library the program and its modules link is provided by a package
#    that Depends names, and every Depends entry is installed here;
#  - the unpacked program answers `perm` and opens its modules from the
#    installed layout.
# In CI as root the package is also installed with dpkg, `helper perm` run
# from PATH, and the package removed again; elsewhere it is only unpacked
# into a scratch root (a shared machine's dpkg is not ours to change).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=$(mktemp -d /tmp/helper-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
echo "package: Depends: $depends"

# Package names of Depends, alternatives included.
mapfile -t wanted < <(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e '/^$/d')

dpkg-deb -x "$deb" "$scratch/root"
for f in usr/libexec/quenlarch-helper/helper usr/share/man/man1/quenlarch-helper.1.gz \
         usr/share/quenlarch-helper/Info.plist usr/share/quenlarch-helper/helper.entitlements \
         usr/share/quenlarch-helper/node-client/index.js; do
  [[ -f "$scratch/root/$f" ]] || fail "missing /$f"
done
modules=("$scratch"/root/usr/libexec/quenlarch-helper/libhelper-*.so)
[[ -f "${modules[0]}" ]] || fail "no modules in /usr/libexec/quenlarch-helper"
zcat "$scratch/root/usr/share/man/man1/quenlarch-helper.1.gz" >"$scratch/helper.1"
grep -q '^\.SH COMMANDS' "$scratch/helper.1" || fail "man page unreadable"
# groff's warnings (-ww) name roff mistakes such as unknown macros or escapes.
warnings=$(groff -k -man -ww -z -Tutf8 "$scratch/helper.1" 2>&1)
[[ -z "$warnings" ]] || fail "man page: $warnings"

# Every NEEDED library of every ELF file, traced to its Debian package.
for elf in "$scratch/root/usr/libexec/quenlarch-helper/helper" "${modules[@]}"; do
  for lib in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # awk reads to the end: an early exit would break ldconfig's pipe.
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !p { p = $NF } END { print p }')
    [[ -n "$path" ]] || fail "$(basename "$elf") links $lib, which is not installed"
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) ||
      fail "$lib ($path) belongs to no package"
    owner=${owner%%:*}
    # A here-string, not a pipe: grep -q leaving early would fail the
    # pipeline under pipefail.
    grep -qxF "$owner" <<<"$(printf '%s\n' "${wanted[@]}")" ||
      fail "$(basename "$elf") links $lib from $owner, which Depends does not name"
  done
done

# Every Depends entry (one alternative per entry suffices) is installed in a
# version that satisfies it.
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  ok=0
  IFS='|' read -ra alternatives <<<"$entry"
  for alt in "${alternatives[@]}"; do
    name=$(sed -e 's/(.*//' -e 's/[[:space:]]//g' <<<"$alt")
    version=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || continue
    if [[ "$alt" =~ \((\>=|\<=|\>\>|\<\<|=)[[:space:]]*([^\)]+)\) ]]; then
      op=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
      case $op in '>=') op=ge ;; '<=') op=le ;; '>>') op=gt ;; '<<') op=lt ;; '=') op=eq ;; esac
      dpkg --compare-versions "$version" "$op" "$want" || continue
    fi
    ok=1
  done
  ((ok)) || fail "Depends entry '$entry' is not satisfied here"
done

check_perm() {  # check_perm HELPER
  local reply
  reply=$("$1" perm)
  node -e 'const p = JSON.parse(process.argv[1]);
           const keys = Object.keys(p).sort().join();
           if (keys !== "ax,calendar,mic,screen,speech") process.exit(1);' "$reply" ||
    fail "$1 perm replied '$reply'"
  echo "package: $1 perm -> $reply"
}
check_perm "$scratch/root/usr/libexec/quenlarch-helper/helper"
# pack without images answers "no images"; "writer" is what the program
# answers when it cannot open the module.
reply=$("$scratch/root/usr/libexec/quenlarch-helper/helper" pack "$scratch/none.mov")
[[ "$reply" != '{"error":"writer"}' ]] || fail "modules not opened from /usr/libexec/quenlarch-helper"


if [[ "${CI:-}" == true && $(id -u) -eq 0 ]]; then
  if [[ -e /usr/bin/helper ]] && ! dpkg -S /usr/bin/helper >/dev/null 2>&1; then
    fail "/usr/bin/helper exists and belongs to no package; not overwriting it"
  fi
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -P helper >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  check_perm "$(command -v helper)"
  man -w helper >/dev/null || fail "man cannot find helper(1)"
  dpkg -P helper >/dev/null
  [[ ! -e /usr/bin/helper ]] || fail "/usr/bin/helper left behind after removal"
  echo "package: installed with dpkg, ran, removed"
fi
echo "package: ok"
