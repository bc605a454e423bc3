"""Decodes every frame of an APNG with Pillow and writes them to standard
output: a line "width height frames loop", then each frame's RGBA bytes."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    frames = []
    for index in range(image.n_frames):
        image.seek(index)
        frames.append(image.convert("RGBA").tobytes())
    header = "%d %d %d %d\n" % (image.width, image.height, len(frames), image.info.get("loop", -1))
    sys.stdout.buffer.write(header.encode("ascii"))
    for frame in frames:
        sys.stdout.buffer.write(frame)
