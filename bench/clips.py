#!/usr/bin/python3
"""Corvane against ffmpeg's default APNG, end to end, on five clips of the
kinds users export, which the encoder was never tuned on:

  photo-480x270     a wallpaper photograph ("By the Water", Debian's
                    plasma-workspace-wallpapers) panned and zoomed with
                    ffmpeg's zoompan, 36 frames
  screen-640x360    a drawn screen recording: an editor window whose text
                    scrolls, a sidebar, a title bar, a moving pointer, 300
                    frames
  photo-1080p       the photograph at 1920x1080, 36 frames
  h264-1080p        the same frames as H.264 (libx264, CRF 18, 4:2:0), whose
                    decoding stays serial
  sticker-320x320   Tux Paint's drawings of Tux (tuxpaint-data), real alpha,
                    bouncing under a caption, 48 frames

The clips are made at run time from the packages, unpacked with `dpkg -x`
into the work folder, never installed; all but the H.264 one are stored
losslessly as uncompressed video in NUT, so that decoding costs next to
nothing. Round after round, each clip is exported with `corvane export`
(this build) and with `ffmpeg -f apng` (its defaults), one after the other;
every run's wall time and processor time (user + system) are taken, the
frames/s, bytes and processor time reported as medians over the rounds
with their spread, against the speed goals of pngenc/DESIGN.md. Corvane's
file is checked to decode (ffmpeg, passthrough) to the clip's frames.

The results file (bench/results/DATE-MACHINE.md) holds the machine, the
commit, the load over the run and the spread; a run whose load average rose
above the goals' `quiet-load` or whose rounds spread more than their
`most-spread` is marked as such and decides nothing.

Run from anywhere, as root on Debian 12, after building the tree
(cmake --preset linux && cmake --build --preset linux):

    bench/clips.py [--rounds 3] [--scale 1] [--clips NAME,...]
                   [--work /tmp/corvane-clips]
"""
import argparse
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
from measure import LoadWatch, Setting, decode, interleave  # noqa: E402
from results import Results  # noqa: E402

ROOT = corpus.ROOT
PACKAGES = ["plasma-workspace-wallpapers", "fonts-dejavu-core", "tuxpaint-data", "fonts-liberation2"]
PHOTO = corpus.PLASMA + "/BytheWater/contents/images/2560x1600.jpg"
GOALS = corpus.encoder_goals()
# name: (kind, (width, height), frames, the speed goal's name)
CLIPS = {
    "photo-480x270": ("photo", (480, 270), 36, "small-speedup"),
    "screen-640x360": ("screen", (640, 360), 300, "small-speedup"),
    "photo-1080p": ("photo", (1920, 1080), 36, "photo-speedup"),
    "h264-1080p": ("h264", (1920, 1080), 36, "video-speedup"),
    "sticker-320x320": ("sticker", (320, 320), 48, "small-speedup"),
}


