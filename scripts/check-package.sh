#!/usr/bin/env bash
# check-package.sh [BUILD_DIR]: builds the .deb from BUILD_DIR with CPack and
# checks it the way an installing user meets it:
#  - lintian reports no error and no warning;
#  - the files land where they belong (program and modules in the private
#    /usr/libexec/quenlarch-helper, nothing in PATH, man page, resources,
#    copyright and changelog), and desktop entries name that program;
#  - every library the program and its modules link is provided by a package
#    that Depends names, and every Depends entry is installed here;
#  - the unpacked program answers `perm` and opens its modules;
#  - installed with apt-get (which waits for the dpkg lock), the program
#    answers from its private path and opens its modules there, the
#    installed Node client finds it there with no options from a scratch
#    directory and a PATH without it (and its version matches), man finds
#    its page; then the package is purged and leaves nothing behind.
# The install step needs root (or password-less sudo); without it the step
# is skipped with a note. A package of the same name installed beforehand is
# never replaced: the check fails instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build${HELPER_DISTRO:+-$HELPER_DISTRO}}" && pwd)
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

package=$(dpkg-deb -f "$deb" Package)
[[ "$package" == quenlarch-helper ]] || fail "package is named '$package'"
private=/usr/libexec/quenlarch-helper

# lintian exits non-zero on any error or warning; it notes on stderr that it
# runs as root, which is no finding.
if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
  grep -v 'running with root privileges' "$scratch/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi
echo "package: lintian clean at error and warning level"

dpkg-deb -x "$deb" "$scratch/root"
for f in $private/helper usr/share/man/man1/quenlarch-helper.1.gz \
         usr/share/quenlarch-helper/Info.plist usr/share/quenlarch-helper/helper.entitlements \
         usr/share/quenlarch-helper/node-client/index.js \
         usr/share/doc/quenlarch-helper/copyright usr/share/doc/quenlarch-helper/changelog.gz; do
  [[ -f "$scratch/root/$f" ]] || fail "missing $f"
done
# Desktop entries that name the program (a compositor authorises it by the
# entry's Exec) name the one installed path.
for entry in "$scratch"/root/usr/share/applications/*.desktop; do
  [[ -e "$entry" ]] || continue
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [[ "${exec_line%% *}" == "$private/helper" ]] ||
    fail "$(basename "$entry"): Exec=$exec_line does not name $private/helper"
done
# A private helper puts nothing into anybody's PATH.
for dir in usr/bin usr/sbin bin sbin usr/games usr/local; do
  [[ ! -e "$scratch/root/$dir" ]] || fail "the package installs into /$dir"
done
modules=("$scratch"/root$private/libhelper-*.so)
[[ -f "${modules[0]}" ]] || fail "no modules in $private"
zcat "$scratch/root/usr/share/man/man1/quenlarch-helper.1.gz" >"$scratch/helper.1"
grep -q '^\.SH COMMANDS' "$scratch/helper.1" || fail "man page unreadable"
# groff's warnings (-ww) name roff mistakes such as unknown macros or escapes.
warnings=$(groff -k -man -ww -z -Tutf8 "$scratch/helper.1" 2>&1)
[[ -z "$warnings" ]] || fail "man page: $warnings"

# Every NEEDED library of every ELF file, traced to its Debian package.
for elf in "$scratch/root$private/helper" "${modules[@]}"; do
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
check_modules() {  # check_modules HELPER: pack without images answers "no images";
  # "writer" is what the program answers when it cannot open the module.
  local reply
  reply=$("$1" pack "$scratch/none.mov")
  [[ "$reply" == '{"error":"no images"}' ]] || fail "$1 did not open its modules: pack replied '$reply'"
}
check_node_client() {  # the installed client, with no options, finds the installed program
  local client=/usr/share/quenlarch-helper/node-client
  mkdir -p "$scratch/app"
  # CommonJS and ES module entries alike; a scratch directory and a PATH
  # without the program, so only the client's own lookup can find it.
  (cd "$scratch/app" && env -i HOME="$scratch/app" PATH=/usr/bin:/bin \
    "$(command -v node)" --input-type=module -e '
      import { createRequire } from "node:module";
      import { execFileSync } from "node:child_process";
      const client = process.argv[1];
      const { Helper, findHelper } = createRequire(import.meta.url)(client);
      const esm = await import(client + "/index.js");
      const want = "/usr/libexec/quenlarch-helper/helper";
      const fail = (what) => { console.error(what); process.exit(1); };
      const found = findHelper();
      if (found.binary !== want) fail(`findHelper() found ${found.binary}, tried ${found.tried}`);
      const printed = execFileSync(want, ["--version"], { encoding: "utf8" }).trim();
      if (printed !== `helper ${Helper.version}`) fail(`program "${printed}", client ${Helper.version}`);
      for (const [how, H] of [["require", Helper], ["import", esm.Helper]]) {
        const helper = new H();
        try {
          const perm = await helper.perm();
          const keys = Object.keys(perm).sort().join();
          if (keys !== "ax,calendar,mic,screen,speech") fail(`${how}: perm gave ${JSON.stringify(perm)}`);
        } catch (error) {
          fail(`${how}: ${error.code}: ${error.message}`);
        } finally {
          await helper.close();
        }
      }
      console.log(`package: node client ${Helper.version} (require and import) found ${want}, perm answered`);
    ' "$client") || fail "the installed node client cannot drive the installed program"
}
check_perm "$scratch/root$private/helper"
check_modules "$scratch/root$private/helper"

sudo=""
if (($(id -u) != 0)); then
  if sudo -n true 2>/dev/null; then sudo="sudo -n"; else
    echo "package: not root and no password-less sudo: install step skipped"
    echo "package: ok"
    exit 0
  fi
fi
# One install-and-purge at a time on this machine: a second check's purge
# must not pull the package from under the first.
exec 9>/tmp/quenlarch-helper-package.lock
flock 9
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  fail "$package is installed already; not replacing it"
fi
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }
trap 'apt_get purge "$package" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# apt-get resolves Depends from the archive where one is missing; the path
# must look like a path for apt-get to take it as a file.
apt_get install --no-install-recommends "$deb" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "apt-get install failed"; }
[[ -x $private/helper ]] || fail "$private/helper not installed"
check_perm "$private/helper"
check_modules "$private/helper"
check_node_client
man -w quenlarch-helper >/dev/null 2>&1 || fail "man cannot find quenlarch-helper(1)"
apt_get purge "$package" >"$scratch/purge.log" 2>&1 ||
  { cat "$scratch/purge.log" >&2; fail "apt-get purge failed"; }
trap 'rm -rf "$scratch"' EXIT
for left in $private /usr/share/quenlarch-helper /usr/share/doc/quenlarch-helper; do
  [[ ! -e $left ]] || fail "$left left behind after purge"
done
echo "package: installed with apt-get, ran from $private, purged"
echo "package: ok"
