#!/usr/bin/python3
"""Stand-in for the Steam client's steam.sh, placed in a Steam folder (or on PATH as steam).

`steam.sh -applaunch 221100 ARGS…` starts the game as the client does: the game folder's
DayZ_BE.exe with ARGS, in the game folder, on its own, and this program ends at once. The
client refuses while it counts app 221100 as running, that is while a process holds a Steam
connection for it (the Steam library stand-in names that process in its app-running file).

Environment:
  STEAM_STANDIN_JOURNAL      file that receives one JSON line per start: the argument vector,
                             "result" (started, refused, not a launch) and, for -mod=, where
                             each entry leads from the game folder
  STEAM_STANDIN_APP_RUNNING  the Steam library stand-in's app-running file
  STEAM_STANDIN_GAME_DIR     the game folder (default: steamapps/common/DayZ beside this file)
"""
import json
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(sys.argv[0]))
args = sys.argv[1:]
record = {'call': 'steam', 'argv': args}


def app_running():
    try:
        with open(os.environ.get('STEAM_STANDIN_APP_RUNNING', ''), encoding='ascii') as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return False
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


if args[:2] != ['-applaunch', '221100']:
    record['result'] = 'not a launch'
elif app_running():
    record['result'] = 'refused'
else:
    game_dir = os.environ.get('STEAM_STANDIN_GAME_DIR') or os.path.join(here, 'steamapps', 'common', 'DayZ')
    game_args = args[2:]
    for arg in game_args:
        if arg.startswith('-mod='):
            record['mods'] = {
                m: os.path.realpath(os.path.join(game_dir, m)) if os.path.isdir(os.path.join(game_dir, m)) else None
                for m in arg[len('-mod='):].split(';')
            }
    subprocess.Popen([os.path.join(game_dir, 'DayZ_BE.exe'), *game_args], cwd=game_dir,
                     stdin=subprocess.DEVNULL, start_new_session=True)
    record['result'] = 'started'

journal = os.environ.get('STEAM_STANDIN_JOURNAL')
if journal:
    with open(journal, 'a', encoding='utf-8') as f:
        f.write(json.dumps(record, ensure_ascii=False) + '\n')
