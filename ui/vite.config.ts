import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// A module script in the head runs as part of the document's parsing, so the loading screen's
// first frame waited for the whole bundle. The bundle's tag becomes a module preload: fetched at
// once, run by the document's own script once the screen has loaded (index.html).
function preloadPageScript(): Plugin {
  const tag = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
  return {
    name: "orven-preload-page-script",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        if (!tag.test(html)) throw new Error("index.html: the page's script tag is missing");
        return html.replace(tag, '<link rel="modulepreload" crossorigin href="$1" data-page-script>');
      },
    },
  };
}

// The shell serves dist/ by path from the program's asset table: one script, one stylesheet,
// the public images under their own names.
export default defineConfig({
  plugins: [react(), preloadPageScript()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
  },
});
