// The ES module entry: the same classes and functions as the CommonJS entry
// (index.cjs), so `import` and `require()` in one application share one
// client and `instanceof HelperError` holds for both.
import client from './index.cjs';

export const { Helper, HelperError, findHelper, replies, rules } = client;
