// @ts-check
// The stand-in shell's answers where a test gives none: a shell where everything is set up and
// nothing notable happens. Every call of the page's catalogue (ui/src/calls.ts) has a row, and
// the compiler checks each answer against the catalogue's (ctest: ui_default_answers), so a call
// added to the catalogue without a row here, or an answer of the wrong form, fails.

import { VERSION } from "../../tests/support/version.mjs";

/** A call without a default: a test that reaches it says what the shell answers. Until then the stand-in answers it as a name it does not know. */
export const NO_DEFAULT = Symbol("no default");

/**
 * @template {import("../src/calls").CallName} N
 * @typedef {import("../src/calls").AnswerOf<N> | typeof NO_DEFAULT} Default
 */

/** @type {{ [N in import("../src/calls").CallName]: Default<N> }} */
const answers = {
  get_settings: { game_path: "C:\\DayZ", mods_path: "C:\\DayZ\\mods", steam_path: "C:\\Steam", nickname: "Игрок" },
  save_settings: true,
  save_nickname: true,
  auto_detect_paths: {},
  launch_game: NO_DEFAULT,
  is_game_running: NO_DEFAULT,
  window_close: null,
  window_minimize: null,
  window_maximize: null,
  open_url: true,
  open_discord: true,
  query_server: { online: false, players: 0, max_players: 60, ping: 999, name: "", map: "", time: null, mods: [] },
  query_servers: {},
  get_server_players: NO_DEFAULT,
  steam_available: false,
  steam_run_callbacks: null,
  check_mod: NO_DEFAULT,
  check_all_mods: NO_DEFAULT,
  check_mods_with_versions: NO_DEFAULT,
  steam_check_all_mods: NO_DEFAULT,
  steam_mod_status: NO_DEFAULT,
  steam_subscribe: NO_DEFAULT,
  steam_unsubscribe: NO_DEFAULT,
  steam_subscribe_all: NO_DEFAULT,
  steam_download_mod: NO_DEFAULT,
  steam_download_all: NO_DEFAULT,
  repair_mod: NO_DEFAULT,
  open_mod_folder: NO_DEFAULT,
  delete_mod_folder: NO_DEFAULT,
  get_steam_id: "76561198000000042",
  subscribe_mod: NO_DEFAULT,
  open_workshop: NO_DEFAULT,
  update_mods_via_steam: NO_DEFAULT,
  set_discord_presence: true,
  clear_discord_presence: true,
  discord_available: false,
  ftp_add_purchase: NO_DEFAULT,
  "plugin:app|version": VERSION,
  "plugin:app|name": NO_DEFAULT,
  "plugin:app|identifier": NO_DEFAULT,
  "plugin:app|bundle_type": NO_DEFAULT,
  "plugin:opener|open_url": NO_DEFAULT,
  "plugin:process|exit": NO_DEFAULT,
  "plugin:process|restart": null,
  "plugin:updater|check": null,
  "plugin:updater|download": NO_DEFAULT,
  "plugin:updater|install": NO_DEFAULT,
  "plugin:updater|download_and_install": NO_DEFAULT,
  "plugin:resources|close": NO_DEFAULT,
  "plugin:dialog|open": NO_DEFAULT,
};

export const DEFAULT_ANSWERS = Object.freeze(answers);
