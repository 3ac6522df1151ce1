import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The benchmark page of the web UI, built apart from the product's assets (run from frontend/).
export default defineConfig({
  root: 'bench',
  base: './',
  plugins: [react()],
  build: { outDir: '../../dist/bench', emptyOutDir: true, target: 'es2022' },
});
