#!/usr/bin/env python3
"""Whole-program benchmarks of records and records-dump, each timed against
cat moving the same bytes, with a verdict per target.

Usage: measure.py BUILD_DIR [ROW...]     (no ROW: every row; see ROWS below)

Every timing runs both sides under eatmydata (disk flushes made no-ops, so
that the save's flush, which cat does not do, is left out), with standard
input from a file and standard output into a pipe that a reader drains.
Program and cat runs alternate; the figure is the median of the per-pair
wall-time ratios, as absolute times on a shared machine are noisy. Each
figure is also taken at 1/4 and 1/2 of the records, to show that the cost
grows linearly. Peak memory is the maximum resident set size that
/usr/bin/time reports, above that of a run that does (almost) nothing.
RUNS (environment) sets the number of pairs per figure (default 9, at
least 7).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FULL = 32767
SIZES = [FULL // 4, FULL // 2, FULL]
SIZE_NAMES = {FULL // 4: "1/4", FULL // 2: "1/2", FULL: "full"}
RECORD = 133
JOBS = ["Engineer", "Teacher", "Registered nurse", "Carpenter", "Accountant", "Software developer"]
MENU = "\n\ne to Enter data, r to Read data, s to Save, q to quit."
PROMPTS = "\nEnter name:  \nEnter age:  \nEnter Date:  \nEnter Occupation:  "
FILENAME_PROMPT = "\nEnter filename:  "
DUMP_FILES = 50
RUNS = max(7, int(os.environ.get("RUNS", "9")))
NOT_YET = "not measurable yet"
QUICK_NO_MATCH = ["-q", "no such text"]
# The records-dump runs that stream, in bounded memory whatever the input.
DUMP_STREAMING = [[], ["--csv"], ["--json"], ["--check"], QUICK_NO_MATCH, ["--count"]]

summary = {}  # row: {"figures": {size: figure}, "target": text, "verdict": text}, for the table at the end


def report(row, size, figure, target, verdict, detail=""):
    """Prints one figure. The target holds for the full size, which also
    goes into the summary; the smaller sizes show the growth."""
    if size != FULL:
        verdict = "growth"
    line = f"{row:<20} {SIZE_NAMES[size]:>4}  {figure:<16} {target:<8} {verdict:<6}"
    print(line + (f"  {detail}" if detail else ""), flush=True)
    entry = summary.setdefault(row, {"figures": {}, "target": target, "verdict": "-"})
    entry["figures"][size] = figure
    if size == FULL:
        entry["verdict"] = verdict


def not_yet(row, why):
    print(f"{row:<20} {'':>4}  {NOT_YET} ({why})", flush=True)
    summary[row] = {"figures": {FULL: NOT_YET}, "target": "", "verdict": "-"}


def print_summary():
    """The figures against the targets, as a Markdown table."""
    print("\n== summary (the target holds for the full size)\n")
    print("| row | 1/4 | 1/2 | full | target | verdict |")
    print("|---|---|---|---|---|---|")
    for row, entry in summary.items():
        figures = [entry["figures"].get(size, "") for size in SIZES]
        print(f"| {row} | {' | '.join(figures)} | {entry['target']} | {entry['verdict']} |")


def verdict(value, limit):
    return "PASS" if value <= limit else "MISS"


# ===== Data =============================================================

def people(count):
    """count records of realistic lengths: (name, age, date, occupation)."""
    for i in range(count):
        yield (f"Firstname{i % 997} Lastname{i}", str(18 + i % 80),
               f"{1950 + i % 70}-{1 + i % 12:02d}-{1 + i % 28:02d}", JOBS[i % len(JOBS)])


def list_bytes(count):
    """The list file of people(count), as the program saves it."""
    def field(text, size):
        data = text.encode()
        return data + b"\0" * (size - len(data))
    blocks = [field(n, 40) + field(a, 3) + field(o, 50) + field(d, 40) for n, a, d, o in people(count)]
    return count.to_bytes(2, "little") + b"".join(blocks)


def listing(count):
    return "".join(f"\nDate:  {d}\nName:  {n}\nAge:  {a}\nOccupation:  {o}\n\n" for n, a, d, o in people(count))


def dialogue(count, listings, saves):
    """Input and expected output: count entries, then the listings, then
    the saves to list1.dat ... listN.dat, then q."""
    entries = "".join(f"e{n}\n{a}\n{d}\n{o}\n" for n, a, d, o in people(count))
    script = entries + "r" * listings + "".join(f"slist{k}.dat\n" for k in range(1, saves + 1)) + "q"
    shown = listing(count)
    output = (MENU + (PROMPTS + MENU) * count + (shown + MENU) * listings
              + (FILENAME_PROMPT + MENU) * saves)
    return script, output


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    return path


# ===== Running ==========================================================

def run_drained(command, stdin_path, cwd, drain=True):
    """Runs command with stdin from stdin_path and stdout into a pipe that
    cat drains (or into /dev/null); returns wall seconds and exit status."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        if drain:
            producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, cwd=cwd)
            consumer = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=subprocess.DEVNULL)
            producer.stdout.close()
            producer.wait()
            consumer.wait()
        else:
            producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, cwd=cwd)
            producer.wait()
        elapsed = time.perf_counter() - start
    return elapsed, producer.returncode


