#!/usr/bin/python3
"""Stand-in for the Steam client's steam.sh, placed in a Steam folder (or on PATH as steam).

`steam.sh -applaunch 221100 ARGS…` behaves as the Linux client does:
- it returns at once; the launch goes on by itself, in a session of its own;
- it refuses while it counts app 221100 as running, that is while a process holds a Steam
  connection for it (the Steam library stand-in names that process in its app-running file);
- it splits ARGS at whitespace, quoted or not, so "-name=Иван Петров" reaches the game as two
  arguments;
- its launch chain runs as `reaper SteamLaunch AppId=221100 -- …` (command name and argument
  vector as /proc shows the real one) from a moment after the request until the game has ended;
- the chain starts the game folder's DayZ_BE.exe, in the game folder, with the split arguments,
  only when they begin with -nolauncher: without it the game's default launch option, the
  official launcher, would come up instead, and that is all that is recorded;
- it chatters on its standard output and error.

Environment:
  STEAM_STANDIN_JOURNAL      file that receives one JSON line per request: "argv", "result"
                             (started, official launcher, refused, not a launch), "game_argv"
                             (the arguments after the split), "env" (SteamAppId and SteamGameId
                             as it got them), "streams" (what its standard streams are), "pid",
                             and for -mod= where each entry leads from the game folder; and one
                             line per event of the chain, "call": "reaper" with "result" (game
                             started, official launcher, ended)
  STEAM_STANDIN_APP_RUNNING  the Steam library stand-in's app-running file
  STEAM_STANDIN_GAME_DIR     the game folder (default: steamapps/common/DayZ beside this file)
  STEAM_STANDIN_CHAIN_AFTER  seconds from the request until the chain appears (default 0)
  STEAM_STANDIN_GAME_AFTER   seconds from the request until the game starts (default 0)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

APP = '221100'


def journal(record):
    path = os.environ.get('STEAM_STANDIN_JOURNAL')
    if path:
        with open(path, 'a', encoding='utf-8') as f:
            f.write(json.dumps(record, ensure_ascii=False) + '\n')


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


def seconds(name):
    try:
        return max(0.0, float(os.environ.get(name, '0')))
    except ValueError:
        return 0.0


def stream(fd):
    try:
        return os.readlink(f'/proc/self/fd/{fd}')
    except OSError:
        return None


def chatter():
    for out in (sys.stdout, sys.stderr):
        try:
            out.write('[stand-in steam] CAppInfoCacheReadFromDiskThread took 12 milliseconds\n')
            out.flush()
        except OSError:
            pass


def reaper(argv):
    """`reaper SteamLaunch AppId=221100 -- DayZ_BE.exe ARGS…`: sys.argv[0] is SteamLaunch."""
    shutil.rmtree(os.path.dirname(os.path.abspath(sys.argv[0])), ignore_errors=True)
    command = argv[argv.index('--') + 1:]
    game_dir, game_args = os.path.dirname(command[0]), command[1:]
    if game_args[:1] != ['-nolauncher']:
        journal({'call': 'reaper', 'result': 'official launcher'})
        return
    time.sleep(max(0.0, float(os.environ.get('STEAM_STANDIN_GAME_AT', '0')) - time.time()))
    game = subprocess.Popen(command, cwd=game_dir, stdin=subprocess.DEVNULL)
    journal({'call': 'reaper', 'result': 'game started', 'pid': os.getpid()})
    game.wait()
    journal({'call': 'reaper', 'result': 'ended'})


def start_chain(game_dir, game_args):
    """In the background, after its delay: the chain as reaper, a link of that name to this
    interpreter running this file under the name SteamLaunch."""
    folder = tempfile.mkdtemp(prefix='steam-stand-in-')
    os.symlink(sys.executable, os.path.join(folder, 'reaper'))
    os.symlink(os.path.abspath(__file__), os.path.join(folder, 'SteamLaunch'))
    env = dict(os.environ, STEAM_STANDIN_GAME_AT=str(time.time() + seconds('STEAM_STANDIN_GAME_AFTER')))
    later = f'sleep "$1"; cd "$2" || exit; shift 2; exec "$PWD/reaper" SteamLaunch AppId={APP} -- "$@"'
    subprocess.Popen(['/bin/sh', '-c', later, 'sh', str(seconds('STEAM_STANDIN_CHAIN_AFTER')), folder,
                      os.path.join(game_dir, 'DayZ_BE.exe'), *game_args],
                     env=env, start_new_session=True, stdin=subprocess.DEVNULL)


def request(args):
    record = {
        'call': 'steam',
        'argv': args,
        'env': {name: os.environ.get(name) for name in ('SteamAppId', 'SteamGameId')},
        'streams': [stream(fd) for fd in (0, 1, 2)],
        'pid': os.getpid(),
    }
    chatter()
    if args[:2] != ['-applaunch', APP]:
        record['result'] = 'not a launch'
    elif app_running():
        record['result'] = 'refused'
    else:
        here = os.path.dirname(os.path.abspath(sys.argv[0]))
        game_dir = os.environ.get('STEAM_STANDIN_GAME_DIR') or os.path.join(here, 'steamapps', 'common', 'DayZ')
        # The Linux client splits at whitespace whatever the quoting.
        game_args = [part for arg in args[2:] for part in arg.split()]
        record['game_argv'] = game_args
        for arg in game_args:
            if arg.startswith('-mod='):
                record['mods'] = {
                    m: os.path.realpath(os.path.join(game_dir, m)) if os.path.isdir(os.path.join(game_dir, m)) else None
                    for m in arg[len('-mod='):].split(';')
                }
        record['result'] = 'started' if game_args[:1] == ['-nolauncher'] else 'official launcher'
        start_chain(game_dir, game_args)
    journal(record)


if os.path.basename(sys.argv[0]) == 'SteamLaunch':
    reaper(sys.argv[1:])
else:
    request(sys.argv[1:])
