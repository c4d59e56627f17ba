import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import { caseLimitMs } from '../tests/kit/limits.mjs';

const page = (name) => resolve(import.meta.dirname, name);

export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    rollupOptions: {
      // Keys name the entry chunks: assets/main-<hash>.js is the main window's module.
      input: {
        main: page('index.html'),
        canvas: page('canvas.html'),
        preview: page('preview.html'),
        feedback: page('feedback.html'),
        'preview-frame': page('preview-frame.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['test/**/*.test.js'],
    // A case or hook that runs past the test run's case limit fails with its name.
    testTimeout: caseLimitMs,
    hookTimeout: caseLimitMs,
    teardownTimeout: caseLimitMs,
  },
});
