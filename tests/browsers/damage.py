"""Damaged copies of a good APNG, each still well-formed chunk by chunk (every
CRC right), for the rows a browser must not show as the original: one byte
of a frame's pixels changed, and an fcTL sequence number off by one."""
import struct
import zlib

# Chunks that carry a sequence number as their first four bytes.
SEQUENCED = (b"fcTL", b"fdAT")


def read_chunks(data):
    """The chunks of the PNG bytes `data` after its signature, as [type, content]."""
    at, out = 8, []
    while at + 12 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        if at + 12 + length > len(data):
            raise ValueError("a chunk runs past the end of the file")
        out.append([data[at + 4:at + 8], data[at + 8:at + 8 + length]])
        at += 12 + length
    return out


def write_chunks(signature, chunks):
    """PNG bytes of `chunks`, each with its length and a CRC computed anew."""
    out = [signature]
    for kind, content in chunks:
        out.append(struct.pack(">I", len(content)) + kind + content +
                   struct.pack(">I", zlib.crc32(kind + content) & 0xFFFFFFFF))
    return b"".join(out)


def frame_chunks(chunks, frame):
    """Indices of the fcTL of frame `frame` (from 0) and of its data chunks."""
    controls = [k for k, (kind, _) in enumerate(chunks) if kind == b"fcTL"]
    if frame >= len(controls):
        raise ValueError("the file has no frame %d" % frame)
    data, k = [], controls[frame] + 1
    while k < len(chunks) and chunks[k][0] in (b"IDAT", b"fdAT"):
        data.append(k)
        k += 1
    return controls[frame], data


def change_pixel_byte(png, frame):
    """`png` with one byte of frame `frame`'s pixels changed (a byte of its
    middle row, not a filter-type byte), its data compressed again into one
    chunk and the sequence numbers after it closed up."""
    chunks = read_chunks(png)
    control, data = frame_chunks(chunks, frame)
    if chunks[data[0]][0] != b"fdAT":
        raise ValueError("frame %d is the default image, not an fdAT frame" % frame)
    width, height = struct.unpack(">II", chunks[control][1][4:12])
    depth, colour = chunks[0][1][8:10]
    if depth != 8 or colour not in (2, 6):
        raise ValueError("not 8-bit RGB or RGBA")
    channels = 3 if colour == 2 else 4
    pixels = bytearray(zlib.decompress(b"".join(chunks[k][1][4:] for k in data)))
    stride = 1 + width * channels
    at = (height // 2) * stride + 1 + (width // 2) * channels
    pixels[at] ^= 0x40
    sequence = chunks[data[0]][1][:4]
    chunks[data[0]] = [b"fdAT", sequence + zlib.compress(bytes(pixels), 9)]
    removed = len(data) - 1
    del chunks[data[0] + 1:data[-1] + 1]
    for chunk in chunks[data[0] + 1:]:
        if chunk[0] in SEQUENCED:
            (number,) = struct.unpack(">I", chunk[1][:4])
            chunk[1] = struct.pack(">I", number - removed) + chunk[1][4:]
    return write_chunks(png[:8], chunks)


def shift_control_sequence(png, frame):
    """`png` with the sequence number of frame `frame`'s fcTL one above what it was."""
    chunks = read_chunks(png)
    control, _ = frame_chunks(chunks, frame)
    (number,) = struct.unpack(">I", chunks[control][1][:4])
    chunks[control][1] = struct.pack(">I", number + 1) + chunks[control][1][4:]
    return write_chunks(png[:8], chunks)
