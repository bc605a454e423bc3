#!/usr/bin/python3
"""The reference grid: the encoder's own plan against fixed settings, ffmpeg
and libdeflate, end to end, on both halves of the corpus (bench/corpus.py).

For each clip it exports with `corvane export` (end to end, start-up and
decoding included) --rounds times with the encoder's own plan, and with
each fixed setting (the module's test build under PNGENC_TEST_PLAN: the
strips and libdeflate's levels 1, 2, 4, 6, 9 and 12, each with every filter,
no trial, in as many parts as threads): once, and --rounds times where that
run was faster than the plan's fastest (a setting slower than the plan's
slowest round by half is stopped there). It prints where a fixed setting is
both faster beyond the run's noise (every round faster than the plan's
fastest, on less processor time than the plan's least) and smaller: that
must never happen. It checks that the plan's
file decodes (ffmpeg, passthrough) to exactly the clip's frames, exports
once with ffmpeg's default APNG, and has bench/deflate_reference.cpp
compress the same RGBA frames whole with libdeflate at level 1 (and 9 and
12 on some of the frames of small clips) with each filter, the compression
alone timed, one thread. On the natural 1080p clip and the validation photograph it also
exports on one core (taskset) against two, and the natural clip at twice
the frames, for the memory.

The goals, per clip: frames of more than 0.25 megapixels in at most 1.05
times the bytes of libdeflate's level 1 with the best filter, at no less
than 25 times the frames/s of ffmpeg's default APNG on the natural 1080p
clip; frames of at most 0.25 megapixels in at most 1.02 times its level
9's, at no less than 30 frames/s at 480x270 (bytes: the zlib streams of
Corvane's file against libdeflate's, as the chunks around them cost every
APNG writer alike); no fixed setting both faster and smaller; two cores at
least 1.8 times one core's frames/s on 1080p frames.

Run from anywhere, as root on Debian 12 (it installs what it needs, unpacks
the corpus's packages into --work, builds the tree with the benchmark
enabled) and writes its results to bench/results/DATE-MACHINE.md:

    bench/grid.py [--rounds 3] [--scale 1] [--half both] [--clips NAME,...]
                  [--work /tmp/corvane-grid] [--no-build] [--no-fixed]
"""
import argparse
import hashlib
import os
import re
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
from results import Results, spread  # noqa: E402

ROOT = corpus.ROOT
PACKAGES = ["time", "libbenchmark-dev", "util-linux"]
FILTERS = ["none", "sub", "up", "average", "paeth", "minsum"]
CODERS = ["strips", "1", "2", "4", "6", "9", "12"]
SMALL_PIXELS = 250000
BIG_RATIO, SMALL_RATIO = 1.05, 1.02   # of libdeflate's best filter at level 1, 9
BIG_SPEEDUP = 25                      # times ffmpeg's default APNG frames/s on the natural clip
NATURAL, VALIDATION_PHOTO = "landscape-1080p", "aloe-1080p"
SMALL_RATE, SMALL_RATE_SIZE = 30, (480, 270)
SCALING = 1.8                         # two cores against one, 1080p
STOP_FACTOR = 1.5                       # a fixed setting slower than this times the plan's slowest is stopped

report = None  # the results file, opened by main


run = corpus.run


def build():
    # The project's own setup installs every build dependency (and builds).
    run(["bash", "scripts/setup.sh", "test"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--preset", "linux", "-DCORVANE_BUILD_BENCH=ON", "-DCORVANE_BUILD_TESTS=ON"], cwd=ROOT,
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "linux", "-j2", "--target", "corvane", "corvane_module",
         "corvane_module_maskable", "corvane_deflate_reference"], cwd=ROOT, stdout=subprocess.DEVNULL)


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


def settle(clip, out):
    """No export pays for the one before it (its output written back) nor
    for the disk (the clip read into the page cache)."""
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    with open(clip, "rb", buffering=0) as f:
        buffer = bytearray(16 << 20)
        while f.readinto(buffer):
            pass


def timed(command, log, env=None, limit=None):
    """Runs `command` under /usr/bin/time -v; returns (seconds, peak MiB,
    processor seconds), or None when it ran past `limit` seconds and was
    stopped."""
    start = time.perf_counter()
    # A session of its own, so that stopping it stops the export too.
    process = subprocess.Popen(["/usr/bin/time", "-v", "-o", log] + command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, **env) if env else None,
                               start_new_session=True)
    try:
        code = process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        return None
    if code != 0:
        sys.exit("%s failed" % " ".join(command))
    seconds = time.perf_counter() - start
    text = open(log).read()
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % kind, text).group(1)) for kind in ("User", "System"))
    return seconds, peak / 1024, cpu


