#!/usr/bin/python3
"""The benchmark's corpus, made at run time from Debian packages.

Each clip is stored losslessly as uncompressed video in NUT (BGR24, or BGRA
for the clips with transparency), so that decoding costs next to nothing and
every encoder sees the same frames. The packages the clips are made from are
fetched with `apt-get download` and unpacked with `dpkg -x` into the work
folder, never installed.

The corpus has two halves. The tuning clips are those the encoder's
parameters were chosen on: photographs from the wallpaper packages
(plasma-workspace-wallpapers, mate-backgrounds) panned and zoomed with
ffmpeg's zoompan, text set in DejaVu (fonts-dejavu-core), sticker and
cartoon animations drawn with Pillow, ffmpeg's test sources and the host's
demo. The validation clips are judged only: photographs from opencv-doc's
sample data, text in the Liberation fonts (fonts-liberation2), Tux Paint's
drawings (tuxpaint-data), and real decoded video (opencv-doc's sample
videos: a street scene, an animated trailer, a tree in the wind).

    corpus.py WORK [NAME ...]    makes the clips (all by default) in WORK
"""
import math
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 30
TOOLS = ["ffmpeg", "python3-pil"]
DATA = ["plasma-workspace-wallpapers", "mate-backgrounds", "fonts-dejavu-core",
        "opencv-doc", "fonts-liberation2", "tuxpaint-data"]
PLASMA = "usr/share/wallpapers"
MATE = "usr/share/backgrounds/mate"
OPENCV = "usr/share/doc/opencv-doc/examples/data"
FONT = "usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
MONO = "usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
LIBERATION = "usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
LIBERATION_MONO = "usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"
TUX = "usr/share/tuxpaint/stamps/cartoon/tux"
# Files of the unpacked packages, from their root.
PHOTOS = {
    "landscape": PLASMA + "/EveningGlow/contents/images/2560x1600.jpg",  # lake, boats, hills at dusk
    "foliage": MATE + "/nature/GreenMeadow.jpg",                          # blades of grass
    "night": PLASMA + "/DarkestHour/contents/images/2560x1600.jpg",      # dark lake, low light
    "jpeg": MATE + "/nature/LadyBird.jpg",                                # flowers, via a coarse JPEG
    "aloe": OPENCV + "/aloeL.jpg",                                        # a plant, close up
    "fruits": OPENCV + "/fruits.jpg",                                     # a bowl of fruit
}
VIDEOS = {
    "street": OPENCV + "/vtest.avi",       # pedestrians, a fixed camera
    "trailer": OPENCV + "/Megamind.avi",   # an animated film's trailer
    "tree": OPENCV + "/tree.avi",          # a tree in the wind
}
BIG, SMALL = (1920, 1080), (480, 270)
SQUARE = (320, 320)

# name: (kind, (width, height), has alpha)
TUNING = {
    "landscape-1080p": ("landscape", BIG, False),
    "foliage-1080p": ("foliage", BIG, False),
    "night-noisy-1080p": ("night", BIG, False),
    "jpeg-1080p": ("jpeg", BIG, False),
    "screen-1080p": ("screen", BIG, False),
    "cartoon-1080p": ("cartoon", BIG, True),
    "testsrc2-1080p": ("testsrc2", BIG, False),
    "landscape-480x270": ("landscape", SMALL, False),
    "foliage-320x320": ("foliage", SQUARE, False),
    "night-noisy-480x270": ("night", SMALL, False),
    "jpeg-480x270": ("jpeg", SMALL, False),
    "screen-480x270": ("screen", SMALL, False),
    "sticker-320x320": ("cartoon", SQUARE, True),
    "mandelbrot-320x320": ("mandelbrot", SQUARE, False),
    "demo-480x270": ("demo", SMALL, False),
}
VALIDATION = {
    "aloe-1080p": ("aloe", BIG, False),
    "street-768x576": ("street", (768, 576), False),
    "trailer-720x528": ("trailer", (720, 528), False),
    "liberation-screen-1080p": ("liberation-screen", BIG, False),
    "fruits-480x270": ("fruits", SMALL, False),
    "liberation-screen-480x270": ("liberation-screen", SMALL, False),
    "tux-sticker-320x320": ("tux", SQUARE, True),
    "tree-320x240": ("tree", (320, 240), False),
}
CLIPS = dict(TUNING, **VALIDATION)


