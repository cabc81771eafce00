// Lists every export of the page's sources (ui/src) that no other module imports, and fails when
// there is one: an export nobody imports is either dead code or a name that should stay inside
// its module. The TypeScript compiler's own program and checker resolve every import, so
// renamed, type-only and re-exported names count the same as plain ones. The program is that of
// tests/tsconfig.json: the page's sources and the suites' default answers, whose JSDoc types
// import the page's catalogue.
//
//   node tests/dead-exports.mjs          (ctest: ui_dead_exports)
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { API, SymbolFlags } from "typescript/unstable/sync";
import { SyntaxKind } from "typescript/unstable/ast";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SOURCES = join(UI_DIR, "src") + "/";

const api = new API({ cwd: UI_DIR });
try {
  const snapshot = api.updateSnapshot({ openProject: join(UI_DIR, "tests", "tsconfig.json") });
  const project = snapshot.getProjects()[0];
  const { program, checker } = project;
  const inProject = program
    .getSourceFileNames()
    .filter((name) => !name.includes("/node_modules/"))
    .map((name) => program.getSourceFile(name));
  const files = inProject.filter((file) => file.fileName.startsWith(SOURCES));

  const used = new Set();
  // An import names an alias; the alias names what it imports, which may itself be a re-export.
  const aliased = (symbol) => (symbol.flags & SymbolFlags.Alias ? checker.getImmediateAliasedSymbol(symbol) : undefined);
  const markChain = (symbol) => {
    for (let s = symbol; s && !used.has(s.id); s = aliased(s)) used.add(s.id);
  };
  const markModule = (specifier) => {
    const module = checker.getSymbolAtLocation(specifier);
    if (module) for (const s of checker.getExportsOfModule(module)) markChain(s);
  };
  const markNames = (names) => {
    for (const name of names) markChain(checker.getSymbolAtLocation(name));
  };

  for (const file of inProject) {
    const visit = (node) => {
      // Types in a script's JSDoc comments: `import("…").Name`.
      for (const doc of node.jsDoc ?? []) visit(doc);
      if (node.kind === SyntaxKind.ImportType) {
        let name = node.qualifier;
        while (name?.kind === SyntaxKind.QualifiedName) name = name.right;
        if (name) markNames([name]);
      }
      if (node.kind === SyntaxKind.ImportDeclaration) {
        const clause = node.importClause;
        if (clause?.name) markNames([clause.name]);
        const bindings = clause?.namedBindings;
        if (bindings?.kind === SyntaxKind.NamespaceImport) markModule(node.moduleSpecifier);
        else if (bindings) markNames(bindings.elements.map((e) => e.name));
        return;
      }
      if (node.kind === SyntaxKind.ExportDeclaration && node.moduleSpecifier) {
        // `export … from`: the names re-exported are used by this module's export of them.
        if (!node.exportClause) markModule(node.moduleSpecifier);
        else if (node.exportClause.kind === SyntaxKind.NamespaceExport) markModule(node.moduleSpecifier);
        else for (const e of node.exportClause.elements) markChain(aliased(checker.getSymbolAtLocation(e.name)));
        return;
      }
      if (node.kind === SyntaxKind.CallExpression && node.expression.kind === SyntaxKind.ImportKeyword) {
        markModule(node.arguments[0]);
      }
      node.forEachChild(visit);
    };
    visit(file);
  }

  const dead = [];
  for (const file of files) {
    const module = checker.getSymbolAtLocation(file);
    if (!module) continue; // a script, not a module: it exports nothing
    for (const symbol of checker.getExportsOfModule(module)) {
      if (!used.has(symbol.id)) dead.push(`${relative(UI_DIR, file.fileName)}: ${symbol.name}`);
    }
  }
  if (dead.length > 0) {
    console.error("Exports of ui/src that nothing imports (drop the export, or the code):");
    for (const line of dead.sort()) console.error("  " + line);
    process.exitCode = 1;
  } else {
    console.log(`No dead exports in ${files.length} modules.`);
  }
} finally {
  api.close();
}