def ratio(program, cat, stdin_path, cwd, drain=True):
    """Alternates program and cat runs; returns the median of the wall-time
    ratios and the median program time in ms."""
    ratios, times = [], []
    for _ in range(RUNS):
        t, status = run_drained(["eatmydata"] + program, stdin_path, cwd, drain)
        if status != 0:
            sys.exit(f"{' '.join(program)} failed with status {status}")
        t_cat, status = run_drained(["eatmydata"] + cat, stdin_path, cwd, drain)
        if status != 0:
            sys.exit(f"{' '.join(cat)} failed with status {status}")
        ratios.append(t / t_cat)
        times.append(t)
    return statistics.median(ratios), statistics.median(times) * 1000


def peak_kib(command, stdin_path, cwd):
    """Peak resident set size of command in KiB, by /usr/bin/time."""
    report_path = os.path.join(cwd, "peak.txt")
    with open(stdin_path, "rb") as stdin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report_path] + command, stdin=stdin,
                       stdout=subprocess.DEVNULL, cwd=cwd, check=True)
    with open(report_path) as f:
        return int(f.read().split()[-1])


def median_peak(command, stdin_path, cwd):
    return statistics.median(peak_kib(command, stdin_path, cwd) for _ in range(5))


def capture(command, stdin_path, cwd):
    with open(stdin_path, "rb") as stdin:
        return subprocess.run(command, stdin=stdin, capture_output=True, cwd=cwd)


# ===== Rows of records ==================================================

