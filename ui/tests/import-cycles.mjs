// Fails when the page's modules (src/) import one another in a circle, type-only imports
// included, and when the shared records module imports anything of the page: the records are
// the leaf every module may take its types from.
//
//   node tests/import-cycles.mjs          (ctest: ui_import_cycles)
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const SRC = join(resolve(dirname(fileURLToPath(import.meta.url)), ".."), "src");
const LEAF = join(SRC, "records.ts");

const sources = (dir) =>
  readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });

// Every module of src/ a file names in an import or a re-export (static or dynamic).
const SPECIFIERS = /(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']*)["']/g;
function importsOf(file) {
  const text = readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "");
  const out = [];
  for (const [, specifier] of text.matchAll(SPECIFIERS)) {
    const base = resolve(dirname(file), specifier);
    const found = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find(
      (p) => p.startsWith(SRC) && /\.tsx?$/.test(p) && existsSync(p),
    );
    if (found) out.push(found);
  }
  return out;
}

const graph = new Map(sources(SRC).map((file) => [file, importsOf(file)]));
const name = (file) => relative(SRC, file);
const failures = [];

if (!graph.has(LEAF)) failures.push(`${name(LEAF)} is missing`);
else if (graph.get(LEAF).length) failures.push(`${name(LEAF)} imports ${graph.get(LEAF).map(name).join(", ")}`);

// Depth-first; a module met again while it is on the path closes a circle.
const state = new Map();
const path = [];
function visit(file) {
  state.set(file, "open");
  path.push(file);
  for (const next of graph.get(file)) {
    if (state.get(next) === "open") {
      failures.push(`import cycle: ${[...path.slice(path.indexOf(next)), next].map(name).join(" -> ")}`);
    } else if (!state.has(next)) {
      visit(next);
    }
  }
  path.pop();
  state.set(file, "done");
}
for (const file of graph.keys()) if (!state.has(file)) visit(file);

if (failures.length) {
  for (const failure of failures) console.error(failure);
  process.exitCode = 1;
} else {
  console.log(`No import cycle among ${graph.size} modules; ${name(LEAF)} imports nothing.`);
}
