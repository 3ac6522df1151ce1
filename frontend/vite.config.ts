import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page is served from mendrel://localhost/index.html, so every asset path is relative.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: '../dist/frontend',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Room for modules loaded on first use while the whole suite shares the machine.
    testTimeout: 20_000,
  },
});