class Bench:
    def __init__(self, build):
        self.records = os.path.abspath(os.path.join(build, "records"))
        self.dump = os.path.abspath(os.path.join(build, "records-dump"))
        self.work = tempfile.mkdtemp(prefix="records-bench-")
        self.quit = write(os.path.join(self.work, "quit.txt"), "q")
        self.null = "/dev/null"
        self.lists = {}

    def path(self, name):
        return os.path.join(self.work, name)

    def full_list(self, count):
        """A list file of people(count), made once."""
        if count not in self.lists:
            self.lists[count] = write(self.path(f"people-{count}.dat"), list_bytes(count))
        return self.lists[count]

    def dialogue_row(self, row, listings, saves, target):
        for count in SIZES:
            script, output = dialogue(count, listings, saves)
            stdin = write(self.path("in.txt"), script)
            write(self.path("listing.txt"), output)
            # One checked run first: the benchmark must time the real dialogue.
            check = capture([self.records], stdin, self.work)
            if check.stdout.decode() != output:
                sys.exit(f"{row}: the program's output is not the expected dialogue")
            expected = list_bytes(count)
            for k in range(1, saves + 1):
                with open(self.path(f"list{k}.dat"), "rb") as f:
                    if f.read() != expected:
                        sys.exit(f"{row}: list{k}.dat is not the expected list file")
            copies = "; ".join(f"cp list{k}.dat copy{k}.dat" for k in range(1, saves + 1))
            cat = ["sh", "-c", "cat in.txt listing.txt" + (f"; {copies}" if copies else "")]
            value, ms = ratio([self.records], cat, stdin, self.work)
            report(row, count, f"{value:.2f} x cat", f"<= {target}", verdict(value, target), f"{ms:.1f} ms")

    def dialogue(self):
        """32767 entries, one listing, one save."""
        self.dialogue_row("dialogue", 1, 1, 1.5)

    def listings(self):
        """The same entries, then 20 listings and 5 saves to 5 names."""
        self.dialogue_row("listings", 20, 5, 1.3)

    def memory(self):
        """Peak memory above an empty start, against the records' bytes."""
        empty = median_peak([self.records], self.quit, self.work)
        for count in SIZES:
            script, _ = dialogue(count, 1, 1)
            stdin = write(self.path("in.txt"), script)
            above = median_peak([self.records], stdin, self.work) - empty
            growth = above * 1024 / (RECORD * count)
            report("memory", count, f"{growth:.2f} x records", "<= 1.25", verdict(growth, 1.25),
                   f"{above:.0f} KiB above an empty start of {empty:.0f} KiB")

    def open(self):
        """records FILE opening a full list, then q, against cat FILE."""
        small = self.full_list(3)
        shown = capture([self.records, small], write(self.path("r.txt"), "rq"), self.work)
        if listing(3) not in shown.stdout.decode(errors="replace"):
            not_yet("open", "records does not open FILE")
            return
        for count in SIZES:
            full = self.full_list(count)
            value, ms = ratio([self.records, full], ["cat", full], self.quit, self.work, drain=False)
            report("open", count, f"{value:.2f} x cat", "<= 2", verdict(value, 2), f"{ms:.1f} ms")

    # ===== Rows of records-dump =========================================

    def dump_inputs(self, count):
        """DUMP_FILES distinct copies of the list of count records."""
        names = []
        for k in range(DUMP_FILES):
            name = self.path(f"dump-{count}-{k:02d}.dat")
            if not os.path.exists(name):
                shutil.copyfile(self.full_list(count), name)
            names.append(name)
        return names

    def dump_supports(self, options):
        """True when records-dump takes options on a small list."""
        result = capture([self.dump] + options + [self.full_list(3)], self.null, self.work)
        return result.returncode == 0

    def dump_row(self, row, options, target=1.5, piped=False):
        """records-dump over DUMP_FILES lists against cat of the lists to
        /dev/null, then cat of records-dump's output. Piped, both sides
        run in sh with their output into a cat of their own, the fast
        reader that a script puts behind them: records-dump | cat against
        { cat lists; cat output; } | cat."""
        if not self.dump_supports(options):
            not_yet(row, f"records-dump does not take {' '.join(options)}")
            return
        for count in SIZES:
            inputs = self.dump_inputs(count)
            out = self.path("dump.out")
            with open(out, "wb") as f:
                subprocess.run([self.dump] + options + inputs, stdout=f, check=True)
            names = " ".join(os.path.basename(name) for name in inputs)
            if piped:
                program = ["sh", "-c", f"{self.dump} {' '.join(options)} {names} | cat > /dev/null"]
                cat = ["sh", "-c", f"{{ cat {names} > /dev/null; cat dump.out; }} | cat > /dev/null"]
                value, ms = ratio(program, cat, self.null, self.work, drain=False)
            else:
                cat = ["sh", "-c", f"cat {names} > /dev/null; cat dump.out"]
                value, ms = ratio([self.dump] + options + inputs, cat, self.null, self.work)
            megabytes = os.path.getsize(out) / 1e6
            report(row, count, f"{value:.2f} x cat", f"<= {target}", verdict(value, target),
                   f"{ms:.1f} ms, {megabytes:.0f} MB out")
            os.remove(out)

    def dump_listing(self):
        self.dump_row("dump listing", [])

    def dump_csv(self):
        self.dump_row("dump --csv", ["--csv"], 1.3)

    def dump_csv_piped(self):
        self.dump_row("dump --csv into cat", ["--csv"], 1.3, piped=True)

    def dump_json(self):
        self.dump_row("dump --json", ["--json"])

    def dump_check(self):
        self.dump_row("dump --check", ["--check"])

    def dump_quick(self):
        self.dump_row("dump -q (no match)", QUICK_NO_MATCH)

    def dump_count(self):
        self.dump_row("dump --count", ["--count"])

    def dump_memory(self):
        """records-dump's peak over DUMP_FILES lists against its peak over
        one: memory flat in the number of files."""
        for options in DUMP_STREAMING:
            row = f"dump memory {' '.join(options[:1]) or 'listing'}"
            if not self.dump_supports(options):
                not_yet(row, f"records-dump does not take {' '.join(options)}")
                continue
            for count in SIZES:
                inputs = self.dump_inputs(count)
                one = median_peak([self.dump] + options + inputs[:1], self.null, self.work)
                many = median_peak([self.dump] + options + inputs, self.null, self.work)
                growth = many / one
                report(row, count, f"{growth:.2f} x 1 file", "<= 1.1", verdict(growth, 1.1),
                       f"{one:.0f} KiB for 1 list, {many:.0f} KiB for {DUMP_FILES}")

    def dump_held(self, row, options, inputs_of, output_name=None):
        """A records-dump run that holds the records: its time against cat
        moving the same bytes, and its peak above an empty list's."""
        if not self.dump_supports(options + ([self.path("probe.dat")] if output_name else [])):
            not_yet(row, f"records-dump does not take {' '.join(options)}")
            return
        empty_list = write(self.path("empty.dat"), b"\0\0")
        for count in SIZES:
            inputs = inputs_of(count)
            command = [self.dump] + options + ([self.path(output_name)] if output_name else []) + inputs
            empty = median_peak([self.dump] + options + ([self.path("probe.dat")] if output_name else [])
                                + [empty_list], self.null, self.work)
            peak = median_peak(command, self.null, self.work)
            growth = (peak - empty) * 1024 / (RECORD * count)
            out = self.path("dump.out")
            with open(out, "wb") as f:
                subprocess.run(command, stdout=f, check=True)
            names = " ".join(inputs)
            moved = f"cp {self.path(output_name)} {self.path('copy.dat')}" if output_name else "cat dump.out"
            value, ms = ratio(command, ["sh", "-c", f"cat {names} > /dev/null; {moved}"], self.null, self.work)
            report(row, count, f"{growth:.2f} x records", "<= 2", verdict(growth, 2),
                   f"{ms:.1f} ms, {value:.2f} x cat")

    def dump_sort(self):
        """-S name over a full list."""
        self.dump_held("dump -S name", ["-S", "name"], lambda count: [self.full_list(count)])

    def dump_output(self):
        """-o of a full list merged from four quarter lists."""
        def quarters(count):
            part = count // 4
            rest = count - 3 * part
            return [self.full_list(part)] * 3 + [self.full_list(rest)]
        self.dump_held("dump -o", ["-o"], quarters, "merged.dat")


ROWS = {
    "dialogue": Bench.dialogue,
    "listings": Bench.listings,
    "memory": Bench.memory,
    "open": Bench.open,
    "dump": Bench.dump_listing,
    "dump-csv": Bench.dump_csv,
    "dump-csv-piped": Bench.dump_csv_piped,
    "dump-json": Bench.dump_json,
    "dump-check": Bench.dump_check,
    "dump-quick": Bench.dump_quick,
    "dump-count": Bench.dump_count,
    "dump-memory": Bench.dump_memory,
    "dump-sort": Bench.dump_sort,
    "dump-output": Bench.dump_output,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    chosen = sys.argv[2:] or list(ROWS)
    unknown = [row for row in chosen if row not in ROWS]
    if unknown:
        sys.exit(f"unknown row {unknown[0]}; rows: {' '.join(ROWS)}")
    bench = Bench(sys.argv[1])
    print(f"{'row':<20} {'size':>4}  {'figure':<16} {'target':<8} {'verdict':<6}  details  ({RUNS} runs each)")
    try:
        for row in chosen:
            ROWS[row](bench)
    finally:
        shutil.rmtree(bench.work)
    print_summary()


if __name__ == "__main__":
    main()
