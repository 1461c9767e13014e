// Types of the ES module entry: those of the CommonJS entry.
export * from './index.cjs';
