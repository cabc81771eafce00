import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The shell serves dist/ by path from the program's asset table: one script, one stylesheet,
// the public images under their own names.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
  },
});