def make(work, root, name, frames):
    """The clip `name` of `frames` frames, made once in `work`; returns its
    path and whether it has alpha."""
    kind, size, _, _ = CLIPS[name]
    path = os.path.join(work, "%s-%d.%s" % (name, frames, "mkv" if kind == "h264" else "nut"))
    if os.path.exists(path):
        return path, kind == "sticker"
    part = path + ".part"
    ffmpeg = ["ffmpeg", "-v", "error", "-y"]
    lossless = ["-frames:v", str(frames), "-c:v", "rawvideo", "-f", "nut", part]
    photo = ["-loop", "1", "-framerate", str(corpus.RATE), "-i", os.path.join(root, PHOTO),
             "-vf", corpus.zoompan(frames, size)]
    if kind == "photo":
        corpus.run(ffmpeg + photo + ["-pix_fmt", "bgr24"] + lossless)
    elif kind == "h264":
        corpus.run(ffmpeg + photo + ["-frames:v", str(frames), "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p",
                                     "-f", "matroska", part])
    elif kind == "screen":
        text = os.path.join(work, "screen.txt")
        corpus.write_screen_text(text)
        pointer = max(8, size[0] // 80)
        corpus.run(ffmpeg + ["-f", "lavfi", "-i", "color=c=0xECEFF4:s=%dx%d:r=%d" % (size + (corpus.RATE,)),
                             "-f", "lavfi", "-i", "color=c=0x2E3440:s=%dx%d:r=%d" % (pointer, pointer, corpus.RATE),
                             "-filter_complex", corpus.screen_filter(text, size, os.path.join(root, corpus.MONO)),
                             "-pix_fmt", "bgr24"] + lossless)
    else:
        drawn = corpus.tux_frames(size, frames, os.path.join(root, corpus.TUX), os.path.join(root, corpus.LIBERATION))
        with subprocess.Popen(ffmpeg + ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", "%dx%d" % size, "-framerate",
                                        str(corpus.RATE), "-i", "-", "-pix_fmt", "bgra"] + lossless,
                              stdin=subprocess.PIPE) as p:
            for frame in drawn:
                p.stdin.write(frame)
            p.stdin.close()
            if p.wait() != 0:
                sys.exit("ffmpeg failed on the sticker clip")
    os.rename(part, path)
    return path, kind == "sticker"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3, help="rounds of both exporters (default 3)")
    parser.add_argument("--scale", type=float, default=1.0, help="frames per clip, times (default 1)")
    parser.add_argument("--clips", default=",".join(CLIPS), help="clips to run (default all five)")
    parser.add_argument("--work", default="/tmp/corvane-clips", help="clips and outputs (default /tmp/corvane-clips)")
    args = parser.parse_args()
    corvane = os.path.join(ROOT, "build/linux/corvane")
    if not os.path.exists(corvane):
        sys.exit("build the tree first: cmake --preset linux && cmake --build --preset linux")
    corpus.install_tools(["time"])
    os.makedirs(args.work, exist_ok=True)
    root = corpus.install(args.work, PACKAGES)
    report = Results("Corvane against ffmpeg's default APNG, five clips (bench/clips.py)")
    watch = LoadWatch()
    rows = []
    for name in args.clips.split(","):
        kind, size, frames, goal = CLIPS[name]
        frames = max(2, int(frames * args.scale))
        path, alpha = make(args.work, root, name, frames)
        out = os.path.join(args.work, "out.png")
        ours = [corvane, "-q", "export", path, "-o", out, "-y"] + (["--alpha"] if alpha else [])
        settings = [Setting("corvane", ours),
                    Setting("ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", path, "-f", "apng", "-plays", "0", out])]
        source = decode(path, False)
        if len(source) != frames * size[0] * size[1] * 4:
            sys.exit("%s: the clip decodes to %d bytes" % (name, len(source)))
        checks = []

        def check(setting):
            if setting.name != "corvane":
                return
            ours = decode(out, True)
            # H.264 is turned into RGB by each program its own way: its frames are counted.
            checks.append(len(ours) == len(source) if kind == "h264"
                          else hashlib.sha256(ours).digest() == hashlib.sha256(source).digest())

        interleave(settings, args.rounds, frames, path, out, watch, 0, check)
        rows.append((name, size, frames, goal, settings, checks[0]))

    noise = max(s.spread(i) for row in rows for s in row[4] for i in (0, 2))
    loaded = watch.highest() >= GOALS["quiet-load"]
    noisy = noise > GOALS["most-spread"] or args.rounds < 3
    report.write("- %s" % watch.describe())
    report.write("- largest spread of frames/s or processor time over the rounds: %.1f %%" % (100 * noise))
    if loaded or noisy:
        report.write("- %s%s: these figures decide nothing" % (
            "UNDER LOAD (load average above %.1f)" % GOALS["quiet-load"] if loaded else "",
            ("; " if loaded else "") + "NOISY (spread above %.0f %% or fewer than three rounds)" % (
                100 * GOALS["most-spread"]) if noisy else ""))
    report.write("\nMedians of %d rounds, each exporter in turn in every round; spread: (largest - smallest) / median. "
                 "Processor time is user + system, per frame.\n" % args.rounds)
    report.write("| clip | frames | exporter | frames/s | spread | processor ms per frame | spread | MB | "
                 "decodes to the frames | frames/s vs ffmpeg (goal) |")
    report.write("|---|---|---|---|---|---|---|---|---|---|")
    for name, size, frames, goal, (ours, ffmpeg), exact in rows:
        speedup = ours.median(0) / ffmpeg.median(0)
        verdict = "%.1f (%s >= %g%s)" % (speedup, goal, GOALS[goal],
                                          "" if loaded or noisy else ": met" if speedup >= GOALS[goal] else ": MISSED")
        for s in (ours, ffmpeg):
            report.write("| %s | %d | %s | %.1f | %.1f %% | %.1f | %.1f %% | %.3f | %s | %s |" % (
                name, frames, s.name, s.median(0), 100 * s.spread(0), s.median(2), 100 * s.spread(2), s.size / 1e6,
                ("yes" if exact else "NO") if s is ours else "", verdict if s is ours else ""))
    report.close()


if __name__ == "__main__":
    main()
