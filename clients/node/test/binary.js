// The helper program the tests drive: $HELPER_BINARY, else the build tree's.
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
export const helperBinary =
  process.env.HELPER_BINARY ?? path.resolve(here, '../../../build/helper/helper');
export const fakeHelper = path.join(here, 'fixtures/fake-helper.mjs');
// The test programs of the build (testwin), for tests that need windows.
export const toolsDir =
  process.env.HELPER_TOOLS_DIR ?? path.resolve(here, '../../../build/tests/tools');
