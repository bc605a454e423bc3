"""The benchmarks' results files: bench/results/DATE-MACHINE.md, written by
the benchmark itself as it runs, headed by what the numbers depend on (the
machine, its load, the compiler, the commit, the command), so that a result
never stands without them."""
import datetime
import os
import platform
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER = os.path.join(ROOT, "bench", "results")


def _output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, cwd=ROOT).stdout.strip()
    except OSError:
        return "?"


def cpu_model():
    for line in _output(["lscpu"]).splitlines():
        if line.startswith("Model name:"):
            return line.split(":", 1)[1].strip()
    return "?"


def load():
    """The load average over 1, 5 and 15 minutes."""
    return " ".join(open("/proc/loadavg").read().split()[:3])


def spread(values):
    """(largest - smallest) / median of a round's values, as a fraction."""
    middle = statistics.median(values)
    return (max(values) - min(values)) / middle if middle else 0.0


def commit():
    head = _output(["git", "rev-parse", "HEAD"])
    dirty = _output(["git", "status", "--porcelain", "--untracked-files=no"])
    return head + (" with uncommitted changes" if dirty else "")


class Results:
    """Prints to standard output and to the dated results file alike."""

    def __init__(self, title):
        os.makedirs(FOLDER, exist_ok=True)
        now = datetime.datetime.now(datetime.timezone.utc)
        machine = re.sub(r"[^a-z0-9]+", "-", cpu_model().lower()).strip("-") + "-%dc" % os.cpu_count()
        name = "%s-%s.md" % (now.strftime("%Y-%m-%dT%H%M"), machine)
        self.path = os.path.join(FOLDER, name)
        self.file = open(self.path, "w")
        self.write("# %s\n" % title)
        self.write("- date: %s UTC" % now.strftime("%Y-%m-%d %H:%M"))
        self.write("- machine: %s, %d cores, %s" % (cpu_model(), os.cpu_count(), platform.platform()))
        self.write("- load average at start: %s" % load())
        self.write("- compiler: %s" % _output(["c++", "--version"]).splitlines()[0])
        self.write("- commit: %s" % commit())
        self.write("- command: %s\n" % " ".join([os.path.relpath(sys.argv[0], ROOT)] + sys.argv[1:]))

    def write(self, text=""):
        print(text, flush=True)
        self.file.write(text + "\n")
        self.file.flush()

    def close(self):
        self.write("\n- load average at end: %s" % load())
        self.file.close()
        print("results: %s" % os.path.relpath(self.path, ROOT))
