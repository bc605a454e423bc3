"""Real media files from Debian packages, for the tests to read: each package is
downloaded with `apt-get download` and unpacked with `dpkg -x` into a folder of
the build tree (CORVANE_SAMPLES_DIR), never installed, and kept there for the
next run."""
import os
import subprocess

FOLDER = os.environ.get("CORVANE_SAMPLES_DIR", "")
APT_OPTIONS = ["-o", "DPkg::Lock::Timeout=600"]


def _download(package, folder):
    """Fetches the package's .deb into `folder`; reads the package lists once if apt has none yet."""
    command = ["apt-get", *APT_OPTIONS, "download", package]
    if subprocess.run(command, cwd=folder, capture_output=True).returncode != 0:
        subprocess.run(["apt-get", *APT_OPTIONS, "update"], check=True, capture_output=True)
        r = subprocess.run(command, cwd=folder, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("cannot download %s: %s" % (package, r.stderr.strip()))


def sample(package, path):
    """The file (or image sequence pattern) at `path` inside Debian package `package`, unpacked on first use."""
    if not FOLDER:
        raise RuntimeError("CORVANE_SAMPLES_DIR names no folder to unpack the packages into")
    os.makedirs(FOLDER, exist_ok=True)
    root = os.path.join(FOLDER, package)
    # The mark is left only once the package is whole, so an interrupted run starts it again.
    if not os.path.exists(root + ".unpacked"):
        debs = os.path.join(FOLDER, "debs", package)
        os.makedirs(debs, exist_ok=True)
        if not any(name.endswith(".deb") for name in os.listdir(debs)):
            _download(package, debs)
        deb = next(os.path.join(debs, name) for name in sorted(os.listdir(debs)) if name.endswith(".deb"))
        subprocess.run(["rm", "-rf", root], check=True)
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        open(root + ".unpacked", "w").close()
    found = os.path.join(root, path.lstrip("/"))
    if "%" not in path and not os.path.isfile(found):  # an image sequence names a pattern
        raise FileNotFoundError("%s has no %s" % (package, path))
    return found
