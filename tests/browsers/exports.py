"""The table of exports the browser stage decodes, and how each is made: by
the `corvane` command from clips ffmpeg makes at test time, two of them
stopped by SIGINT after two frames (into a file and into a named pipe), one
by the Windows module under wine (left by the Windows stage), and two
damaged copies that a browser must not show as their original."""
import http.server
import os
import re
import signal
import subprocess
import threading
import time
from fractions import Fraction

import damage

# Every input, made by ffmpeg into the work folder on first use in a run.
INPUTS = {
    # 9 s at 10 frames/s: the loop and rate cases take parts of it.
    "clip.mkv": ["-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10", "-frames:v", "90", "-c:v", "ffv1"],
    # Every alpha from 0 to 255 in each frame, colour under alpha 0 too.
    "alpha.mov": ["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10,format=rgba,"
                  "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X+64*Y+7*N,256)'", "-frames:v", "3", "-c:v", "qtrle"],
    "one.mkv": ["-f", "lavfi", "-i", "color=size=1x1:rate=10,format=rgb24,geq=r='N*80':g='255-N*60':b='N*30+7'",
                "-frames:v", "3", "-c:v", "ffv1"],
    "odd.mkv": ["-f", "lavfi", "-i", "testsrc2=size=33x25:rate=10", "-frames:v", "3", "-pix_fmt", "yuv420p",
                "-c:v", "ffv1"],
    "hd.mkv": ["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", "3", "-pix_fmt", "yuv420p",
               "-c:v", "ffv1"],
    # Ten frames, of which a stopped export writes two.
    "gated.y4m": ["-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10", "-frames:v", "10", "-pix_fmt", "yuv420p"],
}

PIPE_NOTE = ("a pipe cannot go back, so its acTL still announces the 10 frames: Firefox's decoder reports 10 and "
             "fails on frame 2, past the frames written")


class Case:
    """One row: the export `make(maker, name)` writes (it returns the file's path),
    what it must play: `frames` frames, `loop` plays (0: forever), each for
    `delay` seconds. `reported` gives, per browser, a frame count its decoder
    reports instead of `frames`, with the reason in `notes`. A row with
    `original` is a damaged copy of that row's export, checked against the
    original's decode: every browser must disagree."""

    def __init__(self, name, what, frames, loop, delay, make, reported=None, notes=None, original=None):
        self.name, self.what, self.frames, self.loop, self.delay = name, what, frames, loop, delay
        self.make, self.reported, self.notes, self.original = make, reported or {}, notes or {}, original


def table(windows_export):
    """The cases, in the order the browsers decode them; `windows_export` is
    the file the Windows stage left."""
    film, tenth = Fraction(1001, 30000), Fraction(1, 10)
    return [
        Case("demo", "the built-in clip, 480x270", 90, 0, film, demo()),
        Case("demo-opacity", "the built-in clip with --opacity", 90, 0, film, demo("--opacity")),
        Case("alpha", "a qtrle input with every alpha 0 to 255", 3, 0, tenth, export("alpha.mov")),
        Case("loop-0", "--loop 0", 3, 0, tenth, export("clip.mkv", "--duration", "0.3", "--loop", "0")),
        Case("loop-1", "--loop 1", 3, 1, tenth, export("clip.mkv", "--duration", "0.3", "--loop", "1")),
        Case("loop-3", "--loop 3", 3, 3, tenth, export("clip.mkv", "--duration", "0.3", "--loop", "3")),
        Case("rate-30000-1001", "--fps 30000/1001", 15, 0, film,
             export("clip.mkv", "--duration", "0.5", "--fps", "30000/1001")),
        Case("rate-1-3", "--fps 1/3", 3, 0, Fraction(3), export("clip.mkv", "--fps", "1/3")),
        Case("rate-100", "--fps 100", 30, 0, Fraction(1, 100), export("clip.mkv", "--duration", "0.3", "--fps", "100")),
        Case("1x1", "a 1x1 input", 3, 0, tenth, export("one.mkv")),
        Case("odd-width", "a 33x25 4:2:0 input", 3, 0, tenth, export("odd.mkv")),
        Case("1920x1080", "a 1920x1080 4:2:0 input", 3, 0, Fraction(1, 25), export("hd.mkv")),
        Case("stopped", "stopped after 2 of 10 frames, into a file: the count corrected", 2, 0, tenth,
             stopped(into_pipe=False)),
        Case("stopped-pipe", "stopped after 2 of 10 frames, into a named pipe: the count as announced", 2, 0, tenth,
             stopped(into_pipe=True), reported={"firefox": 10}, notes={"firefox": PIPE_NOTE}),
        Case("windows", "made by corvane.auo under wine (GDI+), with opacity", 3, 2, film,
             lambda maker, name: windows_file(windows_export)),
        Case("damaged-pixel", "loop-3 with a byte of frame 1's pixels changed, CRCs right", 3, 3, tenth,
             damaged("loop-3", damage.change_pixel_byte), original="loop-3"),
        Case("damaged-sequence", "loop-3 with frame 1's fcTL sequence number one up, CRCs right", 3, 3, tenth,
             damaged("loop-3", damage.shift_control_sequence), original="loop-3"),
    ]


