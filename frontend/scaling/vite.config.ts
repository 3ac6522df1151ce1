import { defineConfig } from 'vite';

// The reader as one script for Debian's `jsc` shell (run from frontend/).
export default defineConfig({
  build: {
    outDir: '../dist/scaling',
    emptyOutDir: true,
    target: 'es2022',
    minify: false,
    lib: { entry: 'scaling/entry.ts', formats: ['iife'], name: 'ReaderScaling', fileName: () => 'reader.js' },
  },
  logLevel: 'warn',
});
