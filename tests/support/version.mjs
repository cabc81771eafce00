// @ts-nocheck: the page's type check reads this file too, without Node's types.
// The version this build is, from the one place it is written: CMakeLists.txt.
import { readFileSync } from 'node:fs';

const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
const found = /^set\(ORVEN_VERSION (\d+\.\d+\.\d+) /m.exec(cmake);
if (!found) throw new Error('CMakeLists.txt sets no ORVEN_VERSION');

/** @type {string} */
export const VERSION = found[1];
