#!/usr/bin/python3
"""End-to-end APNG export benchmark: Corvane against ffmpeg and Pillow.

Makes 1920x1080 clips at run time with ffmpeg and stores them losslessly
(uncompressed video in NUT, so that decoding costs next to nothing):

  natural   a photograph ("By the Water", Debian's plasma-workspace-wallpapers)
            panned and zoomed with ffmpeg's zoompan filter
  dense     another photograph (the forest "Path"), dense detail, same motion
  screen    a screen recording: an editor window whose text scrolls, a
            sidebar, a title bar and a moving pointer
  testsrc2  ffmpeg's testsrc2 pattern

Then, round after round, exports each clip with `corvane export`, with
`ffmpeg -f apng` (its defaults) and with Pillow's APNG writer, one after the
other, each timed (bench/measure.py); checks that every file decodes (ffmpeg,
passthrough) to exactly the clip's frames; and prints frames per second,
bytes per frame, peak memory and the ratios to ffmpeg (medians over rounds).
Last, the Corvane export of a clip four times as long, for its memory; and
the codec alone (bench/codec_bench.cpp, Google Benchmark) on the middle frame
of the natural, screen and testsrc2 clips.

Run from anywhere, as root on a fresh Debian 12 (it installs the tools it
needs, unpacks the photographs and fonts into the work folder and builds
the tree with the benchmark enabled):

    bench/run.py [--frames 60] [--rounds 2] [--work /tmp/corvane-bench]
                 [--codec-filter REGEX]   (BM_ for the whole codec matrix)
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys

import corpus
from corpus import write_screen_text
from measure import settle, timed
from results import Results, spread

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT, RATE = 1920, 1080, 30
WALLPAPERS = corpus.PLASMA  # in the packages corpus.install unpacks
PHOTOS = {"natural": "BytheWater", "dense": "Path"}
FONT = corpus.MONO
PACKAGES = ["ffmpeg", "time", "python3-pil", "libbenchmark-dev"]


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def ensure_prerequisites(work):
    """Installs the tools (as root) and unpacks the photographs and fonts
    into `work`; returns where they were unpacked."""
    missing = [p for p in PACKAGES if "ok installed" not in subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True).stdout]
    if missing:
        if os.geteuid() != 0:
            sys.exit("missing tools; as root: apt-get install " + " ".join(missing))
        run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "--no-install-recommends"] + missing,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return corpus.install(work)


def build():
    # The project's own setup installs every build dependency (and builds).
    run(["bash", "scripts/setup.sh"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--preset", "linux", "-DCORVANE_BUILD_BENCH=ON"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "linux", "-j2"], cwd=ROOT, stdout=subprocess.DEVNULL)


def photo_filter(frames):
    """Pan across and zoom into the photograph over `frames` frames."""
    return ("zoompan=z='1.2+0.3*on/{n}':x='(iw-iw/zoom)*on/{n}':y='(ih-ih/zoom)*(1-on/{n})'"
            ":d=1:s={w}x{h}:fps={r}").format(n=frames, w=WIDTH, h=HEIGHT, r=RATE)


def screen_filter(text, font):
    return ("[0]drawbox=x=0:y=40:w=280:h=1040:c=0xD8DEE9:t=fill,"
            "drawtext=fontfile={f}:textfile={t}:expansion=none:fontsize=14:fontcolor=0x4C566A:x=12:y=60:"
            "line_spacing=4,"
            "drawbox=x=300:y=60:w=1600:h=1000:c=white:t=fill,"
            "drawtext=fontfile={f}:textfile={t}:expansion=none:fontsize=18:fontcolor=0x24292E:x=320:"
            "y=80-t*90:line_spacing=6,"
            "drawbox=x=300:y=40:w=1620:h=20:c=0xECEFF4:t=fill,drawbox=x=1900:y=40:w=20:h=1040:c=0xECEFF4:t=fill,"
            "drawbox=x=0:y=0:w=1920:h=40:c=0x3B4252:t=fill,"
            "drawtext=fontfile={f}:text='corvane - editor':fontsize=20:fontcolor=white:x=20:y=10[desk];"
            "[desk][1]overlay=x='400+300*t':y='300+150*t'").format(f=font, t=text)


def make_clip(work, root, content, frames):
    """The clip as uncompressed BGR24 video in NUT; made once per length."""
    path = os.path.join(work, "%s-%d.nut" % (content, frames))
    if os.path.exists(path):
        return path
    out = ["-frames:v", str(frames), "-pix_fmt", "bgr24", "-c:v", "rawvideo", "-y", path + ".part"]
    ffmpeg = ["ffmpeg", "-v", "error"]
    if content in PHOTOS:
        image = os.path.join(root, WALLPAPERS, PHOTOS[content], "contents/images/2560x1600.jpg")
        run(ffmpeg + ["-loop", "1", "-framerate", str(RATE), "-i", image, "-vf", photo_filter(frames),
                      "-f", "nut"] + out)
    elif content == "screen":
        text = os.path.join(work, "screen.txt")
        write_screen_text(text)
        run(ffmpeg + ["-f", "lavfi", "-i", "color=c=0xECEFF4:s=%dx%d:r=%d" % (WIDTH, HEIGHT, RATE),
                      "-f", "lavfi", "-i", "color=c=0x2E3440:s=24x24:r=%d" % RATE,
                      "-filter_complex", screen_filter(text, os.path.join(root, FONT)), "-f", "nut"] + out)
    else:
        run(ffmpeg + ["-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=%d" % (WIDTH, HEIGHT, RATE), "-f", "nut"] + out)
    os.rename(path + ".part", path)
    return path


def frame_digests(command, frame_bytes):
    """SHA-256 of each frame of the raw RGBA stream that `command` prints."""
    digests = []
    with subprocess.Popen(command, stdout=subprocess.PIPE) as process:
        while True:
            frame = process.stdout.read(frame_bytes)
            if not frame:
                break
            digests.append(hashlib.sha256(frame).hexdigest() if len(frame) == frame_bytes else "partial")
    return digests


def decoded_digests(path, apng):
    source = ["-f", "apng", "-i", path, "-fps_mode", "passthrough"] if apng else ["-i", path]
    return frame_digests(["ffmpeg", "-v", "error"] + source + ["-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         WIDTH * HEIGHT * 4)


def encoders(corvane):
    return {
        "corvane": lambda clip, out: [corvane, "export", clip, "-o", out, "-y"],
        "ffmpeg": lambda clip, out: ["ffmpeg", "-v", "error", "-y", "-i", clip, "-f", "apng", "-plays", "0", out],
        "pillow": lambda clip, out: ["/usr/bin/python3", os.path.abspath(__file__), "--pillow", clip, out],
    }


def pillow_export(clip, out):
    """Pillow's APNG writer over the clip's frames, decoded by ffmpeg. Pillow
    goes through the appended frames twice, so they are handed over as a list."""
    from PIL import Image
    frame_bytes = WIDTH * HEIGHT * 3
    decoder = subprocess.Popen(["ffmpeg", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                               stdout=subprocess.PIPE)

    def frames():
        while True:
            data = decoder.stdout.read(frame_bytes)
            if len(data) < frame_bytes:
                return
            yield Image.frombytes("RGB", (WIDTH, HEIGHT), data)

    sequence = list(frames())
    sequence[0].save(out, format="PNG", save_all=True, append_images=sequence[1:], duration=1000 // RATE, loop=0)
    decoder.wait()


def codec_benchmark(work, clips, frames, pattern, results):
    """Google Benchmark of the codec on the middle frame of three clips."""
    folder = os.path.join(work, "frames")
    os.makedirs(folder, exist_ok=True)
    for content in ("natural", "screen", "testsrc2"):
        run(["ffmpeg", "-v", "error", "-y", "-i", clips[content], "-vf", "select=eq(n\\,%d)" % (frames // 2),
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", os.path.join(folder, content + ".bgra")])
    text = run([os.path.join(ROOT, "build/linux/bench/corvane_codec_bench"), "--benchmark_filter=" + pattern,
                "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
               env=dict(os.environ, CORVANE_BENCH_FRAMES=folder), capture_output=True, text=True).stdout
    results.write("```\n" + text.rstrip() + "\n```")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=60, help="frames per clip (default 60)")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of the three exporters (default 2)")
    parser.add_argument("--work", default="/tmp/corvane-bench", help="clips and outputs (default /tmp/corvane-bench)")
    parser.add_argument("--contents", default="natural,dense,screen,testsrc2")
    parser.add_argument("--no-build", action="store_true", help="use the tree as built")
    parser.add_argument("--codec-filter", default="BM_EncodePng|BM_ChunkCrc",
                        help="codec benchmarks to run (regular expression; 'none': skip)")
    parser.add_argument("--pillow", nargs=2, metavar=("CLIP", "OUT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.pillow:
        return pillow_export(*args.pillow)

    os.makedirs(args.work, exist_ok=True)
    root = ensure_prerequisites(args.work)
    if not args.no_build:
        build()
    corvane = os.path.join(ROOT, "build/linux/corvane")
    report = Results("End-to-end export benchmark (bench/run.py)")
    contents = args.contents.split(",")
    clips = {content: make_clip(args.work, root, content, args.frames) for content in contents}
    results = {}  # (content, encoder) -> list of (frames/s, bytes/frame, peak MB)
    for round_number in range(args.rounds):
        for content in contents:
            clip = clips[content]
            want = decoded_digests(clip, False) if round_number == 0 else None
            for name, command in encoders(corvane).items():
                out = os.path.join(args.work, "%s-%s.png" % (content, name))
                settle(clip, out)
                seconds, peak, _ = timed(command(clip, out))
                if want is not None and decoded_digests(out, True) != want:
                    sys.exit("%s's file for %s does not decode to the clip's frames" % (name, content))
                row = (args.frames / seconds, os.path.getsize(out) / args.frames, peak)
                results.setdefault((content, name), []).append(row)
                report.write("    round %d  %-8s %-8s %7.2f frames/s %6.3f MB/frame %6.0f MB peak" %
                          ((round_number + 1, content, name) + (row[0], row[1] / 1e6, row[2])))

    report.write("\nMedians over the rounds; spread: (largest - smallest) / median of frames/s.\n")
    report.write("| content | encoder | frames/s | spread | bytes per frame | peak memory | frames/s vs ffmpeg "
                 "| bytes vs ffmpeg |")
    report.write("|---|---|---|---|---|---|---|---|")
    for content in contents:
        base = [statistics.median(v) for v in zip(*results[(content, "ffmpeg")])]
        for name in encoders(corvane):
            fps, size, peak = [statistics.median(v) for v in zip(*results[(content, name)])]
            report.write("| %s | %s | %.2f | %.1f %% | %.2f MB | %.0f MB | %.1fx | %.2fx |" %
                         (content, name, fps, 100 * spread([r[0] for r in results[(content, name)]]), size / 1e6, peak,
                          fps / base[0], size / base[1]))

    if "natural" in contents:
        long_clip = make_clip(args.work, root, "natural", args.frames * 4)
        out = os.path.join(args.work, "natural-long-corvane.png")
        settle(long_clip, out)
        seconds, peak, _ = timed(encoders(corvane)["corvane"](long_clip, out))
        if decoded_digests(out, True) != decoded_digests(long_clip, False):
            sys.exit("Corvane's file for the long clip does not decode to its frames")
        report.write("\nCorvane, natural clip of %d frames: %.2f frames/s, %.0f MB peak (%d frames: %.0f MB)" %
                     (args.frames * 4, args.frames * 4 / seconds, peak, args.frames,
                      statistics.median(r[2] for r in results[("natural", "corvane")])))
    if args.codec_filter != "none" and {"natural", "screen", "testsrc2"} <= set(contents):
        report.write()
        codec_benchmark(args.work, clips, args.frames, args.codec_filter, report)
    report.close()


if __name__ == "__main__":
    main()
