"""The browser stage: every export of the table in exports.py decoded frame by
frame in Chromium and Firefox through WebCodecs' ImageDecoder (one start of
each browser for the whole table), each frame compared, every pixel, with
Pillow's decode of the same file, with the frame count, the play count
(repetitionCount) and every frame's duration the export asked for. The
damaged rows must make every browser disagree.

Usage: browsers_test.py CORVANE WINDOWS_EXPORT FOLDER
(FOLDER: the work folder in the build tree; WINDOWS_EXPORT: the file the
Windows stage leaves, build/win32/tests/win32/exports/opacity.png)"""
import os
import signal
import subprocess
import sys
import time

import numpy as np
from PIL import Image

import browser_run
import exports

# Firefox hands back premultiplied pixels whatever premultiplyAlpha asks.
PREMULTIPLIED = {"chromium": False, "firefox": True}
PREMULTIPLIED_NOTE = ("Firefox hands back premultiplied pixels: compared with Pillow's premultiplied as "
                      "ceil(c * a / 255); the colour under alpha 0, and colour differences that premultiplying "
                      "rounds away (at alpha a, c and c' with equal ceil(c * a / 255)), are checked in Chromium only")
# Firefox plays a delay of 10 ms or less as 100 ms, and its decoder says so.
SHORT_DELAY_NOTE = "Firefox plays a delay of 10 ms or less as 100 ms, and reports that"


def pillow_frames(path):
    """Every frame Pillow decodes of the APNG at `path`, as RGBA arrays; it
    stops at the first frame that fails (past the end of a stopped pipe's file)."""
    frames = []
    with Image.open(path) as image:
        for index in range(image.n_frames):
            try:
                image.seek(index)
            except (EOFError, OSError, SyntaxError):  # Pillow raises these for what it cannot decode
                break
            frames.append(np.asarray(image.convert("RGBA")))
    return frames


def premultiplied(frame):
    """`frame` (RGBA) with its colour premultiplied by its alpha as Firefox does, rounding up."""
    out = frame.astype(np.uint32)
    out[..., :3] = (out[..., :3] * out[..., 3:] + 254) // 255
    return out.astype(np.uint8)


def browser_pixels(body, info):
    """The RGBA array of a frame the page posted: its bytes as copyTo laid them out."""
    width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
    order = {"BGRA": [2, 1, 0, 3], "BGRX": [2, 1, 0, 3], "RGBA": [0, 1, 2, 3], "RGBX": [0, 1, 2, 3]}
    if info["format"] not in order:
        raise ValueError("hands back %s pixels" % info["format"])
    if len(body) < height * stride or stride < width * 4:
        raise ValueError("hands back %d bytes for %dx%d at a stride of %d" % (len(body), width, height, stride))
    rows = np.frombuffer(body, np.uint8)[:height * stride].reshape(height, stride)
    pixels = rows[:, :width * 4].reshape(height, width, 4)[..., order[info["format"]]].copy()
    if info["format"].endswith("X"):
        pixels[..., 3] = 255
    return pixels


def expected_ms(browser, case):
    """The whole milliseconds, rounded down, the browser must report for each frame."""
    ms = int(case.delay * 1000)
    return 100 if browser == "firefox" and ms <= 10 else ms


