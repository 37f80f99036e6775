#!/usr/bin/env python3
"""Whole-program benchmark of records: a scripted dialogue that enters the
full list of 32767 records, lists them, saves them and quits, timed against
cat moving the same bytes.

Usage: whole_program.py PATH/TO/records [RUNS]

The earlier harness, kept so that its figures compare with earlier runs;
the targets are measured by measure.py, which times the cat side as the
program's own work is timed (eatmydata, the same pipe).

The figure that counts is the ratio program/cat (median over the runs):
absolute times on shared machines are noisy, the ratio much less so. The
save flushes the file to disk, which cat does not; so the same dialogue is
also run without the save, against cat of its own bytes; the save and its
flush are timed on their own by the microbenchmark BM_WriteList.
Peak memory is the program's maximum resident set size as /usr/bin/time
reports it (a small parent of its own, so nothing of this script's size is
counted), above that of a run that quits at once.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RECORDS = 32767
JOBS = ["Engineer", "Teacher", "Registered nurse", "Carpenter", "Accountant", "Software developer"]
MENU = "\n\ne to Enter data, r to Read data, s to Save, q to quit."
PROMPTS = "\nEnter name:  \nEnter age:  \nEnter Date:  \nEnter Occupation:  "


def people():
    for i in range(RECORDS):
        yield (f"Firstname{i % 997} Lastname{i}", str(18 + i % 80),
               f"{1950 + i % 70}-{1 + i % 12:02d}-{1 + i % 28:02d}", JOBS[i % len(JOBS)])


def dialogue(save):
    entries = "".join(f"e{n}\n{a}\n{d}\n{o}\n" for n, a, d, o in people())
    return entries + "r" + ("slist.dat\n" if save else "") + "q"


def expected_output(save):
    listing = "".join(f"\nDate:  {d}\nName:  {n}\nAge:  {a}\nOccupation:  {o}\n\n" for n, a, d, o in people())
    return (MENU + (PROMPTS + MENU) * RECORDS + listing + MENU
            + ("\nEnter filename:  " + MENU if save else ""))


def timed_pipeline(command, stdin_path, cwd):
    """Runs command | cat > /dev/null; returns its wall time in seconds."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, cwd=cwd)
        consumer = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=subprocess.DEVNULL)
        producer.stdout.close()
        producer.wait()
        consumer.wait()
        elapsed = time.perf_counter() - start
    if producer.returncode != 0:
        sys.exit(f"{command[0]} failed with {producer.returncode}")
    return elapsed


def peak_kib(program, stdin_path, cwd):
    """The program's peak resident set size in KiB, by /usr/bin/time."""
    report = os.path.join(cwd, "peak.txt")
    with open(stdin_path, "rb") as stdin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, program], stdin=stdin,
                       stdout=subprocess.DEVNULL, cwd=cwd, check=True)
    with open(report) as f:
        return int(f.read().split()[-1])


def main():
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    work = tempfile.mkdtemp(prefix="records-bench-")
    paths = {}
    for save in (True, False):
        paths[save] = os.path.join(work, f"dialogue-{save}.txt")
        with open(paths[save], "w") as f:
            f.write(dialogue(save))
        with open(paths[save] + ".out", "w") as f:
            f.write(expected_output(save))
    empty = os.path.join(work, "quit.txt")
    with open(empty, "w") as f:
        f.write("q")

    # One checked run first: the benchmark must time the real dialogue.
    check = subprocess.run([program], stdin=open(paths[True], "rb"), capture_output=True, cwd=work)
    if check.stdout.decode() != expected_output(True):
        sys.exit("the program's output is not the expected dialogue")
    list_size = os.path.getsize(os.path.join(work, "list.dat"))
    if list_size != 2 + 133 * RECORDS:
        sys.exit(f"the list file has {list_size} bytes")
    list_copy = os.path.join(work, "list.copy")
    os.replace(os.path.join(work, "list.dat"), list_copy)

    ratios, ratios_unsaved, times, cat_times, peaks = [], [], [], [], []
    for _ in range(runs):
        t = timed_pipeline([program], paths[True], work)
        t_unsaved = timed_pipeline([program], paths[False], work)
        # cat moves the input, the expected output and the list file.
        t_cat = timed_pipeline(["cat", paths[True], paths[True] + ".out", list_copy], "/dev/null", work)
        t_cat_unsaved = timed_pipeline(["cat", paths[False], paths[False] + ".out"], "/dev/null", work)
        times.append(t)
        cat_times.append(t_cat)
        ratios.append(t / t_cat)
        ratios_unsaved.append(t_unsaved / t_cat_unsaved)
        peaks.append(peak_kib(program, paths[True], work))
    empty_peak = peak_kib(program, empty, work)

    input_bytes = os.path.getsize(paths[True])
    output_bytes = os.path.getsize(paths[True] + ".out")
    growth = (statistics.median(peaks) - empty_peak) * 1024
    print(f"records: {RECORDS}, input {input_bytes} bytes, output {output_bytes} bytes, list file {list_size} bytes")
    print(f"whole run (enter, list, save with flush, quit): median {statistics.median(times) * 1000:.1f} ms")
    print(f"cat of the same bytes:                         median {statistics.median(cat_times) * 1000:.1f} ms")
    print(f"ratio program/cat, with the save:    median {statistics.median(ratios):.2f}")
    print(f"ratio program/cat, without the save: median {statistics.median(ratios_unsaved):.2f}")
    print(f"peak memory: {statistics.median(peaks)} KiB, empty start {empty_peak} KiB, "
          f"growth {growth / (133 * RECORDS):.2f} x (133 bytes x {RECORDS})")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
