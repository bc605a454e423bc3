"""What an export leaves at the output path, for every kind of output the user
may name (a new file, an existing one, a link, a named pipe, a device, the
input itself, a folder, a read-only file system) and every way an export
ends (success, a failing input, a stop before the first frame, a stop mid-way,
SIGTERM): the kind of what is there afterwards, its content (an APNG of the
frames written, read back by ffmpeg and Pillow, or the old content, or
nothing), and that nothing else is left in the folder. Also `-o -`, standard
output, piped into Pillow and ffmpeg. Every path is made in a temporary folder.

Usage: output_kinds_test.py CORVANE"""
import http.server
import os
import pty
import re
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from host_test_support import HOST, HostTest, chunk_types, ffmpeg, ffmpeg_md5s, pillow_md5s, read

OLD = b"the user's own file"
WIDTH, HEIGHT = 160, 120


def written_bytes(pid):
    """Bytes the process has written so far, whatever it writes into."""
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                if line.startswith("wchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def has_open_under(pid, folder):
    """Whether the process holds a file in `folder` open."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith(folder + "/"):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


class PipeReader:
    """Reads everything written into a named pipe, on a thread."""

    def __init__(self, path):
        self.path, self.data = path, b""
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        with open(self.path, "rb") as f:
            self.data = f.read()

    def finish(self):
        try:  # should the host never have opened the pipe, this releases the reader
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.thread.join(60)
        return self.data


class GatedClip(http.server.ThreadingHTTPServer):
    """Serves a y4m clip over HTTP. The first request after `arm` (the host
    opens the input it decodes before the one it counts frames in) gets the
    frames before frame GATE at once and the rest only after `release`; any
    other request gets it all. An export from frame GATE then waits for its
    first frame until the test lets it come, which makes a stop before the
    first frame certain, however fast the machine."""
    GATE = 40

    def __init__(self, data):
        self.data = data
        self.cut = [m.start() for m in re.finditer(b"FRAME\n", data)][self.GATE]
        self.gate, self.requests, self.lock = threading.Event(), 0, threading.Lock()
        super().__init__(("127.0.0.1", 0), GatedRequest)
        self.daemon_threads = True
        self.url = "http://127.0.0.1:%d/clip.y4m" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def arm(self):
        with self.lock:
            self.gate.clear()
            self.requests = 0

    def release(self):
        self.gate.set()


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
                clip.gate.wait(120)
                self.wfile.write(clip.data[clip.cut:])
            else:
                self.wfile.write(clip.data)
        except OSError:  # the host has gone
            pass

    def log_message(self, *args):
        pass


def signal_taken(pid):
    """Whether no signal waits to be delivered to the process any more."""
    with open("/proc/%d/status" % pid) as f:
        pending = [line.split()[1] for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    return all(int(mask, 16) == 0 for mask in pending)


class OutputKinds(HostTest):
    @classmethod
    def setUpClass(cls):
        cls.inputs_tmp = tempfile.TemporaryDirectory()
        folder = cls.inputs_tmp.name
        cls.inputs = {}
        # Success: a short lossless clip.
        cls.inputs["success"] = os.path.join(folder, "short.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-frames:v", "12",
               "-c:v", "ffv1", cls.inputs["success"])
        # A failing input: the picture changes size at frame 10, which the host refuses.
        parts = []
        for k, size in enumerate(("%dx%d" % (WIDTH, HEIGHT), "32x24")):
            parts.append(os.path.join(folder, "part%d.h264" % k))
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v", "10", "-c:v", "libx264",
                   "-bf", "0", parts[-1])
        cls.inputs["failure"] = os.path.join(folder, "fails.h264")
        with open(cls.inputs["failure"], "wb") as f:
            f.write(read(parts[0]) + read(parts[1]))
        # Stops, before the first frame and mid-way: a clip whose frame GATE comes when the test says.
        cls.gated_clip = os.path.join(folder, "gated.y4m")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-frames:v",
               str(GatedClip.GATE + 10), "-pix_fmt", "yuv420p", cls.gated_clip)
        cls.gated = GatedClip(read(cls.gated_clip))
        cls.inputs["stop first"] = cls.inputs["stop"] = cls.inputs["SIGTERM"] = cls.gated.url
        cls.source_md5s = {"success": ffmpeg_md5s(cls.inputs["success"])}

    @classmethod
    def tearDownClass(cls):
        cls.gated.shutdown()
        cls.gated.server_close()
        cls.inputs_tmp.cleanup()

    def setUp(self):
        super().setUp()
        self.out = os.path.join(self.dir, "out")  # the folder the outputs go to
        os.mkdir(self.out)

    # Ways an export ends. Each returns (status, stderr) once the host is done.
    def run_host(self, source, output, extra, outcome):
        stopped = outcome in ("stop first", "stop", "SIGTERM")
        if stopped:
            self.gated.arm()
        if outcome == "stop first":
            extra = extra + ["--range", "%d-" % GatedClip.GATE]
        p = subprocess.Popen([HOST, "export", source, "-o", output, *extra], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=self.env)
        deadline = time.time() + 60
        if stopped:
            # The export cannot pass frame GATE, held back: the signal comes
            # before its first frame, or once the module has written some.
            def ready():
                if outcome == "stop first":
                    return has_open_under(p.pid, self.out)
                return written_bytes(p.pid) >= 8192
            while p.poll() is None and not ready() and time.time() < deadline:
                time.sleep(0.002)
            p.send_signal(signal.SIGINT if outcome == "stop" else signal.SIGTERM)
            while p.poll() is None and not signal_taken(p.pid) and time.time() < deadline:
                time.sleep(0.002)
            self.gated.release()
        _, err = p.communicate(timeout=120)
        return p.returncode, err.decode()

    # The checks of what an export left.
    def assert_apng(self, data, outcome, label, pillow=True):
        """`data` is an APNG of the frames the outcome writes: all of them, or
        a run of the source's first frames after a stop."""
        path = os.path.join(self.dir, "check.png")
        with open(path, "wb") as f:
            f.write(data)
        by_ffmpeg = ffmpeg_md5s(path, input_format="apng")
        if outcome == "success":
            self.assertEqual(by_ffmpeg, self.source_md5s["success"], label)
        else:
            self.assertGreater(len(by_ffmpeg), 0, label)
            self.assertLessEqual(len(by_ffmpeg), GatedClip.GATE, label)
            self.assertEqual(by_ffmpeg, ffmpeg_md5s(self.gated_clip, frames=len(by_ffmpeg)), label)
        if pillow:
            self.assertEqual(pillow_md5s(path), by_ffmpeg, label)
        self.assertEqual(chunk_types(data)[-1], "IEND", label)
        os.remove(path)

    def expected_status(self, outcome):
        return {"success": 0, "failure": 1, "stop first": 143, "stop": 130, "SIGTERM": 143}[outcome]

    def assert_only(self, names, label):
        self.assertEqual(sorted(os.listdir(self.out)), sorted(names), label)

    # The table. Each kind makes its path in self.out and checks it afterwards.
    def test_every_kind_of_output_by_every_way_an_export_ends(self):
        outcomes = ["success", "failure", "stop first", "stop", "SIGTERM"]
        kinds = ["new file", "existing file", "existing file -y", "link -y", "link to a missing file",
                 "named pipe -y", "null device -y"]
        for kind in kinds:
            for outcome in outcomes:
                label = "%s, %s" % (kind, outcome)
                with self.subTest(kind=kind, outcome=outcome):
                    for name in os.listdir(self.out):
                        os.remove(os.path.join(self.out, name))
                    self.one_cell(kind, outcome, label)

    def one_cell(self, kind, outcome, label):
        path = os.path.join(self.out, "out.png")
        extra = ["-y"] if kind.endswith("-y") else []
        reader = None
        if kind.startswith("existing file"):
            with open(path, "wb") as f:
                f.write(OLD)
        elif kind == "link -y":
            target = os.path.join(self.out, "target.png")
            with open(target, "wb") as f:
                f.write(OLD)
            os.symlink("target.png", path)
        elif kind == "link to a missing file":  # nothing is replaced: no -y needed
            os.symlink("target.png", path)
        elif kind == "named pipe -y":
            os.mkfifo(path)
            reader = PipeReader(path)
        elif kind == "null device -y":
            try:
                os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            except OSError:
                print("skipped %s: cannot make a device node here" % label)
                return
        status, err = self.run_host(self.inputs[outcome], path, extra, outcome)
        received = reader.finish() if reader else None

        if kind == "existing file":  # refused before anything, whatever would have come
            self.assertEqual(status, 1, (label, err))
            self.assertIn("already exists", err, label)
            self.assertEqual(read(path), OLD, label)
            self.assert_only(["out.png"], label)
            return
        self.assertEqual(status, self.expected_status(outcome), (label, err))
        self.assertNotIn("Sanitizer", err, label)
        keeps_frames = outcome in ("success", "stop", "SIGTERM")
        if kind in ("new file", "existing file -y", "link -y", "link to a missing file"):
            linked = kind.startswith("link")
            place = os.path.join(self.out, "target.png") if linked else path
            if linked:
                self.assertTrue(os.path.islink(path), label)
                self.assertEqual(os.readlink(path), "target.png", label)
            existed = kind in ("existing file -y", "link -y")
            if keeps_frames:
                self.assert_apng(read(place), outcome, label)
            elif existed:
                self.assertEqual(read(place), OLD, label)
            else:
                self.assertFalse(os.path.lexists(place), label)
            left = (["out.png"] if kind != "new file" or keeps_frames else []) + \
                (["target.png"] if linked and (existed or keeps_frames) else [])
            self.assert_only(left, label)
        elif kind == "named pipe -y":
            self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode), label)
            if keeps_frames:
                # A pipe cannot go back to correct the frame count after a
                # stop, so Pillow, which trusts the count, is not asked then.
                self.assert_apng(received, outcome, label, pillow=outcome == "success")
            elif outcome == "stop first":
                self.assertEqual(received, b"", label)
            else:
                self.assertEqual(received[:8], b"\x89PNG\r\n\x1a\n", label)  # what came before the failure
            self.assert_only(["out.png"], label)
        elif kind == "null device -y":
            st = os.lstat(path)
            self.assertTrue(stat.S_ISCHR(st.st_mode), label)
            self.assertEqual(st.st_rdev, os.makedev(1, 3), label)
            self.assert_only(["out.png"], label)

    def test_refused_outputs_leave_everything_as_it_was(self):
        source = os.path.join(self.out, "in.gif")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-frames:v", "5", source)
        original = read(source)
        os.symlink("in.gif", os.path.join(self.out, "link.gif"))
        os.link(source, os.path.join(self.out, "other-name.gif"))
        os.mkdir(os.path.join(self.out, "folder"))
        cases = [("in.gif", "is the input"), ("link.gif", "is the input"), ("other-name.gif", "is the input"),
                 ("folder", "is a folder")]
        for name, message in cases:
            r = subprocess.run([HOST, "export", source, "-o", os.path.join(self.out, name), "-y"],
                               capture_output=True, text=True, env=self.env)
            self.assertEqual(r.returncode, 1, name)
            self.assertIn(message, r.stderr, name)
            self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
            self.assertEqual(read(source), original, name)
            self.assertTrue(os.path.islink(os.path.join(self.out, "link.gif")))
            self.assert_only(["in.gif", "link.gif", "other-name.gif", "folder"], name)
            self.assertEqual(os.listdir(os.path.join(self.out, "folder")), [], name)
        # An empty path names nothing: refused, nothing made in the current folder.
        r = subprocess.run([HOST, "export", source, "-o", ""], capture_output=True, text=True, env=self.env,
                           cwd=self.out)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
        self.assert_only(["in.gif", "link.gif", "other-name.gif", "folder"], "empty")

    def test_a_frame_of_the_input_sequence_is_refused(self):
        """Each frame of an image sequence is the input, under its own name or a link."""
        frames = os.path.join(self.out, "frames")
        os.mkdir(frames)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=16x16:rate=10", "-frames:v", "3", "-start_number", "7",
               os.path.join(frames, "f%03d.png"))
        os.symlink(os.path.join("frames", "f008.png"), os.path.join(self.out, "link.png"))
        before = {name: read(os.path.join(frames, name)) for name in os.listdir(frames)}
        for output in [os.path.join(frames, "f007.png"), os.path.join(frames, "f009.png"),
                       os.path.join(self.out, "link.png")]:
            r = subprocess.run([HOST, "export", os.path.join(frames, "f%03d.png"), "-o", output, "-y"],
                               capture_output=True, text=True, env=self.env)
            self.assertEqual(r.returncode, 1, output)
            self.assertIn("is the input", r.stderr, output)
            self.assertEqual({name: read(os.path.join(frames, name)) for name in os.listdir(frames)}, before)
        # A name the pattern would match, but no file yet: written as any new file.
        r = subprocess.run([HOST, "export", os.path.join(frames, "f%03d.png"), "-o", os.path.join(frames, "f010.png")],
                           capture_output=True, text=True, env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(ffmpeg_md5s(os.path.join(frames, "f010.png"), input_format="apng"),
                         [ffmpeg_md5s(os.path.join(frames, "f%03d.png" % n))[0] for n in (7, 8, 9)])

    def test_what_the_written_file_is_made_as(self):
        """A new file under the umask; a replaced one keeps its owner and permissions."""
        cases = [  # (umask, the existing file's owner and mode or None, the owner and mode expected)
            (0o077, None, (0, 0o600)),
            (0o002, None, (0, 0o664)),
            (0o022, (1234, 0o640), (1234, 0o640)),
            (0o022, (1234, 0o4755), (1234, 0o4755)),  # set-id bits only with the owner they belong to
        ]
        path = os.path.join(self.out, "out.png")
        for mask, existing, (owner, mode) in cases:
            for name in os.listdir(self.out):
                os.remove(os.path.join(self.out, name))
            with self.subTest(umask=mask, existing=existing):
                self.made_as(path, mask, existing, owner, mode)

    def made_as(self, path, mask, existing, owner, mode):
        label = "umask %o, existing %s" % (mask, existing)
        if existing:
            with open(path, "wb") as f:
                f.write(OLD)
            os.chown(path, existing[0], existing[0])
            os.chmod(path, existing[1])
        r = subprocess.run([HOST, "export", self.inputs["success"], "-o", path, "-y"], capture_output=True,
                           text=True, env=self.env, umask=mask)
        self.assertEqual(r.returncode, 0, (label, r.stderr))
        st = os.stat(path)
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (owner, owner, mode), label)
        self.assertEqual(ffmpeg_md5s(path, input_format="apng"), self.source_md5s["success"], label)
        self.assert_only(["out.png"], label)

    def test_a_file_made_at_the_output_during_the_export_is_kept(self):
        # Without -y the output may not be replaced, also when it appears while the export runs.
        path = os.path.join(self.out, "out.png")
        self.gated.arm()  # the export cannot end before the file is made
        p = subprocess.Popen([HOST, "export", self.gated.url, "-o", path], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=self.env)
        deadline = time.time() + 60
        while p.poll() is None and not os.listdir(self.out) and time.time() < deadline:
            time.sleep(0.002)
        with open(path, "xb") as f:
            f.write(OLD)
        self.gated.release()
        _, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 1, err)
        self.assertIn(b"cannot write %s: File exists" % path.encode(), err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertEqual(read(path), OLD)
        self.assert_only(["out.png"], "made during the export")

    def test_long_names(self):
        cases = [  # (the output's name length, exit status)
            (200, 0), (243, 0), (244, 0), (255, 0),
            (256, 1),  # longer than any name may be: one line, nothing made
        ]
        for length, status in cases:
            name = "a" * (length - 4) + ".png"
            r = subprocess.run([HOST, "export", self.inputs["success"], "-o", os.path.join(self.out, name)],
                               capture_output=True, text=True, env=self.env)
            self.assertEqual(r.returncode, status, (length, r.stderr))
            if status == 0:
                self.assertEqual(r.stderr, "", length)
                self.assertEqual(ffmpeg_md5s(os.path.join(self.out, name), input_format="apng"),
                                 self.source_md5s["success"], length)
                self.assert_only([name], length)
                os.remove(os.path.join(self.out, name))
            else:
                self.assertIn("File name too long", r.stderr, length)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assert_only([], length)

    def test_read_only_file_system(self):
        with self.tmpfs("ro", "size=256k,ro", "cannot mount a read-only file system here") as disk:
            r = subprocess.run([HOST, "export", self.inputs["success"], "-o", os.path.join(disk, "out.png")],
                               capture_output=True, text=True, env=self.env)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("Read-only file system", r.stderr)
            self.assertEqual(os.listdir(disk), [])

    def test_a_named_pipe_without_a_reader_is_waited_for_with_a_word(self):
        path = os.path.join(self.out, "pipe")
        os.mkfifo(path)
        process = subprocess.Popen([HOST, "demo", "-o", path, "-y"], stderr=subprocess.PIPE, text=True, env=self.env)
        try:
            # Said before the wait, while nobody reads yet.
            self.assertIn("waiting for a program to read the named pipe " + path, process.stderr.readline())
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            process.kill()
            process.wait()
        self.assertEqual(chunk_types(data)[:2], ["IHDR", "acTL"])

    def test_standard_output(self):
        # Piped into Pillow (ffmpeg's APNG reader needs a file it can seek in);
        # messages stay on standard error.
        pillow = ("import hashlib, io, sys\nfrom PIL import Image\n"
                  "image = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
                  "for k in range(image.n_frames):\n"
                  "    image.seek(k)\n"
                  "    print(hashlib.md5(image.convert('RGBA').tobytes()).hexdigest())\n")
        host = subprocess.Popen([HOST, "export", self.inputs["success"], "-o", "-"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        r = subprocess.run([sys.executable, "-c", pillow], stdin=host.stdout, capture_output=True, text=True)
        host.stdout.close()
        self.assertEqual(host.wait(), 0)
        self.assertEqual(host.stderr.read(), b"")
        host.stderr.close()
        self.assertEqual(r.stdout.split(), self.source_md5s["success"], r.stderr)
        # Into a file through the shell's redirection: the same bytes as -o FILE.
        by_path = os.path.join(self.out, "by-path.png")
        r = subprocess.run([HOST, "export", self.inputs["success"], "-o", by_path], capture_output=True,
                           env=self.env)
        self.assertEqual(r.returncode, 0)
        with open(os.path.join(self.out, "redirected.png"), "wb") as f:
            r = subprocess.run([HOST, "export", self.inputs["success"], "-o", "-"], stdout=f,
                               stderr=subprocess.PIPE, env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")  # no "wrote" line, nothing else on standard error
        self.assertEqual(read(os.path.join(self.out, "redirected.png")), read(by_path))
        self.assertEqual(ffmpeg_md5s(by_path, input_format="apng"), self.source_md5s["success"])
        self.assert_only(["by-path.png", "redirected.png"], "standard output")

    def test_standard_output_refused_on_a_terminal_and_a_closed_pipe_fails(self):
        master, slave = pty.openpty()
        r = subprocess.run([HOST, "export", self.inputs["success"], "-o", "-"], stdout=slave,
                           stderr=subprocess.PIPE, text=True, env=self.env)
        os.close(slave)
        os.close(master)
        self.assertEqual(r.returncode, 1)
        self.assertIn("terminal", r.stderr)
        self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
        # The reader goes away after a few bytes, before the export can end: it fails with one line.
        self.gated.arm()
        host = subprocess.Popen([HOST, "export", self.gated.url, "-o", "-"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        self.assertEqual(host.stdout.read(100)[:8], b"\x89PNG\r\n\x1a\n")
        host.stdout.close()
        self.gated.release()
        _, err = host.communicate(timeout=120)
        self.assertEqual(host.returncode, 1, err)
        self.assertIn(b"cannot write standard output", err)

    def test_standard_output_closed(self):
        # Nothing may stand in for a closed standard output: a file the host opens would take its number.
        for source in (self.inputs["success"], "-"):
            with open(self.inputs["success"], "rb") as stdin:
                r = subprocess.run([HOST, "export", source, "-o", "-"], stdin=stdin, stderr=subprocess.PIPE,
                                   text=True, env=self.env, preexec_fn=lambda: os.close(1))
            self.assertEqual(r.returncode, 1, (source, r.stderr))
            self.assertEqual(r.stderr, "corvane: cannot write standard output: Bad file descriptor\n", source)

    def test_a_second_signal_or_a_fatal_one_leaves_no_temporary_file(self):
        # Each comes while the temporary files are open and the export waits for
        # its first frame, held back: the first SIGTERM stops it, which cannot
        # finish before the second comes.
        for signals in ([signal.SIGTERM, signal.SIGTERM], [signal.SIGUSR1], [signal.SIGALRM], [signal.SIGQUIT]):
            self.gated.arm()
            p = subprocess.Popen([HOST, "export", self.gated.url, "--range", "%d-" % GatedClip.GATE, "-o",
                                  os.path.join(self.out, "out.png")], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, env=self.env)
            deadline = time.time() + 60
            # The host's temporary file, and the module's beside it, open.
            while p.poll() is None and (len(os.listdir(self.out)) < 2 or not has_open_under(p.pid, self.out)) \
                    and time.time() < deadline:
                time.sleep(0.002)
            self.assertRegex(" ".join(sorted(os.listdir(self.out))),
                             r"^out\.png\.part-\w{6} out\.png\.part-\w{6}\.part-\w{6}$", signals)
            for number in signals:
                p.send_signal(number)
                while p.poll() is None and not signal_taken(p.pid) and time.time() < deadline:
                    time.sleep(0.002)
            p.communicate(timeout=120)
            self.gated.release()
            self.assertEqual(p.returncode, -signals[-1], signals)  # ended as the signal ends a process
            self.assert_only([], signals)

if __name__ == "__main__":
    unittest.main()
