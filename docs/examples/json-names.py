#!/usr/bin/python3
"""Prints the member names of the JSON document on standard input, one line
per object: its path (the top object "."; "[]" for the elements of an array,
whose members are the union over its elements, in the order first met), then
its members in their order.

    noisefit-report FILE --json | json-names.py [DEPTH]

DEPTH (default: all) leaves out the objects nested deeper than DEPTH.
The JSON is read strictly: a duplicate name, NaN or Infinity is refused.
"""

import json
import sys


def strict_object(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise ValueError(f"a name repeated in one object: {names}")
    return dict(pairs)


def refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def collect(value, path, depth, found):
    """Adds to found (path -> member names) what value holds."""
    if isinstance(value, list):
        for element in value:
            collect(element, path + "[]", depth, found)
    elif isinstance(value, dict):
        if depth == 0:
            return
        members = found.setdefault(path, [])
        for name, member in value.items():
            if name not in members:
                members.append(name)
            collect(member, name if path == "." else f"{path}.{name}", depth - 1, found)


def main(argv):
    depth = int(argv[0]) if argv else -1
    document = json.loads(sys.stdin.read(), object_pairs_hook=strict_object,
                          parse_constant=refuse_constant)
    found = {}
    collect(document, ".", depth, found)
    width = max(len(path) for path in found)
    for path, members in found.items():
        print(f"{path:<{width}}  {' '.join(members)}")


if __name__ == "__main__":
    main(sys.argv[1:])
