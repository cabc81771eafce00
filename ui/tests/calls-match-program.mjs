// Holds the page's catalogue of calls (src/calls.ts) against the program's own tables, as
// `orven-cli --list` prints them: a command or a shell facility on one side only fails, named.
// The comparison is the compiler's: the program's names become a type beside the catalogue's,
// and the names either side lacks must come out empty.
//
//   node tests/calls-match-program.mjs path/to/orven-cli     (ctest: page_calls_match_program)
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const cli = process.argv[2];
if (!cli) {
  console.error("usage: node tests/calls-match-program.mjs ORVEN_CLI");
  process.exit(2);
}

const listing = JSON.parse(execFileSync(cli, ["--list"], { encoding: "utf8", timeout: 60000, maxBuffer: 1 << 20 }));
const union = (names) => (names.length ? names.map((n) => JSON.stringify(n)).join(" | ") : "never");
for (const key of ["commands", "facilities"]) {
  if (!Array.isArray(listing[key]) || !listing[key].every((n) => typeof n === "string")) {
    throw new Error(`orven-cli --list: "${key}" is not a list of names`);
  }
}

const source = `import type { CallName, Commands } from ${JSON.stringify(join(UI_DIR, "src", "calls"))};
type ProgramCommands = ${union(listing.commands)};
type ProgramFacilities = ${union(listing.facilities)};
type PageFacilities = Exclude<CallName, keyof Commands>;
type Only<A, B> = [Exclude<A, B>] extends [never] ? true : Exclude<A, B>;
export const commandsOnlyOnThePage: Only<keyof Commands, ProgramCommands> = true;
export const commandsOnlyInTheProgram: Only<ProgramCommands, keyof Commands> = true;
export const facilitiesOnlyOnThePage: Only<PageFacilities, ProgramFacilities> = true;
export const facilitiesOnlyInTheProgram: Only<ProgramFacilities, PageFacilities> = true;
`;

const dir = mkdtempSync(join(tmpdir(), "orven-calls-"));
try {
  writeFileSync(join(dir, "names.ts"), source);
  writeFileSync(
    join(dir, "tsconfig.json"),
    JSON.stringify({ extends: join(UI_DIR, "tsconfig.json"), compilerOptions: { types: [] }, include: [], files: ["names.ts"] }),
  );
  const tsc = join(UI_DIR, "node_modules", "typescript", "bin", "tsc");
  try {
    execFileSync(process.execPath, [tsc, "-p", join(dir, "tsconfig.json")], { encoding: "utf8", timeout: 120000 });
  } catch (error) {
    if (error.stdout === undefined) throw error;
    // Each failing line of names.ts says which side lacks what; its type names what.
    const lines = source.split("\n");
    for (const message of String(error.stdout).split("\n").filter(Boolean)) {
      const at = /names\.ts\((\d+),\d+\).*type '(.*)'\.$/.exec(message);
      const side = at && /export const (\w+)/.exec(lines[Number(at[1]) - 1]);
      console.error(side ? `${side[1]}: ${at[2]}` : message);
    }
    process.exitCode = 1;
  }
  if (!process.exitCode) {
    console.log(`The page's catalogue and the program agree: ${listing.commands.length} commands, ${listing.facilities.length} facilities.`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
