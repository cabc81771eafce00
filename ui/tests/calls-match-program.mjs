// Holds the page's catalogue of calls (src/calls.ts) against the program's own tables, as
// `orven-cli --list` prints them: a command or a shell facility on one side only fails, named,
// and so does a command's argument that the page sends under another key or of another kind than
// the program reads. The comparison is the compiler's: the program's names and arguments become
// types beside the catalogue's, and what either side lacks must come out empty.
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
const { arguments: programArgs } = listing;
if (typeof programArgs !== "object" || programArgs === null || !listing.commands.every((c) => typeof programArgs[c] === "object")) {
  throw new Error('orven-cli --list: "arguments" does not give every command its keys');
}

// What each kind of the program's reader takes, as the page's types write it.
const KINDS = {
  text: "string",
  u16: "number",
  u32: "number",
  boolean: "boolean",
  "text[]": "string[]",
  any: "unknown",
  Settings: "Settings",
  "ModInfo[]": "ModInfo[]",
  "ServerQuery[]": "ServerQuery[]",
};

// One checked line per fact, with what to say when the compiler refuses it.
const checks = [];
const check = (what, type) => {
  checks.push({ what, line: `export const c${checks.length}: ${type} = true;` });
};
check("commands only on the page", "Only<keyof Commands, ProgramCommands>");
check("commands only in the program", "Only<ProgramCommands, keyof Commands>");
check("facilities only on the page", "Only<PageFacilities, ProgramFacilities>");
check("facilities only in the program", "Only<ProgramFacilities, PageFacilities>");
for (const command of listing.commands) {
  const keys = Object.keys(programArgs[command]);
  const name = JSON.stringify(command);
  check(`${command}: keys the page sends and the program does not read`, `Only<keyof PageArgs<${name}>, ${union(keys)}>`);
  check(`${command}: keys the program reads and the page does not send`, `Only<${union(keys)}, keyof PageArgs<${name}>>`);
  for (const key of keys) {
    const kind = programArgs[command][key];
    if (!(kind in KINDS)) throw new Error(`orven-cli --list: ${command}.${key} has the unknown kind ${JSON.stringify(kind)}`);
    check(`${command}: key ${key}: the program reads ${kind}, the page sends`, `SameKind<${name}, ${JSON.stringify(key)}, ${KINDS[kind]}>`);
  }
}

const source = `import type { CallName, Commands } from ${JSON.stringify(join(UI_DIR, "src", "calls"))};
import type { ModInfo, ServerQuery, Settings } from ${JSON.stringify(join(UI_DIR, "src", "records"))};
type ProgramCommands = ${union(listing.commands)};
type ProgramFacilities = ${union(listing.facilities)};
type PageFacilities = Exclude<CallName, keyof Commands>;
type Only<A, B> = [Exclude<A, B>] extends [never] ? true : Exclude<A, B>;
// The argument object a command's declaration takes ({} for none); a command the page lacks is
// reported above, so its keys are taken as the program's.
type PageArgs<N> = N extends keyof Commands
  ? Parameters<Commands[N]> extends [infer A, ...unknown[]] ? A : {}
  : { [key: string]: unknown };
type Same<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
// A key the page may leave out (undefined) is still of its kind; one it lacks is reported above.
type SameKind<N, K extends string, P> = K extends keyof PageArgs<N>
  ? Same<Exclude<PageArgs<N>[K], undefined>, P> extends true ? true : { page: Exclude<PageArgs<N>[K], undefined> }
  : true;
${checks.map((c) => c.line).join("\n")}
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
    // Each failing line of names.ts is one fact; the type in the message names what differs.
    const lines = source.split("\n");
    for (const message of String(error.stdout).split("\n").filter(Boolean)) {
      const at = /names\.ts\((\d+),\d+\).*type '(.*)'\.$/.exec(message);
      const which = at && /export const c(\d+):/.exec(lines[Number(at[1]) - 1]);
      console.error(which ? `${checks[Number(which[1])].what}: ${at[2]}` : message);
    }
    process.exitCode = 1;
  }
  if (!process.exitCode) {
    const keys = listing.commands.reduce((n, c) => n + Object.keys(programArgs[c]).length, 0);
    console.log(
      `The page's catalogue and the program agree: ${listing.commands.length} commands with ${keys} keyed arguments, ${listing.facilities.length} facilities.`,
    );
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