class Maker:
    """Makes the exports in `folder` with the `corvane` command, its settings
    in a folder of their own; `made` maps the names of rows made to paths."""

    def __init__(self, corvane, folder):
        self.corvane, self.folder, self.made, self.inputs = corvane, folder, {}, set()
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def input(self, name):
        """The input `name` of INPUTS, made on first use."""
        path = self.path(name)
        if name not in self.inputs:
            subprocess.run(["ffmpeg", "-v", "error", "-y", *INPUTS[name], path], check=True)
            self.inputs.add(name)
        return path

    def run(self, args, output):
        """Runs corvane with `args` and `-o output`; raises with its message unless it succeeds."""
        done = subprocess.run([self.corvane, *args, "-o", output, "-y", "-q"], env=self.env, capture_output=True,
                              text=True)
        if done.returncode != 0:
            raise RuntimeError("corvane %s: status %d: %s" % (" ".join(args), done.returncode, done.stderr.strip()))
        return output


def demo(*options):
    return lambda maker, name: maker.run(["demo", *options], maker.path(name + ".png"))


def export(source, *options):
    return lambda maker, name: maker.run(["export", maker.input(source), *options], maker.path(name + ".png"))


def windows_file(path):
    if not os.path.exists(path):
        raise RuntimeError("%s is missing: the Windows stage (scripts/test_win32.sh) leaves it" % path)
    return path


def damaged(original, edit):
    """A copy of row `original`'s export (made before it) with `edit(png, 1)` applied."""
    def make(maker, name):
        with open(maker.made[original], "rb") as f:
            data = edit(f.read(), 1)
        path = maker.path(name + ".png")
        with open(path, "wb") as f:
            f.write(data)
        return path
    return make


class GatedInput(http.server.ThreadingHTTPServer):
    """Serves a y4m clip on 127.0.0.1. The first request (the host opens the
    input it decodes before the one it counts frames in) gets the frames
    before frame `gate` and the rest only once `release` is called; any other
    gets it all. An export of it cannot pass frame `gate` until then."""

    def __init__(self, data, gate):
        self.data, self.requests, self.lock = data, 0, threading.Lock()
        self.cut = [m.start() for m in re.finditer(b"FRAME\n", data)][gate]
        self.released = threading.Event()
        super().__init__(("127.0.0.1", 0), GatedRequest)
        self.daemon_threads = True
        self.url = "http://127.0.0.1:%d/gated.y4m" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def release(self):
        self.released.set()


class GatedRequest(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        clip = self.server
        with clip.lock:
            clip.requests += 1
            gated = clip.requests == 1
        self.send_response(200)
        self.send_header("Content-Length", str(len(clip.data)))
        self.end_headers()
        try:
            if gated:
                self.wfile.write(clip.data[:clip.cut])
                self.wfile.flush()
                clip.released.wait(120)
                self.wfile.write(clip.data[clip.cut:])
            else:
                self.wfile.write(clip.data)
        except OSError:  # the host has gone
            pass

    def log_message(self, *args):
        pass


def waiting(pid):
    """Whether every thread of the process sleeps and none used processor time
    over the last half second: the export waits for input it cannot have."""
    def sample():
        total, busy = 0, False
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:  # it has ended
            return None, True
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:  # a thread that ended
                continue
            busy |= fields[0] != "S"
            total += int(fields[11]) + int(fields[12])
        return total, busy
    first, busy = sample()
    for _ in range(10):
        time.sleep(0.05)
        now, still_busy = sample()
        if busy or still_busy or now != first:
            return False
    return True


def signal_taken(pid):
    """Whether no signal waits to be delivered to the process any more."""
    try:
        with open("/proc/%d/status" % pid) as f:
            pending = [line.split()[1] for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    except OSError:  # it has ended
        return True
    return all(int(mask, 16) == 0 for mask in pending)


def copy_pipe(pipe, path):
    """Reads the named pipe `pipe` to its end into the file `path`."""
    with open(pipe, "rb") as source, open(path, "wb") as out:
        out.write(source.read())


def stopped(into_pipe):
    """An export of the 10 frames of gated.y4m that SIGINT stops once the host
    waits for frame 2, which is held back: the module has written frames 0
    and 1, and takes the stop before frame 2. Into a named pipe, read to its
    end by a thread, the file is what the reader got."""
    def make(maker, name):
        with open(maker.input("gated.y4m"), "rb") as f:
            clip = GatedInput(f.read(), 2)
        path = maker.path(name + ".png")
        output, reader = path, None
        if into_pipe:
            output = maker.path(name + ".fifo")
            if os.path.exists(output):
                os.remove(output)
            os.mkfifo(output)
            reader = threading.Thread(target=copy_pipe, args=(output, path), daemon=True)
            reader.start()
        try:
            host = subprocess.Popen([maker.corvane, "export", clip.url, "-o", output, "-y", "-q"], env=maker.env,
                                    stderr=subprocess.PIPE)
            deadline = time.time() + 60
            while host.poll() is None and not waiting(host.pid) and time.time() < deadline:
                pass
            host.send_signal(signal.SIGINT)
            while host.poll() is None and not signal_taken(host.pid) and time.time() < deadline:
                time.sleep(0.002)
            clip.release()
            _, err = host.communicate(timeout=60)
            if host.returncode != 128 + signal.SIGINT:
                raise RuntimeError("the stopped export ended with status %d: %s" % (host.returncode, err.decode()))
        finally:
            clip.release()
            if reader:
                try:  # should the host never have opened the pipe, this lets the reader go
                    os.close(os.open(output, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass
                reader.join(60)
            clip.shutdown()
            clip.server_close()
        return path
    return make