def encoder_parameter(name):
    """A plain number of the encoder's pngenc/parameters.h, as it is
    compiled in: `constexpr TYPE NAME = NUMBER;`."""
    with open(os.path.join(ROOT, "pngenc", "parameters.h")) as f:
        found = re.search(r"^constexpr \w+ %s = ([0-9']+);" % re.escape(name), f.read(), re.M)
    if not found:
        sys.exit("pngenc/parameters.h holds no plain number %s" % name)
    return int(found.group(1).replace("'", ""))


def encoder_goals():
    """The goals of pngenc/DESIGN.md's table, {name: number}."""
    with open(os.path.join(ROOT, "pngenc", "DESIGN.md")) as f:
        text = f.read()
    section = text.split("\n## The goals\n", 1)[-1].split("\n## ", 1)[0]
    goals = {m.group(1): float(m.group(2)) for m in re.finditer(r"^\| ([a-z-]+) \| ([0-9.]+) \|", section, re.M)}
    if not goals:
        sys.exit("pngenc/DESIGN.md holds no table of goals")
    return goals


# Frames of at most this many pixels are small (pngenc/parameters.h).
SMALL_PIXELS = encoder_parameter("kBytesFirstPixels")


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def install_tools(packages):
    """Installs those of PACKAGES not yet installed (Debian 12, as root)."""
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    missing = [p for p in packages if "ok installed" not in subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True).stdout]
    if missing:
        run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq", "--no-install-recommends"] + missing,
            env=env)


def install(work, packages=DATA):
    """Installs the tools the corpus needs and unpacks `packages` (by
    default the corpus's data packages) into WORK/packages; returns that
    folder."""
    install_tools(TOOLS)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    debs = os.path.join(work, "debs")
    root = os.path.join(work, "packages")
    os.makedirs(debs, exist_ok=True)
    for package in packages:
        marker = os.path.join(root, ".%s.unpacked" % package)
        if os.path.exists(marker):
            continue
        before = set(os.listdir(debs))
        if subprocess.run(["apt-get", "download", package], cwd=debs, env=env, stdout=subprocess.DEVNULL).returncode:
            run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "update", "-qq"], env=env)
            run(["apt-get", "download", package], cwd=debs, env=env, stdout=subprocess.DEVNULL)
        for deb in sorted(set(os.listdir(debs)) - before) or [d for d in os.listdir(debs) if d.startswith(package + "_")]:
            run(["dpkg", "-x", os.path.join(debs, deb), root])
        open(marker, "w").close()
    return root


def zoompan(frames, size):
    """Pan across and zoom into a photograph over `frames` frames."""
    return ("scale=2560:-2,zoompan=z='1.2+0.3*on/{n}':x='(iw-iw/zoom)*on/{n}':y='(ih-ih/zoom)*(1-on/{n})'"
            ":d=1:s={w}x{h}:fps={r}").format(n=frames, w=size[0], h=size[1], r=RATE)


def write_screen_text(path, folders=None):
    """Writes the text a screen clip scrolls through: the files of `folders`
    (by default this tree's own sources)."""
    folders = folders or [os.path.join(ROOT, f) for f in ("apng", "encoder", "plugin", "host")]
    with open(path, "wb") as sink:
        for folder in folders:
            for name in sorted(os.listdir(folder)):
                if os.path.isfile(os.path.join(folder, name)):
                    with open(os.path.join(folder, name), "rb") as source:
                        sink.write(source.read().replace(b"\t", b"  "))


def screen_filter(text, size, font):
    """An editor window whose text scrolls, with a sidebar and a pointer;
    laid out on 1920x1080 and scaled for smaller sizes by the font."""
    k = size[0] / 1920
    f = lambda v: max(1, int(round(v * k)))  # noqa: E731
    return ("[0]drawbox=x=0:y={y40}:w={w280}:h={h}:c=0xD8DEE9:t=fill,"
            "drawtext=fontfile={font}:textfile={t}:expansion=none:fontsize={s14}:fontcolor=0x4C566A:x={x12}:y={y60}:"
            "line_spacing={l4},"
            "drawbox=x={x300}:y={y60}:w={w}:h={h}:c=white:t=fill,"
            "drawtext=fontfile={font}:textfile={t}:expansion=none:fontsize={s18}:fontcolor=0x24292E:x={x320}:"
            "y={y80}-t*{v}:line_spacing={l6},"
            "drawbox=x=0:y=0:w={w}:h={y40}:c=0x3B4252:t=fill,"
            "drawtext=fontfile={font}:text='corvane - editor':fontsize={s20}:fontcolor=white:x={x12}:y={l6}[desk];"
            "[desk][1]overlay=x='{x300}+{v}*2*t':y='{y60}+{v}*t'").format(
                font=font, t=text, w=size[0], h=size[1], y40=f(40), w280=f(280), s14=f(14), x12=f(12), y60=f(60),
                l4=f(4), x300=f(300), s18=f(18), x320=f(320), y80=f(80), v=f(90), l6=f(6), s20=f(20))