def compare(browser, case, decoded, reference):
    """What the browser's decode of `case` gets wrong against `reference`
    (Pillow's frames) and the case's counts and delay: a list of sentences."""
    summary = decoded.summary
    if summary is None:
        return ["the page posted nothing for it"]
    problems = []
    reported = case.reported.get(browser, case.frames)
    if summary["frameCount"] != reported:
        problems.append("reports %s, not %d" % (count(summary["frameCount"], "frame"), reported))
    plays = "Infinity" if case.loop == 0 else str(case.loop - 1)
    if summary["repetitionCount"] != plays:
        problems.append("repetitionCount %s, not %s" % (summary["repetitionCount"], plays))
    frames = sorted(decoded.frames, key=lambda frame: int(frame[1]["index"]))
    error = summary["error"]
    if len(frames) != case.frames:
        problems.append("decodes %s, not %d%s" % (count(len(frames), "frame"), case.frames, ": " + error if error else ""))
    elif reported > case.frames and not error:
        problems.append("decodes the announced frames past those written without an error")
    elif reported == case.frames and error:
        problems.append("fails: " + error)
    if len(reference) != case.frames:
        problems.append("Pillow decodes %s, not %d" % (count(len(reference), "frame"), case.frames))
    ms = expected_ms(browser, case)
    durations, differing = [], []
    for (body, info), want in zip(frames, reference):
        index = int(info["index"])
        if info["duration"] != str(ms * 1000):
            durations.append("frame %d lasts %s us, not %d" % (index, info["duration"], ms * 1000))
        try:
            got = browser_pixels(body, info)
        except ValueError as e:
            differing.append("frame %d: %s" % (index, e))
            continue
        if got.shape != want.shape:
            differing.append("frame %d is %dx%d, not %dx%d" % (index, got.shape[1], got.shape[0], want.shape[1],
                                                              want.shape[0]))
            continue
        if PREMULTIPLIED[browser]:
            want = premultiplied(want)
        wrong = np.argwhere(np.any(got != want, axis=2))
        if len(wrong):
            y, x = wrong[0]
            differing.append("frame %d differs in %s, the first at (%d, %d): RGBA %s, Pillow's %s" %
                             (index, count(len(wrong), "pixel"), x, y, got[y, x].tolist(), want[y, x].tolist()))
    for kind in (durations, differing):
        if kind:
            problems.append(kind[0] + ("" if len(kind) == 1 else " (and %s more)" % count(len(kind) - 1, "frame")))
    return problems


def count(n, thing):
    """"1 frame", "3 frames"."""
    return "%s %s%s" % (n, thing, "" if n == 1 else "s")


def plays_text(case):
    return "plays forever" if case.loop == 0 else "plays " + count(case.loop, "time")


def main():
    corvane, windows_export, folder = (os.path.abspath(arg) for arg in sys.argv[1:4])
    # The stopped exports are stopped with SIGINT, which a shell without job
    # control leaves ignored in the jobs it starts in the background, and an
    # ignored signal stays ignored across exec: the exports get the default.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    os.makedirs(folder, exist_ok=True)
    start = time.time()
    maker = exports.Maker(corvane, folder)
    cases, references, passed, failed = [], {}, 0, 0
    for case in exports.table(windows_export):
        try:
            maker.made[case.name] = case.make(maker, case.name)
            original = case.original or case.name
            references[case.name] = references.get(original) or pillow_frames(maker.made[original])
            cases.append(case)
        except (RuntimeError, ValueError, OSError, KeyError, subprocess.CalledProcessError) as e:
            print("FAIL %-17s cannot be made: %s" % (case.name, e))
            failed += 1
    print("%d exports made and decoded by Pillow in %.1f s" % (len(cases), time.time() - start))
    server = browser_run.PageServer({case.name: maker.made[case.name] for case in cases})
    try:
        for browser in ("chromium", "firefox"):
            start = time.time()
            version = browser_run.version(browser)
            try:
                decoded = browser_run.run(browser, server, os.path.join(folder, browser + "-profile"),
                                          os.path.join(folder, browser + ".log"))
            except RuntimeError as e:
                print("FAIL %s (%s): %s" % (browser, version, e))
                failed += len(cases)
                continue
            print("\n%s (%s): %d files in %.1f s, one start" % (browser, version, len(cases), time.time() - start))
            if PREMULTIPLIED[browser]:
                print("  note: " + PREMULTIPLIED_NOTE)
            for case in cases:
                problems = compare(browser, case, decoded[case.name], references[case.name])
                if case.original:
                    ok = bool(problems)
                    said = ("disagrees, as it must: " + "; ".join(problems) if ok else
                            "shows the damaged copy as its original: the stage cannot see this damage")
                else:
                    ok = not problems
                    said = ("%d frames, every pixel, %s, %d ms each" %
                            (case.frames, plays_text(case), expected_ms(browser, case)) if ok else "; ".join(problems))
                print("%s %-17s %s" % ("ok  " if ok else "FAIL", case.name, said))
                print("     %-17s (%s)" % ("", case.what))
                if browser in case.notes:
                    print("     %-17s note: %s" % ("", case.notes[browser]))
                if expected_ms(browser, case) != int(case.delay * 1000):
                    print("     %-17s note: %s" % ("", SHORT_DELAY_NOTE))
                passed, failed = passed + ok, failed + (not ok)
            del decoded
    finally:
        server.close()
    print("\nbrowsers: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
