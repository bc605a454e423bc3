"""Runs a browser once over a list of PNG files: a loopback HTTP server (the
standard library's) serves decode.html and the files, the page decodes each
file with ImageDecoder and posts back every frame and a summary, and the
browser is ended by its process id when the page says it is done."""
import http.server
import json
import os
import shutil
import signal
import subprocess
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = "/usr/bin/chromium-headless-shell"
FIREFOX = "/usr/bin/firefox-esr"

# Keeps Firefox off the network: no updates, telemetry, remote settings,
# sponsored tiles, push, safe-browsing lists, DNS over HTTPS, captive-portal
# or connectivity probes, add-on checks.
FIREFOX_PREFS = {
    "app.normandy.api_url": "",
    "app.normandy.enabled": False,
    "app.update.auto": False,
    "app.update.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.newtabpage.activity-stream.feeds.system.topstories": False,
    "browser.newtabpage.activity-stream.feeds.topsites": False,
    "browser.newtabpage.activity-stream.showSponsored": False,
    "browser.newtabpage.activity-stream.showSponsoredTopSites": False,
    "browser.newtabpage.activity-stream.telemetry": False,
    "browser.newtabpage.enabled": False,
    "browser.ping-centre.telemetry": False,
    "browser.region.network.url": "",
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.search.update": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.topsites.contile.enabled": False,
    "browser.translations.enable": False,
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "dom.push.connection.enabled": False,
    "extensions.blocklist.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.update.enabled": False,
    "geo.provider.network.url": "",
    "media.gmp-manager.url": "",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.http.speculative-parallel-limit": 0,
    "network.prefetch-next": False,
    "network.trr.mode": 5,
    "services.settings.server": "data:,#remote-settings-off/v1",
    "telemetry.fog.test.localhost_port": -1,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.server": "",
    "toolkit.telemetry.unified": False,
}


class Decoded:
    """What one browser made of one file: its frames as (pixels, info) and the
    page's summary (frameCount, repetitionCount, decoded, error)."""

    def __init__(self):
        self.frames, self.summary = [], None


class PageServer(http.server.ThreadingHTTPServer):
    """Serves decode.html and `files` (name to path) on 127.0.0.1 and collects
    what the page posts back; `done` is set when the page ends."""

    def __init__(self, files):
        self.files = files
        self.lock = threading.Lock()
        self.reset()
        super().__init__(("127.0.0.1", 0), PageRequest)
        self.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def reset(self):
        with self.lock:
            self.decoded = {name: Decoded() for name in self.files}
            self.done, self.page_error = threading.Event(), None
            self.last = "nothing"

    def close(self):
        self.shutdown()
        self.server_close()


class PageRequest(http.server.BaseHTTPRequestHandler):
    def reply(self, status, body=b"", kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.unquote(self.path)
        files = self.server.files
        if path == "/":
            with open(os.path.join(HERE, "decode.html"), "rb") as f:
                self.reply(200, f.read(), "text/html; charset=utf-8")
        elif path == "/files":
            self.reply(200, json.dumps(list(files)).encode(), "application/json")
        elif path.startswith("/files/") and path[7:] in files:
            with open(files[path[7:]], "rb") as f:
                self.reply(200, f.read(), "image/png")
        else:
            self.reply(404)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        server = self.server
        with server.lock:
            decoded = server.decoded.get(query.get("name"))
            server.last = "%s %s" % (url.path[1:], " ".join("%s=%s" % kv for kv in sorted(query.items())))
            if url.path == "/frame" and decoded:
                decoded.frames.append((body, query))
            elif url.path == "/summary" and decoded:
                decoded.summary = json.loads(body)
            elif url.path == "/done":
                server.page_error = body.decode() or None
                server.done.set()
            else:
                return self.reply(400)
        self.reply(200)

    def log_message(self, *args):
        pass


def chromium_command(url, profile):
    return [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, url]


def firefox_command(url, profile):
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for name, value in FIREFOX_PREFS.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
    return [FIREFOX, "--headless", "--no-remote", "--profile", profile, url]


BROWSERS = {"chromium": (CHROMIUM, chromium_command), "firefox": (FIREFOX, firefox_command)}


def version(browser):
    """The browser's version line ("Chromium 156.0...", "Mozilla Firefox 153.9.0esr")."""
    return subprocess.run([BROWSERS[browser][0], "--version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def run(browser, server, profile, log, limit=300):
    """Starts `browser` once on the page of `server` with a fresh profile folder
    `profile` (removed first if there), its output into the file `log`; waits
    up to `limit` seconds for the page to end, then ends the browser by its
    process id (and the group it leads). Returns the decoded files by name, or
    raises RuntimeError saying why the page did not end."""
    profile = os.path.abspath(profile)  # Firefox looks for a relative one elsewhere
    shutil.rmtree(profile, ignore_errors=True)
    server.reset()
    command = BROWSERS[browser][1](server.url, profile)
    # Release builds take the remote-settings server above only with the variable.
    env = dict(os.environ, HOME=profile, MOZ_CRASHREPORTER_DISABLE="1", MOZ_REMOTE_SETTINGS_DEVTOOLS="1")
    with open(log, "wb") as out:
        browser_process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, env=env,
                                           start_new_session=True)
    try:
        deadline = time.time() + limit
        while not server.done.wait(0.2):
            if browser_process.poll() is not None:
                raise RuntimeError("%s exited with status %d before the page ended (see %s)" %
                                   (browser, browser_process.returncode, log))
            if time.time() > deadline:
                raise RuntimeError("%s: the page did not end in %d s; it last posted %s (see %s)" %
                                   (browser, limit, server.last, log))
        if server.page_error:
            raise RuntimeError("%s: the page failed: %s" % (browser, server.page_error))
        return server.decoded
    finally:
        end(browser_process)


def end(process):
    """Ends the browser we started, by its process id: the process group it
    leads (its helper processes with it), asked first, then killed."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(10)
    except ProcessLookupError:
        return
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # what is left of it
    except ProcessLookupError:
        pass
    process.wait()