def draw_sticker(draw, cx, cy, r, phase, hue):
    """A round character: outlined body, eyes that blink, a waving arm."""
    from PIL import ImageColor
    body = ImageColor.getrgb("hsl(%d,80%%,60%%)" % hue)
    outline = (40, 30, 50, 255)
    w = max(2, r // 12)
    arm = (cx + r * 0.8, cy, cx + r * (1.3 + 0.2 * math.sin(phase * 3)), cy - r * (0.6 + 0.4 * math.cos(phase * 3)))
    draw.line(arm, fill=outline, width=w * 3)
    draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=body + (255,), outline=outline, width=w)
    draw.ellipse((cx - r * 0.6, cy + r * 0.1, cx + r * 0.6, cy + r * 0.7), fill=(255, 240, 220, 255),
                 outline=outline, width=w // 2)
    blink = 0.05 if math.sin(phase * 2) > 0.9 else 0.22
    for ex in (-0.35, 0.35):
        draw.ellipse((cx + r * (ex - 0.15), cy - r * (0.3 + blink), cx + r * (ex + 0.15), cy - r * (0.3 - blink)),
                     fill=outline)
    draw.arc((cx - r * 0.3, cy + r * 0.1, cx + r * 0.3, cy + r * 0.5), 20, 160, fill=outline, width=w)


def cartoon_frames(size, frames, font_path):
    """Stickers on a transparent background: one bouncing character with a
    caption at sticker sizes, a troop of them crossing the frame when large."""
    from PIL import Image, ImageDraw, ImageFont
    scale = 4 if size[0] * size[1] <= 320 * 320 else 2
    width, height = size[0] * scale, size[1] * scale
    font = ImageFont.truetype(font_path, int(height * (0.14 if size == SQUARE else 0.06)))
    for i in range(frames):
        phase = 2 * math.pi * i / frames
        image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        if size == SQUARE:
            draw_sticker(draw, width * 0.5, height * (0.45 - 0.08 * abs(math.sin(phase))), int(width * 0.3), phase, 30)
            draw.text((width * 0.5, height * 0.9), "HELLO!", font=font, anchor="mm", fill=(255, 255, 255, 255),
                      stroke_width=scale * 3, stroke_fill=(40, 30, 50, 255))
        else:
            for k in range(5):
                x = (width * (0.1 + 0.2 * k) + width * 0.3 * i / frames) % (width * 1.1)
                y = height * (0.5 - 0.15 * abs(math.sin(phase + k)))
                draw_sticker(draw, x, y, int(height * 0.12), phase + k, 60 * k)
            draw.text((width * 0.5, height * 0.88), "Corvane, frame %d" % i, font=font, anchor="mm",
                      fill=(255, 220, 60, 255), stroke_width=scale * 3, stroke_fill=(40, 30, 50, 255))
        yield image.resize(size, Image.LANCZOS).tobytes()


def tux_frames(size, frames, folder, font_path):
    """Tux Paint's drawings of Tux, one after another, bouncing and tilting
    on a transparent background under a caption."""
    from PIL import Image, ImageDraw, ImageFont
    stamps = [Image.open(os.path.join(folder, name)).convert("RGBA")
              for name in sorted(os.listdir(folder)) if name.endswith(".png")]
    font = ImageFont.truetype(font_path, size[1] // 9)
    for i in range(frames):
        phase = 2 * math.pi * i / 30
        stamp = stamps[i // 15 % len(stamps)]
        side = int(size[1] * 0.7)
        picture = stamp.resize((side, side * stamp.height // stamp.width), Image.LANCZOS)
        picture = picture.rotate(8 * math.sin(phase), resample=Image.BICUBIC, expand=True)
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        image.alpha_composite(picture, ((size[0] - picture.width) // 2,
                                        int(size[1] * (0.05 + 0.06 * abs(math.sin(phase))))))
        ImageDraw.Draw(image).text((size[0] // 2, int(size[1] * 0.88)), "YAY!", font=font, anchor="mm",
                                   fill=(255, 230, 80, 255), stroke_width=3, stroke_fill=(20, 20, 40, 255))
        yield image.tobytes()


def make(work, root, name, frames):
    """Makes the clip `name` of `frames` frames in `work` unless it is there,
    from the packages unpacked at `root`; returns (path, width, height, has
    alpha)."""
    kind, size, alpha = CLIPS[name]
    path = os.path.join(work, "%s-%d.nut" % (name, frames))
    if os.path.exists(path):
        return path, size[0], size[1], alpha
    part = path + ".part"
    ffmpeg = ["ffmpeg", "-v", "error", "-y"]
    out = ["-frames:v", str(frames), "-pix_fmt", "bgra" if alpha else "bgr24", "-c:v", "rawvideo", "-f", "nut", part]
    lavfi = lambda source: ["-f", "lavfi", "-i", "%s%ss=%dx%d:r=%d" % (  # noqa: E731
        source, ":" if "=" in source else "=", size[0], size[1], RATE)]
    if kind == "jpeg":
        # Each frame through a coarse JPEG, as a camera or a web page gives it.
        coarse = part + ".mjpeg"
        run(ffmpeg + ["-loop", "1", "-framerate", str(RATE), "-i", os.path.join(root, PHOTOS[kind]),
                      "-vf", zoompan(frames, size), "-frames:v", str(frames), "-c:v", "mjpeg", "-q:v", "12",
                      "-f", "mjpeg", coarse])
        run(ffmpeg + ["-f", "mjpeg", "-framerate", str(RATE), "-i", coarse] + out)
        os.remove(coarse)
    elif kind in PHOTOS:
        noise = ",noise=alls=14:allf=t+u" if kind == "night" else ""
        run(ffmpeg + ["-loop", "1", "-framerate", str(RATE), "-i", os.path.join(root, PHOTOS[kind]),
                      "-vf", zoompan(frames, size) + noise] + out)
    elif kind in VIDEOS:
        # Decoded from two seconds in, past any fade from black, at the
        # corpus's rate and scaled where the size asks for it.
        run(ffmpeg + ["-ss", "2", "-i", os.path.join(root, VIDEOS[kind]),
                      "-vf", "fps=%d,scale=%d:%d" % (RATE, size[0], size[1])] + out)
    elif kind in ("screen", "liberation-screen"):
        text = os.path.join(work, kind + ".txt")
        if kind == "screen":
            write_screen_text(text)
            font = os.path.join(root, MONO)
        else:
            write_screen_text(text, [os.path.join(root, "usr/share/doc", p) for p in ("opencv-doc", "tuxpaint-data")])
            font = os.path.join(root, LIBERATION_MONO)
        pointer = max(8, size[0] // 80)
        run(ffmpeg + lavfi("color=c=0xECEFF4") +
            ["-f", "lavfi", "-i", "color=c=0x2E3440:s=%dx%d:r=%d" % (pointer, pointer, RATE),
             "-filter_complex", screen_filter(text, size, font)] + out)
    elif kind in ("cartoon", "tux"):
        drawn = (cartoon_frames(size, frames, os.path.join(root, FONT)) if kind == "cartoon"
                 else tux_frames(size, frames, os.path.join(root, TUX), os.path.join(root, LIBERATION)))
        with subprocess.Popen(ffmpeg + ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", "%dx%d" % size,
                                        "-framerate", str(RATE), "-i", "-"] + out, stdin=subprocess.PIPE) as p:
            for frame in drawn:
                p.stdin.write(frame)
            p.stdin.close()
            if p.wait() != 0:
                sys.exit("ffmpeg failed on the %s clip" % kind)
    elif kind == "demo":
        # The host's built-in clip, exported by it and read back.
        demo = part + ".png"
        run([os.path.join(ROOT, "build/linux/corvane"), "demo", "-o", demo, "-y"], stdout=subprocess.DEVNULL)
        run(ffmpeg + ["-f", "apng", "-i", demo, "-fps_mode", "passthrough"] + out)
        os.remove(demo)
    else:
        run(ffmpeg + lavfi(kind) + out)
    os.rename(part, path)
    return path, size[0], size[1], alpha


def frames_of(name, scale=1.0):
    """Frames per clip: a second at large sizes, three seconds (a sticker's
    length) at a quarter megapixel or less, times `scale`."""
    size = CLIPS[name][1]
    return max(2, int((30 if size[0] * size[1] > SMALL_PIXELS else 90) * scale))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    root = install(work)
    for name in sys.argv[2:] or CLIPS:
        print(make(work, root, name, frames_of(name))[0])


if __name__ == "__main__":
    main()
