"""What every stand-in here shares: its command line and its life as a child of a test."""

import json
import sys


def scenario_and_log(argv):
    """[--log FILE] [SCENARIO.json] -> (the scenario as a dict, the log path or None)."""
    log_path = None
    scenario_path = None
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--log":
            log_path = args.pop(0)
        else:
            scenario_path = arg
    scenario = {}
    if scenario_path:
        with open(scenario_path, encoding="utf-8") as f:
            scenario = json.load(f)
    return scenario, log_path


def announce_and_wait(port):
    """Prints the port for the parent, then serves until the parent closes our standard input."""
    print("PORT", port, flush=True)
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
