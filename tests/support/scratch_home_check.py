#!/usr/bin/python3
"""Checks that ctest starts every test of the build tree in the scratch home.

Reads `ctest --show-only=json-v1` on standard input; argv[1] is the scratch home. A test passes
when its environment changes set HOME and every XDG folder (the runtime one too) under the scratch home, or when its
command runs through `cmake -E env` with them (the tests found in a GoogleTest executable).
"""
import json
import sys

NAMES = ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
         "XDG_RUNTIME_DIR"]


def settings(test):
    found = {}
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT_MODIFICATION":
            for entry in prop["value"]:
                name, _, op = entry.partition("=")
                if op.startswith("set:"):
                    found[name] = op[len("set:"):]
    command = test.get("command", [])
    if len(command) > 2 and command[1:3] == ["-E", "env"]:
        for arg in command[3:]:
            name, eq, value = arg.partition("=")
            if not eq:
                break
            found.setdefault(name, value)
    return found


def main():
    scratch = sys.argv[1].rstrip("/")
    tests = json.load(sys.stdin)["tests"]
    bad = []
    for test in tests:
        found = settings(test)
        wrong = [n for n in NAMES if not (found.get(n, "") + "/").startswith(scratch + "/")]
        if wrong:
            bad.append("%s: %s" % (test["name"], ", ".join(wrong)))
    for line in bad:
        print("not in the scratch home: " + line)
    print("%d tests, %d outside the scratch home" % (len(tests), len(bad)))
    return 1 if bad or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