def reference(raw, width, height, frames):
    """libdeflate's rows: {(level, filter): (bytes per frame, ms per frame, frames)}."""
    small = width * height <= SMALL_PIXELS
    levels = "1,9/%d,12/%d" % (max(1, frames // 10), max(1, frames // 3)) if small else "1"
    program = os.path.join(ROOT, "build/linux/bench/corvane_deflate_reference")
    text = run([program, raw, str(width), str(height), levels, ",".join(FILTERS)], capture_output=True,
               text=True).stdout
    rows = {}
    for line in text.splitlines():
        level, name, n, size, ms = line.split()
        rows[(int(level), name)] = (float(size), float(ms), int(n))
    return rows


class Clip:
    """One clip's exports: the plan's rounds, every fixed setting's, ffmpeg's."""

    def __init__(self, name, half, args, root):
        self.name, self.half = name, half
        self.frames = corpus.frames_of(name, args.scale)
        self.path, self.width, self.height, self.alpha = corpus.make(args.work, root, name, self.frames)
        self.out = os.path.join(args.work, "out.png")
        self.log = os.path.join(args.work, "time.log")
        self.corvane = os.path.join(ROOT, "build/linux/corvane")
        self.maskable = os.path.join(ROOT, "build/linux/tests/corvane_maskable.auo")

    def export(self, module=None, prefix=()):
        return list(prefix) + [self.corvane, "-q"] + (["--module", module] if module else []) + [
            "export", self.path, "-o", self.out, "-y"] + (["--alpha"] if self.alpha else [])

    def rounds(self, command, count, env=None, limit=None):
        """[(frames/s, peak MiB, processor ms per frame)] of up to `count`
        runs, and the file's size and image data; stops at the first run past
        `limit`."""
        runs = []
        for _ in range(count):
            settle(self.path, self.out)
            r = timed(command, self.log, env, limit)
            if r is None:
                return runs, None, None
            runs.append((self.frames / r[0], r[1], 1000 * r[2] / self.frames))
        return runs, os.path.getsize(self.out), image_data_bytes(self.out)


def print_clip(clip, plan, fixed, ffmpeg, refs, extra):
    small = clip.width * clip.height <= SMALL_PIXELS
    report.write("\n### %s (%s, %dx%d, %d frames)\n" % (clip.name, clip.half, clip.width, clip.height, clip.frames))
    fps = [r[0] for r in plan["runs"]]
    report.write("Plan: %.1f frames/s (rounds %s; spread %.1f %%; processor time %s ms per frame), %.0f bytes per "
                 "frame (image data %.0f), peak %.0f MiB, decodes to the frames: %s" % (
                     statistics.median(fps), ", ".join("%.1f" % f for f in fps), 100 * spread(fps),
                     ", ".join("%.1f" % r[2] for r in plan["runs"]),
                     plan["size"] / clip.frames, plan["data"] / clip.frames, max(r[1] for r in plan["runs"]),
                     "yes" if plan["exact"] else "NO"))
    report.write("ffmpeg default APNG (RGB): %.2f frames/s, %.0f bytes per frame" % ffmpeg)
    for line in extra:
        report.write(line)
    if fixed:
        report.write("\nFixed settings: frames/s (every round), processor ms per frame (first round), image data "
                     "against the plan's; stopped: slower than %g times the plan's slowest round.\n" % STOP_FACTOR)
        report.write("| coder | " + " | ".join(FILTERS) + " |")
        report.write("|---|" + "---|" * len(FILTERS))
        for coder in CODERS:
            cells = []
            for f in FILTERS:
                runs, _, data = fixed[(coder, f)]
                if data is None:
                    cells.append("stopped")
                else:
                    cells.append("%s; %.1f ms; %.3f" % ("/".join("%.1f" % r[0] for r in runs), runs[0][2],
                                                          data / plan["data"]))
            report.write("| %s | %s |" % (coder, " | ".join(cells)))
    report.write("\n| libdeflate, one thread (bytes per frame, ms per frame) | " + " | ".join(FILTERS) + " |")
    report.write("|---|" + "---|" * len(FILTERS))
    for level in (1, 9, 12) if small else (1,):
        frames = refs[(level, FILTERS[0])][2]
        cells = ["%.0f, %.1f" % refs[(level, f)][:2] for f in FILTERS]
        report.write("| level %d (%d frames) | %s |" % (level, frames, " | ".join(cells)))


def main():
    global report
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the plan, and of close fixed settings")
    parser.add_argument("--scale", type=float, default=1.0, help="frames per clip, times (default 1)")
    parser.add_argument("--half", choices=["tuning", "validation", "both"], default="both")
    parser.add_argument("--clips", help="clips of the corpus to run (default: the half's)")
    parser.add_argument("--work", default="/tmp/corvane-grid", help="clips and outputs (default /tmp/corvane-grid)")
    parser.add_argument("--no-build", action="store_true", help="use the tree as built")
    parser.add_argument("--no-fixed", action="store_true", help="the plan alone, no fixed settings")
    args = parser.parse_args()

    corpus.install_tools(PACKAGES)
    if not args.no_build:
        build()
    os.makedirs(args.work, exist_ok=True)
    root = corpus.install(args.work)
    halves = {"tuning": corpus.TUNING, "validation": corpus.VALIDATION}
    names = args.clips.split(",") if args.clips else [
        n for h in ("tuning", "validation") if args.half in (h, "both") for n in halves[h]]
    report = Results("Reference grid (bench/grid.py)")
    summary = []
    natural_ffmpeg = None
    for name in names:
        half = "tuning" if name in corpus.TUNING else "validation"
        clip = Clip(name, half, args, root)
        raw = os.path.join(args.work, name + ".rgba")
        want = decode(clip.path, False, raw)
        if len(want) != clip.frames * clip.width * clip.height * 4:
            sys.exit("%s: the clip decodes to %d bytes" % (name, len(want)))
        runs, size, data = clip.rounds(clip.export(), args.rounds)
        exact = hashlib.sha256(decode(clip.out, True)).digest() == hashlib.sha256(want).digest()
        plan = {"runs": runs, "size": size, "data": data, "exact": exact}
        fastest, slowest = max(r[0] for r in runs), min(r[0] for r in runs)
        fixed, dominated = {}, []
        if not args.no_fixed:
            limit = STOP_FACTOR * clip.frames / slowest
            for coder in CODERS:
                for f in FILTERS:
                    env = {"PNGENC_TEST_PLAN": "%s:%s" % (coder, f)}
                    command = clip.export(clip.maskable)
                    first = clip.rounds(command, 1, env, limit)
                    if first[2] is not None and first[0][0][0] > fastest:
                        more = clip.rounds(command, args.rounds - 1, env, limit)
                        first = (first[0] + more[0], more[1], more[2]) if more[2] is not None else first
                    fixed[(coder, f)] = first
                    runs_f, _, data_f = first
                    # Faster beyond the noise: its slowest round above the plan's
                    # fastest, on less processor time than the plan's least (on a
                    # shared machine a round's wall time also counts others' work).
                    if (data_f is not None and min(r[0] for r in runs_f) > fastest
                            and max(r[2] for r in runs_f) < min(r[2] for r in runs) and data_f < data):
                        dominated.append("%s:%s" % (coder, f))
        settle(clip.path, clip.out)
        ffmpeg_command = ["ffmpeg", "-v", "error", "-y", "-i", clip.path, "-f", "apng", "-plays", "0", clip.out]
        seconds = timed(ffmpeg_command, clip.log)[0]
        ffmpeg = (clip.frames / seconds, os.path.getsize(clip.out) / clip.frames)
        if name == NATURAL:
            natural_ffmpeg = ffmpeg[0]
        extra = []
        scaling = None
        if name in (NATURAL, VALIDATION_PHOTO):
            one, _, _ = clip.rounds(clip.export(prefix=["taskset", "-c", "0"]), args.rounds)
            scaling = statistics.median(r[0] for r in runs) / statistics.median(r[0] for r in one)
            extra.append("One core (taskset -c 0): %.1f frames/s (rounds %s); two cores %.2f times that" % (
                statistics.median(r[0] for r in one), ", ".join("%.1f" % r[0] for r in one), scaling))
        if name == NATURAL:
            longer = Clip(name, half, argparse.Namespace(scale=args.scale * 2, work=args.work), root)
            long_runs, _, _ = longer.rounds(longer.export(), 1)
            extra.append("Memory: peak %.0f MiB at %d frames, %.0f MiB at %d frames" % (
                max(r[1] for r in runs), clip.frames, long_runs[0][1], longer.frames))
        refs = reference(raw, clip.width, clip.height, clip.frames)
        os.remove(raw)
        print_clip(clip, plan, fixed, ffmpeg, refs, extra)
        summary.append((clip, plan, dominated, refs, scaling))

    report.write("\n## Summary\n")
    report.write("| clip | half | frames/s | image data per frame | reference: best filter | bytes vs reference "
                 "| frames/s goal | fixed settings faster and smaller | two cores vs one | goal met |")
    report.write("|---|---|---|---|---|---|---|---|---|---|")
    met_all = True
    for clip, plan, dominated, refs, scaling in summary:
        small = clip.width * clip.height <= SMALL_PIXELS
        level, ratio = (9, SMALL_RATIO) if small else (1, BIG_RATIO)
        best = min(FILTERS, key=lambda f: refs[(level, f)][0])
        best_size = refs[(level, best)][0]
        fps = statistics.median(r[0] for r in plan["runs"])
        data = plan["data"] / clip.frames
        floor = (SMALL_RATE if (clip.width, clip.height) == SMALL_RATE_SIZE
                 else BIG_SPEEDUP * natural_ffmpeg if clip.name == NATURAL and natural_ffmpeg else None)
        met = (plan["exact"] and data <= ratio * best_size and (floor is None or fps >= floor) and not dominated
               and (scaling is None or scaling >= SCALING))
        met_all = met_all and met
        report.write("| %s | %s | %.1f | %.0f | level %d %s: %.0f | %.3f (goal %.2f) | %s | %s | %s | %s |" % (
            clip.name, clip.half, fps, data, level, best, best_size, data / best_size, ratio,
            "-" if floor is None else ">= %.1f" % floor, ", ".join(dominated) or "none",
            "-" if scaling is None else "%.2f" % scaling, "yes" if met else "NO"))
    report.write("\nevery clip meets the goals" if met_all else "\nsome clip misses a goal")
    report.close()


if __name__ == "__main__":
    main()
