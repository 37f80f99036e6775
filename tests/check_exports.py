#!/usr/bin/env python3
"""Round trip through both programs: records enters and saves records,
records-dump exports them, and real parsers (Python's csv and json modules)
must read back exactly the fields that were typed.

Usage: check_exports.py PATH/TO/records PATH/TO/records-dump
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

# Each program with the words of RECORDS_TEST_WRAPPER before it (a cross
# build's emulator), as the other tests start them.
WRAPPER = os.environ.get("RECORDS_TEST_WRAPPER", "").split()
RECORDS, DUMP = WRAPPER + [sys.argv[1]], WRAPPER + [sys.argv[2]]

# Typed answers, as bytes: commas, quotes, non-ASCII text, an escape
# sequence and a byte that is not UTF-8.
PEOPLE = [
    (b"Ada Lovelace", b"36", b"1815-12-10", b"Mathematician"),
    (b"Smith, \"Jo\"", b"7", b"", b"Caf\xc3\xa9 owner"),
    (b"\xe6\x97\xa5\xe6\x9c\xac", b"", b"\x1b[31m", b"byte \xff here"),
    (b"", b"", b"", b""),
]


def main():
    work = tempfile.mkdtemp(prefix="records-exports-")
    dialogue = b"".join(b"e" + b"\n".join(p) + b"\n" for p in PEOPLE) + b"slist.dat\nq"
    subprocess.run(RECORDS, input=dialogue, cwd=work, check=True, capture_output=True)

    failures = 0
    csv_out = subprocess.run(DUMP + ["--csv", "list.dat"], cwd=work, check=True, capture_output=True).stdout
    rows = list(csv.reader(io.StringIO(csv_out.decode("utf-8", "surrogateescape"), newline="")))
    expected = [[f.decode("utf-8", "surrogateescape") for f in (n, a, d, o)] for n, a, d, o in PEOPLE]
    if rows != [["name", "age", "date", "occupation"]] + expected:
        print(f"CSV differs: {rows!r}")
        failures += 1

    json_out = subprocess.run(DUMP + ["--json", "list.dat"], cwd=work, check=True, capture_output=True).stdout
    parsed = json.loads(json_out.decode("utf-8"))  # strict: the output must be valid UTF-8 JSON
    # Bytes that are not UTF-8 come back as the characters of their value.
    wanted = [dict(zip(("name", "age", "date", "occupation"), (_json_text(f) for f in person)))
              for person in PEOPLE]
    if parsed != wanted:
        print(f"JSON differs: {parsed!r}")
        failures += 1

    # Read as UTF-8, the bytes that are not come back as they are.
    subprocess.run(DUMP + ["--encoding=utf-8", "--from-csv", "-", "--output", "again.dat"], input=csv_out, cwd=work,
                   check=True)
    if open(f"{work}/list.dat", "rb").read() != open(f"{work}/again.dat", "rb").read():
        print("the list file made from the CSV differs from the saved one")
        failures += 1

    subprocess.run(["rm", "-rf", work])
    print(f"{3 - failures} passed, {failures} failed")
    return 1 if failures else 0


def _json_text(field):
    """The text that JSON carries for field: UTF-8 as it is, other bytes as
    the character of their value."""
    out, i = "", 0
    while i < len(field):
        for length in (4, 3, 2, 1):
            try:
                out += field[i:i + length].decode("utf-8")
                i += length
                break
            except UnicodeDecodeError:
                continue
        else:
            out += chr(field[i])
            i += 1
    return out


if __name__ == "__main__":
    sys.exit(main())
