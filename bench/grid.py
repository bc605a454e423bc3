#!/usr/bin/python3
"""The reference grid: the encoder's own plan against fixed settings, ffmpeg
and libdeflate, end to end, on both halves of the corpus (bench/corpus.py),
judged against the goals of pngenc/DESIGN.md's table.

For each clip it first has bench/deflate_reference.cpp compress the clip's
RGBA frames whole with libdeflate at level 1 (and 9 on some of the frames of
small clips) with each filter, the compression alone timed, one thread: the
references the goals hold bytes to, and the ranking of the filters. Then,
round after round (--rounds, at least 3), it exports the clip with `corvane
export` (end to end, start-up and decoding included) with the encoder's own
plan, with each fixed setting (the module's test build under
PNGENC_TEST_PLAN: the strips and libdeflate's levels 1, 2, 4, 6 and, on
small frames, 9, each with the filter the references rank first, no trial,
in as many parts as threads), and with ffmpeg's default APNG, one after
another in every round, so that a change in the machine's load falls on all
of them alike (ffmpeg, slow at large sizes, in the first round only where
no goal weighs its speed).
A fixed setting slower than STOP_FACTOR times the plan's wall time in the
same round is stopped there. Every run's wall time and processor time
(user + system) are taken; each setting's median and spread (largest -
smallest, over the median) over the rounds are reported.

Before the rounds, bench/plan_share.cpp measures the plan's deciding
(sampling, trial coding, scoring) against the whole encoding of up to five
of the clip's frames, in processor time: the trial's share, which the
shipped module holds no hook to measure.

A fixed setting beats the plan when it is at least the goals' `cheaper`
share cheaper in processor time and at least their `smaller` share
smaller, each beyond the spread of the two's rounds: that must never
happen. The plan's file must decode (ffmpeg, passthrough) to exactly the
clip's frames. On the natural 1080p clip and the validation photograph the
plan also runs on one core (taskset) in the same rounds, and the codec alone
(bench/codec_bench.cpp) encodes the middle frame on one thread and on
all; on the natural one the plan also runs once at twice the frames, for
the memory.

The results file holds the load: the load average before every run and the
processors other programs kept busy. A run whose rounds spread more than the
goals' `most-spread`, or whose load rose above their `quiet-load`, judges
nothing and is no ground to tune on; it says so.

Run from anywhere, as root on Debian 12 (it installs what it needs, unpacks
the corpus's packages into --work, builds the tree with the benchmark
enabled) and writes its results to bench/results/DATE-MACHINE.md:

    bench/grid.py [--rounds 3] [--scale 1] [--half both] [--clips NAME,...]
                  [--work /tmp/corvane-grid] [--no-build] [--no-fixed]
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
from measure import LoadWatch, Setting, decode, interleave  # noqa: E402
from results import Results  # noqa: E402

ROOT = corpus.ROOT
PACKAGES = ["time", "libbenchmark-dev", "util-linux"]
FILTERS = ["none", "sub", "up", "average", "paeth", "minsum"]
# The fixed settings' coders. Stronger ones cost several times the plan's
# processor time at these sizes and cannot beat it; leaving them out keeps
# the judging run at full scale within an hour on two cores.
CODERS = {"small": ["strips", "1", "2", "4", "6", "9"], "large": ["strips", "1", "2", "4", "6"]}
SMALL_PIXELS = corpus.SMALL_PIXELS
GOALS = corpus.encoder_goals()
NATURAL, VALIDATION_PHOTO = "landscape-1080p", "aloe-1080p"
STOP_FACTOR = 2                       # a fixed setting slower than this times the plan's round is stopped

report = None  # the results file, opened by main


run = corpus.run


def build():
    # The project's own setup installs every build dependency (and builds).
    run(["bash", "scripts/setup.sh", "test"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--preset", "linux", "-DCORVANE_BUILD_BENCH=ON", "-DCORVANE_BUILD_TESTS=ON"], cwd=ROOT,
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "linux", "-j2", "--target", "corvane", "corvane_module",
         "corvane_module_maskable", "corvane_deflate_reference", "corvane_plan_share", "corvane_codec_bench"],
        cwd=ROOT, stdout=subprocess.DEVNULL)


def reference(raw, width, height, frames):
    """libdeflate's rows: {(level, filter): (bytes per frame, ms per frame, frames)}."""
    small = width * height <= SMALL_PIXELS
    level = int(GOALS["small-level"] if small else GOALS["large-level"])
    levels = "1" + (",%d/%d" % (level, max(1, frames // 10)) if level != 1 else "")
    program = os.path.join(ROOT, "build/linux/bench/corvane_deflate_reference")
    text = run([program, raw, str(width), str(height), levels, ",".join(FILTERS)], capture_output=True,
               text=True).stdout
    rows = {}
    for line in text.splitlines():
        level, name, n, size, ms = line.split()
        rows[(int(level), name)] = (float(size), float(ms), int(n))
    return rows


def trial_share(clip, work):
    """The plan's deciding (sampling, trial coding, scoring) against the
    whole encoding of a frame, in processor time, on as many threads as
    this process may use: bench/plan_share.cpp on up to five frames spread
    over the clip. Returns (plan ms, encode ms, share), medians."""
    frames = os.path.join(work, clip.name + ".bgra")
    step = max(1, clip.frames // 5)
    run(["ffmpeg", "-v", "error", "-y", "-i", clip.path, "-vf", "select=not(mod(n\\,%d))" % step, "-fps_mode",
         "passthrough", "-frames:v", "5", "-f", "rawvideo", "-pix_fmt", "bgra", frames])
    program = os.path.join(ROOT, "build/linux/bench/corvane_plan_share")
    text = run([program, str(clip.width), str(clip.height), str(len(os.sched_getaffinity(0))), frames],
               capture_output=True, text=True).stdout
    os.remove(frames)
    plan_ms, encode_ms, share = text.splitlines()[-1].split()[1:]
    return float(plan_ms), float(encode_ms), float(share)


def codec_scaling(clip, work):
    """Frames/s on every processor this process may use against one, the
    codec alone on the clip's middle frame held in memory (bench/
    codec_bench.cpp, three repetitions each, interleaved); returns (one,
    all, processors), medians."""
    folder = os.path.join(work, "frames")
    os.makedirs(folder, exist_ok=True)
    run(["ffmpeg", "-v", "error", "-y", "-i", clip.path, "-vf", "select=eq(n\\,%d)" % (clip.frames // 2),
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", os.path.join(folder, "natural.bgra")])
    text = run([os.path.join(ROOT, "build/linux/bench/corvane_codec_bench"),
                "--benchmark_filter=BM_EncodePng/content:0/", "--benchmark_repetitions=3",
                "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
               env=dict(os.environ, CORVANE_BENCH_FRAMES=folder), capture_output=True, text=True).stdout
    os.remove(os.path.join(folder, "natural.bgra"))
    medians = {b["name"].split("/")[2]: b["items_per_second"] for b in json.loads(text)["benchmarks"]
               if b.get("aggregate_name") == "median"}
    return medians["threads:1"], medians["threads:0"], len(os.sched_getaffinity(0))


def best_filter(refs, level):
    return min(FILTERS, key=lambda f: refs[(level, f)][0])


class Clip:
    """One clip of the corpus, made at the run's scale, and its commands."""

    def __init__(self, name, half, args, root):
        self.name, self.half = name, half
        self.frames = corpus.frames_of(name, args.scale)
        self.path, self.width, self.height, self.alpha = corpus.make(args.work, root, name, self.frames)
        self.small = self.width * self.height <= SMALL_PIXELS
        self.out = os.path.join(args.work, "out.png")
        self.corvane = os.path.join(ROOT, "build/linux/corvane")
        self.maskable = os.path.join(ROOT, "build/linux/tests/corvane_maskable.auo")

    def export(self, module=None, prefix=()):
        return list(prefix) + [self.corvane, "-q"] + (["--module", module] if module else []) + [
            "export", self.path, "-o", self.out, "-y"] + (["--alpha"] if self.alpha else [])

    def settings(self, refs, fixed):
        """The plan first, then (with `fixed`) each coder with the filter
        the references rank first for it, then ffmpeg's default APNG; the
        plan on one core where two cores are weighed against one."""
        plan = [Setting("plan", self.export())]
        if self.name in (NATURAL, VALIDATION_PHOTO):
            plan.append(Setting("plan, one core", self.export(prefix=["taskset", "-c", "0"])))
        strong = int(GOALS["small-level"]) if self.small else 1
        for coder in CODERS["small" if self.small else "large"] if fixed else ():
            level = strong if coder not in ("strips", "1", "2", "4") and (strong, FILTERS[0]) in refs else 1
            f = best_filter(refs, level)
            plan.append(Setting("%s:%s" % (coder, f), self.export(self.maskable), {"PNGENC_TEST_PLAN": "%s:%s" % (
                coder, f)}, stoppable=True))
        ffmpeg = Setting("ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", self.path, "-f", "apng", "-plays", "0",
                                    self.out])
        ffmpeg.once = not self.small and self.name != NATURAL
        plan.append(ffmpeg)
        return plan


def beats(fixed, plan):
    """Whether `fixed` beats `plan`: cheaper in processor time and smaller,
    each by the goals' margin beyond the spread of the two's rounds."""
    if fixed.stopped or not fixed.runs:
        return False
    noise = max(fixed.spread(2), plan.spread(2))
    cheaper = 1 - fixed.median(2) / plan.median(2)
    smaller = 1 - fixed.data / plan.data
    return cheaper - noise >= GOALS["cheaper"] and smaller >= GOALS["smaller"]


def print_clip(clip, settings, refs, exact, extra):
    plan = settings[0]
    report.write("\n### %s (%s, %dx%d, %d frames)\n" % (clip.name, clip.half, clip.width, clip.height, clip.frames))
    report.write("Medians of %d rounds (spread: largest - smallest, over the median); processor time is user + "
                 "system; the plan's file decodes to the frames: %s\n" % (len(plan.runs), "yes" if exact else "NO"))
    report.write("| setting | frames/s | spread | processor ms per frame | spread | image data per frame | peak MiB "
                 "| processor time vs plan | image data vs plan | beats the plan |")
    report.write("|---|---|---|---|---|---|---|---|---|---|")
    for s in settings:
        if not s.runs:
            report.write("| %s | stopped | | | | | | | | |" % s.name)
            continue
        stopped = " (stopped after %d)" % len(s.runs) if s.stopped else ""
        spreads = ["%.1f %%" % (100 * s.spread(i)) if len(s.runs) > 1 else "one round" for i in (0, 2)]
        report.write("| %s | %.1f%s | %s | %.1f | %s | %.0f | %.0f | %.3f | %.3f | %s |" % (
            s.name, s.median(0), stopped, spreads[0], s.median(2), spreads[1], s.data / clip.frames,
            max(r[1] for r in s.runs), s.median(2) / plan.median(2), s.data / plan.data,
            "YES" if s.env and beats(s, plan) else "-" if s.env else ""))
    for line in extra:
        report.write(line)
    report.write("\n| libdeflate, one thread (bytes per frame, ms per frame) | " + " | ".join(FILTERS) + " |")
    report.write("|---|" + "---|" * len(FILTERS))
    for level in sorted({level for level, _ in refs}):
        cells = ["%.0f, %.1f" % refs[(level, f)][:2] for f in FILTERS]
        report.write("| level %d (%d frames) | %s |" % (level, refs[(level, FILTERS[0])][2], " | ".join(cells)))


def main():
    global report
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3, help="rounds of every setting (at least 3 to judge)")
    parser.add_argument("--scale", type=float, default=1.0, help="frames per clip, times (default 1)")
    parser.add_argument("--half", choices=["tuning", "validation", "both"], default="both")
    parser.add_argument("--clips", help="clips of the corpus to run (default: the half's)")
    parser.add_argument("--work", default="/tmp/corvane-grid", help="clips and outputs (default /tmp/corvane-grid)")
    parser.add_argument("--no-build", action="store_true", help="use the tree as built")
    parser.add_argument("--no-fixed", action="store_true", help="the plan and ffmpeg alone, no fixed settings")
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
    watch = LoadWatch()
    started = time.monotonic()
    summary = []
    for name in names:
        half = "tuning" if name in corpus.TUNING else "validation"
        clip = Clip(name, half, args, root)
        raw = os.path.join(args.work, name + ".rgba")
        want = decode(clip.path, False, raw)
        if len(want) != clip.frames * clip.width * clip.height * 4:
            sys.exit("%s: the clip decodes to %d bytes" % (name, len(want)))
        refs = reference(raw, clip.width, clip.height, clip.frames)
        os.remove(raw)
        share = trial_share(clip, args.work)
        want = hashlib.sha256(want).digest()
        settings = clip.settings(refs, not args.no_fixed)
        exact = []

        def check(setting):
            if setting.name == "plan":
                exact.append(hashlib.sha256(decode(clip.out, True)).digest() == want)

        interleave(settings, args.rounds, clip.frames, clip.path, clip.out, watch, STOP_FACTOR, check)
        plan = settings[0]
        extra, scaling = ["\nThe plan's deciding: %.1f ms of a frame's %.1f ms of processor time, a share of %.3f (the "
                          "codec alone, median of up to five frames)" % share], None
        one = [s for s in settings if s.name == "plan, one core"]
        if one:
            one_fps, all_fps, processors = codec_scaling(clip, args.work)
            scaling = all_fps / one_fps
            extra.append("\n%d threads against one, the codec alone on the middle frame: %.2f against %.2f frames/s, "
                         "%.2f times; end to end, %d cores against one: %.2f times" % (
                             processors, all_fps, one_fps, scaling, processors, plan.median(0) / one[0].median(0)))
        if name == NATURAL:
            longer = Clip(name, half, argparse.Namespace(scale=args.scale * 2, work=args.work), root)
            long_run = Setting("plan", longer.export())
            interleave([long_run], 1, longer.frames, longer.path, longer.out, watch, STOP_FACTOR)
            extra.append("Memory: peak %.0f MiB at %d frames, %.0f MiB at %d frames" % (
                max(r[1] for r in plan.runs), clip.frames, long_run.runs[0][1], longer.frames))
        print_clip(clip, settings, refs, exact[0], extra)
        summary.append((clip, settings, refs, exact[0], scaling, share[2]))

    noise = max(s.spread(2) for row in summary for s in row[1] if len(s.runs) > 1)
    judged = (noise <= GOALS["most-spread"] and watch.highest() < GOALS["quiet-load"]
              and all(len(row[1][0].runs) >= 3 for row in summary))
    report.write("\n## Summary\n")
    report.write("- the run took %.1f minutes" % ((time.monotonic() - started) / 60))
    report.write("- %s" % watch.describe())
    report.write("- largest spread of processor time over the rounds of any setting: %.1f %% (at most %.0f %% to "
                 "judge or tune)" % (100 * noise, 100 * GOALS["most-spread"]))
    if not judged:
        report.write("- NOT JUDGED: fewer than three rounds, a spread above %.0f %% or a load average above %.1f; "
                     "decide and tune nothing on this run" % (100 * GOALS["most-spread"], GOALS["quiet-load"]))
    report.write("\nGoals: pngenc/DESIGN.md. Bytes are image data per frame against libdeflate's best filter at the "
                 "goal's level; speed against ffmpeg's default APNG in the same rounds; the trial's share is the "
                 "plan's deciding in a frame's processor time, the codec alone.\n")
    report.write("| clip | half | frames/s | vs ffmpeg | goal | image data per frame | reference | vs reference | goal "
                 "| fixed settings that beat the plan | threads vs one (codec) | trial's share | goal met |")
    report.write("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    met_all = True
    for clip, settings, refs, exact, scaling, share in summary:
        plan, ffmpeg = settings[0], settings[-1]
        level = int(GOALS["small-level"] if clip.small else GOALS["large-level"])
        ratio = GOALS["small-bytes"] if clip.small else GOALS["large-bytes"]
        best = best_filter(refs, level)
        data = plan.data / clip.frames
        speedup = plan.median(0) / ffmpeg.median(0)
        floor = GOALS["small-speedup"] if clip.small else GOALS["photo-speedup"] if clip.name == NATURAL else None
        beaten = [s.name for s in settings if s.env and beats(s, plan)]
        met = (exact and data <= ratio * refs[(level, best)][0] and (floor is None or speedup >= floor) and not beaten
               and (scaling is None or scaling >= GOALS["two-threads"]) and share <= GOALS["trial-share"])
        met_all = met_all and met
        report.write("| %s | %s | %.1f | %.2f | %s | %.0f | level %d %s: %.0f | %.3f | %.2f | %s | %s | %.3f (goal %g) "
                     "| %s |" % (
            clip.name, clip.half, plan.median(0), speedup, "-" if floor is None else ">= %g" % floor, data, level,
            best, refs[(level, best)][0], data / refs[(level, best)][0], ratio, ", ".join(beaten) or "none",
            "-" if scaling is None else "%.2f (goal %g)" % (scaling, GOALS["two-threads"]), share, GOALS["trial-share"],
            ("yes" if met else "NO") if judged else "not judged"))
    if judged:
        report.write("\nevery clip meets the goals" if met_all else "\nsome clip misses a goal")
    report.close()


if __name__ == "__main__":
    main()
