"""Parses each file given as an argument with Python's strict JSON reader (control characters
in strings, NaN and Infinity are refused). Prints "ok" when all parse, else one line per file
that does not: "<index>: <reason>"."""
import json
import sys


def refuse_constant(name):
    raise ValueError("non-standard constant " + name)


failures = []
for index, path in enumerate(sys.argv[1:]):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        json.loads(text, parse_constant=refuse_constant)
    except ValueError as error:
        failures.append(f"{index}: {error}")

print("\n".join(failures) if failures else "ok")
