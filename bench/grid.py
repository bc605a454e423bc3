#!/usr/bin/python3
"""The reference grid: Corvane against ffmpeg, Pillow and libdeflate on every
clip of a varied corpus made at run time (bench/corpus.py).

For each clip it exports with `corvane export` (end to end, start-up and
decoding included; the median of --rounds runs; again with the AVX2 and
the SSE2 paths, through the module's test build with AVX-512, or every
feature, masked), with `ffmpeg -f apng` in RGBA and with its defaults
(RGB, no alpha) and with Pillow's APNG writer (one run each), and checks
that every
file decodes (ffmpeg, passthrough) to exactly the clip's frames. Then
bench/deflate_reference.cpp compresses the same RGBA frames whole with
libdeflate at levels 1, 6, 9 and 12, each filter choice (None, Sub, Up,
Average, Paeth, per-row minimum sum), one thread, the compression alone
timed (the slow levels on some frames only: on 1080p clips level 6 takes
every 8th frame, levels 9 and 12 the first; on small clips level 12 every
6th).

The goals, per clip: frames of more than 0.25 megapixels in at most 1.05
times the bytes of the best filter at libdeflate level 1, at no less than
30 times the frames/s of ffmpeg's default APNG on the 1080p landscape,
the natural clip; frames of at most 0.25
megapixels in at most 1.05 times the best filter at level 9, at no less
than 100 frames/s (bytes: the zlib streams of Corvane's file, its image
data, against libdeflate's, as the chunks around them cost every APNG
writer alike); no end-to-end encoder (ffmpeg, Pillow) whose file is both
faster and smaller than Corvane's (libdeflate's rows time the compression
alone); and the AVX2 path at no less than 0.6 times the AVX-512 path's
frames/s.

Run from anywhere, as root on Debian 12 (it installs the packages it needs
and builds the tree with the benchmark enabled):

    bench/grid.py [--rounds 3] [--work /tmp/corvane-grid] [--clips NAME,...]
"""
import argparse
import hashlib
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
from results import Results, spread  # noqa: E402

ROOT = corpus.ROOT
PACKAGES = ["time", "libbenchmark-dev"]
FILTERS = ["none", "sub", "up", "average", "paeth", "minsum"]
SMALL_PIXELS = 250000
REFERENCE_RATIO = 1.05
BIG_SPEEDUP = 30   # times ffmpeg's default APNG frames/s on the 1080p landscape
NATURAL = "landscape-1080p"
OTHERS = ["ffmpeg", "ffmpeg default", "Pillow"]
SMALL_RATE = 100   # frames/s
AVX2_SHARE = 0.6   # of the AVX-512 path's frames/s


report = None  # the results file, opened by main


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def install():
    corpus.install()
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    missing = [p for p in PACKAGES if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                                     text=True).stdout.find("ok installed") < 0]
    if missing:
        run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq", "--no-install-recommends"] + missing,
            env=env)


def build():
    # The project's own setup installs every build dependency (and builds).
    run(["bash", "scripts/setup.sh", "test"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--preset", "linux", "-DCORVANE_BUILD_BENCH=ON", "-DCORVANE_BUILD_TESTS=ON"], cwd=ROOT,
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "linux", "-j2", "--target", "corvane", "corvane_module",
         "corvane_module_maskable", "corvane_deflate_reference"], cwd=ROOT, stdout=subprocess.DEVNULL)


def decode(path, apng, sink=None):
    """SHA-256 of each RGBA frame that ffmpeg decodes from `path`; the frames
    also go to `sink` (a file) when given."""
    source = ["-f", "apng", "-i", path, "-fps_mode", "passthrough"] if apng else ["-i", path]
    command = ["ffmpeg", "-v", "error"] + source + ["-f", "rawvideo", "-pix_fmt", "rgba", "-"]
    digests = []
    with subprocess.Popen(command, stdout=subprocess.PIPE) as process:
        while True:
            chunk = process.stdout.read(1 << 20)
            if not chunk:
                break
            digests.append(chunk)
    data = b"".join(digests)
    if sink:
        with open(sink, "wb") as f:
            f.write(data)
    return data


