#!/bin/sh
# generate.sh SHELL_MAJOR OUT [PROGRAM]: writes the extension for GNOME Shell
# SHELL_MAJOR into OUT/UUID. The source is written as ES modules, the form
# Shell 45 and later load; for Shell 43 and 44 the same code is rewritten
# into their module style (imports.*, `var` exports, init()). Each variant
# gets metadata naming only the Shell versions that load it. PROGRAM is the
# helper executable the extension serves (default: the packaged program).
# The source keeps to the import and export forms rewritten below; any
# other form fails the generation rather than give a broken extension.
set -eu
major=$1
out=$2
program=${3:-/usr/libexec/quenlarch-helper/helper}
uuid=quenlarch-helper@local.quenlarch
source=$(cd "$(dirname "$0")" && pwd)/$uuid
target=$out/$uuid

case $major in
'' | *[!0-9]*) echo "generate.sh: not a Shell version: $major" >&2; exit 1 ;;
esac
if [ "$major" -lt 43 ]; then
  echo "generate.sh: GNOME Shell $major is older than any this extension supports (43)" >&2
  exit 1
fi
if [ "$major" -ge 45 ]; then
  versions='"45", "46", "47", "48", "49"'
else
  versions='"43", "44"'
fi

mkdir -p "$target"
rm -f "$target"/*.js
for file in "$source"/*.js; do
  name=$(basename "$file")
  if [ "$major" -ge 45 ]; then
    cp "$file" "$target/$name"
    continue
  fi
  # Shell 43/44: every import becomes a lookup in imports.*, every export a
  # module-level `var` or function (what that module style exports), and the
  # default-exported extension class is handed out by init(). These Shells
  # use GDK 3 where later ones load GDK 4.
  me='imports.misc.extensionUtils.getCurrentExtension().imports'
  sed -E \
    -e "s#^import Gdk from 'gi://Gdk\\?version=4\\.0';\$#import Gdk from 'gi://Gdk?version=3.0';#" \
    -e "s#^import ([A-Za-z]+) from 'gi://([A-Za-z]+)\\?version=([0-9.]+)';\$#imports.gi.versions.\\2 = '\\3';\\nconst \\1 = imports.gi.\\2;#" \
    -e "s#^import ([A-Za-z]+) from 'gi://([A-Za-z]+)';\$#const \\1 = imports.gi.\\2;#" \
    -e "s#^import ([A-Za-z]+) from '(system|cairo)';\$#const \\1 = imports.\\2;#" \
    -e "s#^import \\* as ([A-Za-z]+) from '\\./([a-z_]+)\\.js';\$#const \\1 = $me.\\2;#" \
    -e "s#^import \\{([A-Za-z, ]+)\\} from '\\./([a-z_]+)\\.js';\$#const {\\1} = $me.\\2;#" \
    -e "s#^import \\{Extension\\} from 'resource:///org/gnome/shell/extensions/extension.js';\$#class Extension { constructor(meta) { this.metadata = meta.metadata; this.uuid = meta.uuid; this.path = meta.path; } }#" \
    -e "s#^export function #function #" \
    -e "s#^export const ([A-Za-z_]+) #var \\1 #" \
    -e "s#^export class ([A-Za-z]+) #var \\1 = class \\1 #" \
    -e "s#^export default class ([A-Za-z]+) #class \\1 #" \
    "$file" >"$target/$name"
  if grep -nE '^(import|export) ' "$target/$name" >&2; then
    echo "generate.sh: $name: a form of import or export that Shell $major cannot load" >&2
    exit 1
  fi
  default=$(sed -nE 's/^export default class ([A-Za-z]+) .*/\1/p' "$file")
  if [ -n "$default" ]; then
    printf '\nfunction init(meta) {\n    return new %s(meta);\n}\n' "$default" >>"$target/$name"
  fi
done

sed -E -e "s|^( *\"shell-version\": ).*|\\1[$versions],|" \
  -e "s#\"/usr/libexec/quenlarch-helper/helper\"#\"$program\"#" \
  "$source/metadata.json" >"$target/metadata.json"

