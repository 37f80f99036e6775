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
               "same bytes on every system", "| records-dump.exe --from-tsv", "ANSI code"]


# What the manuals say only on Linux, and a Windows user has not.
LINUX_PLACES = ["$XDG_STATE_HOME", "~/.local/state", "/tmp", "/dev/tty", "/dev/null", "/dev/stdout", "/proc",
                "kill -9", "kill -STOP", "getopt_long(3)", "printf", "awk", "fdatasync", "SIGHUP", "man records"]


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
        for member in ["records.txt", "records-dump.txt"]:
            name = f"{folder}/{member}"
            if name not in names:
                continue
            manual = archive.read(name).decode("utf-8")
            program = member.replace(".txt", ".exe")
            if program not in manual:
                faults.append(f"{member} never names {program}")
            for linux in LINUX_PLACES:
                if linux in manual:
                    faults.append(f"{member} speaks of {linux!r}")
            for line in manual.split("\r\n"):
                # A word split at a line's end, by hyphenation or after its own hyphen.
                if line.rstrip().endswith(("-", "\u2010")) and not line.rstrip().endswith((" -", "--")):
                    faults.append(f"{member}: a word split at the end of {line.strip()!r}")
    for fault in faults:
        print(f"{path}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