def image_data_bytes(path):
    """The bytes of the zlib streams in a PNG or APNG: the data of its IDAT
    chunks and of its fdAT chunks after their sequence numbers, which is
    what libdeflate's rows measure (the chunks around them are the format's
    own cost, alike for every writer). Exits on a file that is not a whole
    PNG."""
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


def timed(command, log, env=None):
    """Runs `command` under /usr/bin/time -v; returns (seconds, peak MiB)."""
    start = time.perf_counter()
    run(["/usr/bin/time", "-v", "-o", log] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=dict(os.environ, **env) if env else None)
    seconds = time.perf_counter() - start
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(log).read()).group(1))
    return seconds, peak / 1024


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


def pillow_export(raw, width, height, frames, out):
    """Pillow's APNG writer over the RGBA frames in `raw`."""
    from PIL import Image
    size = width * height * 4
    with open(raw, "rb") as f:
        images = [Image.frombytes("RGBA", (width, height), f.read(size)) for _ in range(frames)]
    images[0].save(out, format="PNG", save_all=True, append_images=images[1:], duration=1000 // corpus.RATE, loop=0)


# Corvane's narrower paths: the test build of the module, whose encoder takes
# the features that PNGENC_TEST_CPU_OFF names away.
PATHS = {"Corvane AVX2": "avx512", "Corvane SSE2": "all"}


def encoders(corvane, clip, raw, width, height, frames, alpha, out):
    """name: (command, environment)"""
    export = ["export", clip, "-o", out, "-y"] + (["--alpha"] if alpha else [])
    maskable = os.path.join(ROOT, "build/linux/tests/corvane_maskable.auo")
    commands = {"Corvane": ([corvane, "-q"] + export, None)}
    for name, off in PATHS.items():
        commands[name] = ([corvane, "-q", "--module", maskable] + export, {"PNGENC_TEST_CPU_OFF": off})
    commands["ffmpeg default"] = (["ffmpeg", "-v", "error", "-y", "-i", clip, "-f", "apng", "-plays", "0", out], None)
    commands["ffmpeg"] = (["ffmpeg", "-v", "error", "-y", "-i", clip, "-f", "apng", "-pix_fmt", "rgba", "-plays", "0",
                           out], None)
    commands["Pillow"] = (["/usr/bin/python3", os.path.abspath(__file__), "--pillow", raw, str(width), str(height),
                           str(frames), out], None)
    return commands


def reference(raw, width, height):
    """libdeflate's rows: {(level, filter): (bytes per frame, ms per frame, frames)}."""
    big = width * height > SMALL_PIXELS
    levels = "1,6/8,9/30,12/30" if big else "1,6,9,12/6"
    program = os.path.join(ROOT, "build/linux/bench/corvane_deflate_reference")
    text = run([program, raw, str(width), str(height), levels, ",".join(FILTERS)], capture_output=True,
               text=True).stdout
    rows = {}
    for line in text.splitlines():
        level, name, frames, size, ms = line.split()
        rows[(int(level), name)] = (float(size), float(ms), int(frames))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3, help="Corvane exports per clip (default 3)")
    parser.add_argument("--work", default="/tmp/corvane-grid", help="clips and outputs (default /tmp/corvane-grid)")
    parser.add_argument("--clips", default=",".join(corpus.CLIPS), help="clips of the corpus to run")
    parser.add_argument("--no-build", action="store_true", help="use the tree as built")
    parser.add_argument("--pillow", nargs=5, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.pillow:
        raw, width, height, frames, out = args.pillow
        return pillow_export(raw, int(width), int(height), int(frames), out)

    install()
    if not args.no_build:
        build()
    os.makedirs(args.work, exist_ok=True)
    corvane = os.path.join(ROOT, "build/linux/corvane")
    global report
    report = Results("Reference grid (bench/grid.py)")
    log = os.path.join(args.work, "time.log")
    results = {}
    for name in args.clips.split(","):
        frames = corpus.frames_of(name)
        clip, width, height, alpha = corpus.make(args.work, name, frames)
        raw = os.path.join(args.work, name + ".rgba")
        want = decode(clip, False, raw)
        if len(want) != frames * width * height * 4:
            sys.exit("%s: the clip decodes to %d bytes" % (name, len(want)))
        row = {}
        out = os.path.join(args.work, "out.png")
        for encoder, (command, env) in encoders(corvane, clip, raw, width, height, frames, alpha, out).items():
            runs = []
            for _ in range(args.rounds if encoder.startswith("Corvane") else 1):
                settle(clip, out)
                runs.append(timed(command, log, env))
            exact = hashlib.sha256(decode(out, True)).digest() == hashlib.sha256(want).digest()
            if not exact and encoder.startswith("Corvane"):
                sys.exit("%s's file for %s does not decode to the clip's frames" % (encoder, name))
            row[encoder] = (frames / statistics.median(r[0] for r in runs), os.path.getsize(out) / frames,
                            max(r[1] for r in runs), exact, image_data_bytes(out) / frames,
                            [frames / r[0] for r in runs])
        row["libdeflate"] = reference(raw, width, height)
        os.remove(raw)
        results[name] = (width, height, row)
        print_clip(name, width, height, row)

    print_summary(results)
    report.close()


def print_clip(name, width, height, row):
    report.write("\n### %s (%dx%d)\n" % (name, width, height))
    report.write("| encoder | frames/s (median) | every round | spread | file bytes per frame "
              "| image data bytes per frame | peak memory | decodes to the frames |")
    report.write("|---|---|---|---|---|---|---|---|")
    for encoder in ["Corvane"] + list(PATHS) + OTHERS:
        fps, size, peak, exact, data, rounds = row[encoder]
        report.write("| %s | %.1f | %s | %.1f %% | %.0f | %.0f | %.0f MiB | %s |" % (
            encoder, fps, ", ".join("%.1f" % r for r in rounds), 100 * spread(rounds), size, data, peak,
            "yes" if exact else "NO"))
    report.write("\n| libdeflate (bytes per frame, ms per frame) | " + " | ".join(FILTERS) + " |")
    report.write("|---|" + "---|" * len(FILTERS))
    for level in (1, 6, 9, 12):
        cells = []
        frames = ""
        for f in FILTERS:
            size, ms, n = row["libdeflate"][(level, f)]
            cells.append("%.0f, %.1f" % (size, ms))
            frames = " (%d frames)" % n
        report.write("| level %d%s | %s |" % (level, frames, " | ".join(cells)))


def print_summary(results):
    natural = results.get(NATURAL)
    rate_floor = BIG_SPEEDUP * natural[2]["ffmpeg default"][0] if natural else None
    report.write("\n| clip | Corvane frames/s | Corvane image data bytes per frame | reference: best filter "
          "| bytes vs reference | frames/s goal | dominated by | AVX2, SSE2 frames/s vs AVX-512 | goal met |")
    report.write("|---|---|---|---|---|---|---|---|---|")
    met_all = True
    for name, (width, height, row) in results.items():
        small = width * height <= SMALL_PIXELS
        level = 9 if small else 1
        best = min(FILTERS, key=lambda f: row["libdeflate"][(level, f)][0])
        best_size = row["libdeflate"][(level, best)][0]
        fps, size = row["Corvane"][:2]
        data = row["Corvane"][4]
        floor = SMALL_RATE if small else rate_floor
        # Only a file that decodes to the frames competes; files against
        # files, so the format's own cost counts for every writer alike.
        dominated = [e for e in OTHERS if row[e][0] > fps and row[e][1] < size and row[e][3]]
        avx2, sse2 = (row[p][0] / fps for p in PATHS)
        met = (data <= REFERENCE_RATIO * best_size and (floor is None or fps >= floor) and not dominated
               and avx2 >= AVX2_SHARE)
        met_all = met_all and met
        report.write("| %s | %.1f | %.0f | level %d %s: %.0f | %.3f | %s | %s | %.2f, %.2f | %s |" % (
            name, fps, data, level, best, best_size, data / best_size,
            "-" if floor is None else ">= %.1f" % floor, ", ".join(dominated) or "none", avx2, sse2,
            "yes" if met else "NO"))
    report.write("\nevery clip meets the goal" if met_all else "\nsome clip misses the goal")


if __name__ == "__main__":
    main()
