#!/usr/bin/env bash
# check-node-package.sh BUILD_DIR: packs the Node client as npm would publish
# it, checks what the packed file holds, installs it into a scratch project
# and drives the built helper from there through require() and import, with
# no options (the program found through $HELPER_BINARY).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$root/clients/node" && npm pack --pack-destination "$scratch" --loglevel=warn >/dev/null 2>"$scratch/pack.err")
if [[ -s "$scratch/pack.err" ]]; then cat "$scratch/pack.err" >&2; echo "npm pack warned" >&2; exit 1; fi
tarball=$(echo "$scratch"/quenlarch-helper-client-*.tgz)
version=$("$build/helper/helper" --version | sed 's/^helper //')
[[ "$tarball" == *"-$version.tgz" ]] || { echo "packed $tarball, program is $version" >&2; exit 1; }
expected="package/README.md package/index.cjs package/index.d.cts package/index.d.ts package/index.js
package/package.json package/src/coprocess.cjs package/src/errors.cjs package/src/lines.cjs
package/src/program.cjs package/src/replies.cjs package/src/rules.cjs"
held=$(tar -tzf "$tarball" | sort | tr '\n' ' ')
if [[ "$held" != "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')" ]]; then
  echo "the packed client holds: $held" >&2; exit 1
fi

mkdir "$scratch/app"
cd "$scratch/app"
echo '{"name":"scratch-app","version":"1.0.0","private":true}' > package.json
npm install --no-audit --no-fund --loglevel=error "$tarball" >/dev/null
# The client brings no dependencies along.
[[ $(ls node_modules) == quenlarch-helper-client ]] || { ls node_modules >&2; exit 1; }
cat > drive.cjs <<'JS'
const { Helper } = require('quenlarch-helper-client');
const helper = new Helper();
helper.perm().then(async (perm) => {
  if (typeof perm.screen !== 'boolean') throw new Error(`perm: ${JSON.stringify(perm)}`);
  await helper.close();
  console.log('require: ok');
});
JS
cat > drive.mjs <<'JS'
import { Helper, findHelper } from 'quenlarch-helper-client';
const helper = new Helper();
const idle = await helper.idle();
if (typeof idle !== 'number') throw new Error(`idle: ${idle}`);
await helper.close();
console.log(`import: ok (${findHelper().binary})`);
JS
cat > check.ts <<'TS'
import { Helper, type PackResult } from 'quenlarch-helper-client';
const pending: Promise<PackResult> = new Helper().pack('/tmp/seg.mov', []);
void pending;
TS
export HELPER_BINARY="$build/helper/helper"
node drive.cjs
node drive.mjs
# The types resolve for both module kinds, through the TypeScript compiler the
# client's own tests install.
tsc="$root/clients/node/node_modules/typescript/bin/tsc"
if [[ -f "$tsc" ]]; then
  node "$tsc" --noEmit --strict --module nodenext --moduleResolution nodenext \
    --types node --typeRoots "$root/clients/node/node_modules/@types" check.ts
  echo "types: ok"
fi
