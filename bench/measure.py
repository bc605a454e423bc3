"""How the end-to-end benchmarks (grid.py, clips.py, run.py) run a command
on a shared machine: its wall time, its processor time (user + system, its
own and its children's, from the kernel's accounting as it is reaped) and
its peak memory (GNU time), the load around it, and rounds that interleave
what they compare."""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from results import spread


def settle(clip, out):
    """No run pays for the one before it (its output written back) nor for
    the disk (the clip read into the page cache)."""
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    with open(clip, "rb", buffering=0) as f:
        buffer = bytearray(16 << 20)
        while f.readinto(buffer):
            pass


def timed(command, env=None, limit=None):
    """Runs `command`; returns (wall seconds, peak MiB, processor seconds),
    or None when it ran past `limit` seconds and was stopped. Exits when it
    fails."""
    # A process forked from this one would count this one's memory in its
    # peak (the kernel keeps the largest resident size across exec): the
    # peak is taken by /usr/bin/time, which forks the command itself.
    log = os.path.join(tempfile.gettempdir(), "corvane-bench-%d.time" % os.getpid())
    start = time.perf_counter()
    # A session of its own, so that stopping it stops all it started.
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", log] + command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, **env) if env else None,
                               start_new_session=True)
    stopped = threading.Event()

    def stop():
        stopped.set()
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(limit, stop) if limit else None
    if timer:
        timer.start()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if timer:
        timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)
    if stopped.is_set():
        if os.path.exists(log):
            os.remove(log)
        return None
    if process.returncode != 0:
        sys.exit("%s failed" % " ".join(command))
    with open(log) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.remove(log)
    return seconds, peak, usage.ru_utime + usage.ru_stime


def _busy_seconds():
    """Processor seconds the whole machine has spent busy since boot."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle, waiting for the disk
    return (sum(fields[:8]) - idle) / os.sysconf("SC_CLK_TCK")


class LoadWatch:
    """The load over a run: the 1-minute load average sampled before every
    timed command, and the processors that other programs kept busy (the
    machine's busy time less this process's and its children's)."""

    def __init__(self):
        self.samples = []
        self.start = (time.monotonic(), _busy_seconds(), self._ours())

    @staticmethod
    def _ours():
        t = os.times()
        return t.user + t.system + t.children_user + t.children_system

    def sample(self):
        with open("/proc/loadavg") as f:
            self.samples.append(float(f.read().split()[0]))

    def highest(self):
        return max(self.samples) if self.samples else 0.0

    def others(self):
        """Processors kept busy by other programs, on average since the start."""
        wall = time.monotonic() - self.start[0]
        theirs = (_busy_seconds() - self.start[1]) - (self._ours() - self.start[2])
        return max(0.0, theirs / wall) if wall > 0 else 0.0

    def describe(self):
        if not self.samples:
            return "no sample"
        return ("1-minute load average over the run: lowest %.2f, median %.2f, highest %.2f (%d samples); other "
                "programs kept %.2f processors busy on average" % (
                    min(self.samples), statistics.median(self.samples), max(self.samples), len(self.samples),
                    self.others()))


def decode(path, apng, sink=None):
    """The RGBA frames that ffmpeg decodes from `path`, one after another;
    also written to `sink` (a file) when given."""
    source = ["-f", "apng", "-i", path, "-fps_mode", "passthrough"] if apng else ["-i", path]
    data = subprocess.run(["ffmpeg", "-v", "error"] + source + ["-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                          capture_output=True, check=True).stdout
    if sink:
        with open(sink, "wb") as f:
            f.write(data)
    return data


def image_data_bytes(path):
    """The bytes of the zlib streams in a PNG or APNG: the data of its IDAT
    chunks and of its fdAT chunks after their sequence numbers, which is
    what libdeflate's rows measure. Exits on a file that is not a whole PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s is not a PNG" % path)
    total, at = 0, 8
    while True:
        if at + 12 > len(data):
            sys.exit("%s ends inside a chunk or before IEND" % path)
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if at + 12 + length > len(data) or (kind == b"fdAT" and length < 4):
            sys.exit("%s has a damaged %s chunk" % (path, kind.decode("latin-1")))
        total += length if kind == b"IDAT" else length - 4 if kind == b"fdAT" else 0
        if kind == b"IEND":
            return total
        at += length + 12


class Setting:
    """One way of exporting a clip that a run compares: a name, the command
    and its environment, and the rounds it ran: [(frames/s, peak MiB,
    processor ms per frame)]. `once`: in the first round only."""

    def __init__(self, name, command, env=None, stoppable=False):
        self.name, self.command, self.env, self.stoppable = name, command, env, stoppable
        self.runs, self.stopped, self.size, self.data, self.once = [], False, None, None, False

    def median(self, index):
        return statistics.median(r[index] for r in self.runs)

    def spread(self, index):
        return spread([r[index] for r in self.runs])


def interleave(settings, rounds, frames, clip, out, watch, stop_factor, after_first=None):
    """Runs every setting once per round, in turn, `rounds` rounds, so that
    a change in the machine's load falls on all of them alike. The first
    setting is the one the others are held to: a stoppable setting slower
    than `stop_factor` times its wall time in the same round is stopped and
    runs no more. Records each setting's file size and image data from its
    first round; calls after_first(setting) then, with the output in place."""
    for _ in range(rounds):
        lead_seconds = None
        for s in settings:
            if s.stopped or (s.once and s.runs):
                continue
            settle(clip, out)
            watch.sample()
            limit = stop_factor * lead_seconds if s.stoppable and lead_seconds else None
            r = timed(s.command, s.env, limit)
            if r is None:
                s.stopped = True
                continue
            if lead_seconds is None:
                lead_seconds = r[0]
            s.runs.append((frames / r[0], r[1], 1000 * r[2] / frames))
            if s.size is None:
                s.size, s.data = os.path.getsize(out), image_data_bytes(out)
                if after_first:
                    after_first(s)
