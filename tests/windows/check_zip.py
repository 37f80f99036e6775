#!/usr/bin/env python3
"""Checks the Windows build's zip: one folder holding both programs, the
README for Windows, the manuals as text and the licence, each text with
CRLF line ends only; the README tells how to start the programs in cmd
and in PowerShell.

Usage: check_zip.py ZIP
"""
import sys
import zipfile

MEMBERS = ["records.exe", "records-dump.exe", "README.txt", "LICENSE.txt", "records.txt", "records-dump.txt"]
TEXTS = ["README.txt", "LICENSE.txt", "records.txt", "records-dump.txt"]
# What the README must say, as a Windows user types it.
README_SAYS = ["records.exe people.dat", ".\\records.exe", "cmd /c", "--bom", "records.save", "%USERPROFILE%",
               "same bytes on every system", "| records-dump.exe --from-tsv", "ANSI code page"]


def main(path):
    faults = []
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        folders = {name.split("/")[0] for name in names}
        if len(folders) != 1:
            faults.append(f"not one folder: {sorted(folders)}")
        folder = sorted(folders)[0]
        for member in MEMBERS:
            if f"{folder}/{member}" not in names:
                faults.append(f"no {member}")
        for member in TEXTS:
            name = f"{folder}/{member}"
            if name not in names:
                continue
            text = archive.read(name)
            lines = text.count(b"\n")
            if lines == 0 or text.count(b"\r\n") != lines or text.count(b"\r") != lines:
                faults.append(f"{member}: not CRLF line ends throughout")
        readme = archive.read(f"{folder}/README.txt").decode("utf-8") if f"{folder}/README.txt" in names else ""
        for words in README_SAYS:
            if words not in readme:
                faults.append(f"README.txt does not say {words!r}")
        if "./build" in readme or "man records" in readme:
            faults.append("README.txt speaks of the Linux build")
    for fault in faults:
        print(f"{path}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
