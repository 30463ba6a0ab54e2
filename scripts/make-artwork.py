#!/usr/bin/python3
"""Renders the saver's bitmaps in resources/ from the drawings in resources/src/.

The hand images are SVG drawings in hand space: the touching point (pencil tip or fingertip)
at 0, 0. Each image places that point on its hotspot; the raised pose lifts the hand off it.
The arm ends in a short sleeve with a drawn rim, wholly inside the image: an image edge is
never where the screen's edge is, so an arm running out of the image would end in a cut.
Under the hand lies a stippled shadow: the sprite has no translucency (white is transparent,
every other pixel opaque), so the shadow is a dither of one grey whose density fades outward,
and the drawing shows through the gaps. The grey set is the same drawing with its colours mapped
to greys and the sleeve to a white cuff, every pixel one of HAND_GREYS: in 8-bit modes the
images are matched to the drawing's palette, which must hold that run (rdr text writes it into
every palette it makes), so the grey hand stays grey. Banners are drawn here with
DejaVu Sans Bold.

Every image is stored as an uncompressed bottom-up 8-bit BMP with a 256-colour palette of its
own, quantised from the rendering. White is the transparent colour of the hand images, so the
hand itself never holds pure white.

Needs rsvg-convert (librsvg2-bin), python3-pil, python3-numpy and fonts-dejavu-core; the build
does not, the bitmaps are committed.

    scripts/make-artwork.py [--preview DIR]

--preview also writes each image as PNG at its own size and four times enlarged, the hand
images with the hotspot marked, for looking at them.
"""

import argparse
import io
import re
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFont

ROOT = Path(__file__).resolve().parent.parent
RESOURCES = ROOT / "resources"
SOURCES = RESOURCES / "src"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

WHITE = (255, 255, 255)
# Brightest channel value the hand may use: nearest-colour conversion into a drawing's palette
# must not turn the cuff or a highlight into the transparent colour.
HAND_MAX = 248
# Coverage below which an edge pixel of the hand becomes background.
EDGE_ALPHA = 0.3

# The greys of the grey set, darkest to lightest; every pixel of 214 to 217 but the white
# background is one of them. Drawings' palettes hold this run.
HAND_GREYS = [24 + 8 * i for i in range(29)]

# Direction of the hand from its touching point, in degrees clockwise from the x-axis, per set
# and drawing: steep enough that the sleeve's rim and the shadow stay inside the image, whose
# hotspot lies further right in the grey set.
HAND_ANGLE = {
    ("grey", "hand-pencil.svg"): 72,
    ("grey", "hand-finger.svg"): 70,
    ("colour", "hand-pencil.svg"): 64,
    ("colour", "hand-finger.svg"): 62,
}

# The shadow: cast away from a light above and to the upper right, one pixel further for every
# SHADOW_SLOPE pixels from the touching point (which is on the paper), SHADOW_LIFT further when
# the hand is raised; blurred by SHADOW_BLUR, at most SHADOW_DENSITY of its pixels set, in
# SHADOW_GREY.
SHADOW_DIRECTION = (-0.6, 0.8)
SHADOW_SLOPE = 18.0
SHADOW_LIFT = 4.0
SHADOW_BLUR = 2.2
SHADOW_DENSITY = 0.5
SHADOW_GREY = 120
# Ordered dither: a pixel is set where the density exceeds its threshold.
BAYER4 = (np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) + 0.5) / 16

# id, drawing, set, (width, height), hotspot, raised
HAND_IMAGES = [
    (214, "hand-pencil.svg", "grey", (150, 200), (41, 4), True),
    (215, "hand-pencil.svg", "grey", (150, 200), (41, 4), False),
    (216, "hand-finger.svg", "grey", (150, 200), (41, 4), True),
    (217, "hand-finger.svg", "grey", (150, 200), (41, 4), False),
    (233, "hand-pencil.svg", "colour", (159, 215), (31, 16), True),
    (234, "hand-pencil.svg", "colour", (159, 214), (31, 16), False),
    (235, "hand-finger.svg", "colour", (160, 215), (31, 16), True),
    (236, "hand-finger.svg", "colour", (160, 214), (31, 16), False),
]

# The colour set is drawn a little larger: its images are bigger.
SET_SCALE = {"grey": 0.9, "colour": 0.92}

# The sleeve of the colour set becomes the white cuff of the grey set.
CUFF = {
    "#3b4760": "#f0f0f0",
    "#263044": "#dcdcdc",
    "#151b28": "#b4b4b4",
    "#0e121b": "#7c7c7c",
    "#59647c": "#f4f4f4",
}
# The pencil's paint would turn the grey of the skin; give it its own darker greys.
PAINT = {
    "#ffe27a": "#9c9c9c",
    "#ffd447": "#8c8c8c",
    "#f2b81e": "#767676",
    "#e5a714": "#6c6c6c",
    "#c3820b": "#585858",
    "#9c6707": "#464646",
}

BANNERS = [
    (198, "Saving drawing state..."),
    (199, "Restoring drawing state..."),
    (200, "No drawings to show"),
]
BANNER_SIZE = (235, 28)


def grey_of(hex_colour):
    lowered = hex_colour.lower()
    if lowered in CUFF:
        return CUFF[lowered]
    if lowered in PAINT:
        return PAINT[lowered]
    r, g, b = (int(lowered[i : i + 2], 16) for i in (1, 3, 5))
    luma = 0.299 * r + 0.587 * g + 0.114 * b
    # Stretch the skin tones a little: as greys they lie close together.
    value = int(round(min(max((luma - 180) * 1.4 + 170, 0), 255)))
    return "#{0:02x}{0:02x}{0:02x}".format(value)


def place_svg(svg, size, hotspot, scale, angle, raised, grey):
    """The drawing as an SVG of the image's size, its touching point on the hotspot."""
    width, height = size
    svg = re.sub(
        r'<svg ([^>]*?)width="[^"]*" height="[^"]*" viewBox="[^"]*"',
        lambda m: '<svg {}width="{}" height="{}" viewBox="0 0 {} {}"'.format(
            m.group(1), width, height, width, height
        ),
        svg,
        count=1,
    )
    # The tip's pixel is the one the hotspot names: aim at a point inside it.
    x, y = hotspot[0] + 0.2, hotspot[1] + 0.05
    transform = "translate({} {}) scale({}) rotate({})".format(x, y, scale, angle)
    if raised:
        # Lifted toward the viewer: a little larger, and the tip off the hotspot.
        transform = "translate(-4 -2) translate({} {}) scale(1.03) translate({} {}) {}".format(
            x, y, -x, -y, transform
        )
    svg, count = re.subn(
        r'<g id="hand" transform="[^"]*"', '<g id="hand" transform="{}"'.format(transform), svg
    )
    if count != 1:
        raise SystemExit("no hand group in the drawing")
    if grey:
        svg = re.sub(r"#[0-9a-fA-F]{6}\b", lambda m: grey_of(m.group(0)), svg)
    return svg


def render_svg(svg):
    png = subprocess.run(
        ["rsvg-convert", "--format=png"], input=svg.encode(), capture_output=True, check=True
    ).stdout
    image = Image.open(io.BytesIO(png)).convert("RGBA")
    return np.asarray(image).astype(np.float64)


def flatten_hand(rgba):
    """Over white: faint edge pixels become background, and no hand pixel is pure white."""
    alpha = rgba[..., 3:4] / 255.0
    rgb = rgba[..., :3] * alpha + 255.0 * (1.0 - alpha)
    hand = alpha[..., 0] >= EDGE_ALPHA
    rgb = np.where(hand[..., None], np.minimum(rgb, HAND_MAX), 255.0)
    return np.rint(rgb).astype(np.uint8), hand


def blur(image, sigma):
    radius = int(np.ceil(3 * sigma))
    taps = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    taps /= taps.sum()
    padded = np.pad(image, radius)
    rows = sum(t * padded[:, i : i + image.shape[1]] for i, t in enumerate(taps))
    return sum(t * rows[i : i + image.shape[0]] for i, t in enumerate(taps))


def shadow_of(alpha, hotspot, raised):
    """Where the stippled shadow lies: the hand's coverage moved away from the light, further
    the higher above the paper, blurred, dithered; nothing near the touching point, which is
    on the paper, so the tip keeps its own pixels."""
    height, width = alpha.shape
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
    distance = np.hypot(xs - hotspot[0], ys - hotspot[1])
    shift = distance / SHADOW_SLOPE + (SHADOW_LIFT if raised else 0.0)
    # Each pixel takes the coverage of the point that casts onto it (bilinear).
    sx = np.clip(xs - SHADOW_DIRECTION[0] * shift, 0, width - 1.001)
    sy = np.clip(ys - SHADOW_DIRECTION[1] * shift, 0, height - 1.001)
    x0, y0 = sx.astype(int), sy.astype(int)
    fx, fy = sx - x0, sy - y0
    cast = (
        alpha[y0, x0] * (1 - fx) * (1 - fy)
        + alpha[y0, x0 + 1] * fx * (1 - fy)
        + alpha[y0 + 1, x0] * (1 - fx) * fy
        + alpha[y0 + 1, x0 + 1] * fx * fy
    )
    density = blur(cast, SHADOW_BLUR) * SHADOW_DENSITY
    density *= np.clip((distance - 3) / 10, 0, 1)
    threshold = np.tile(BAYER4, (height // 4 + 1, width // 4 + 1))[:height, :width]
    return density > threshold


def add_shadow(rgb, hand, hotspot, raised):
    shadow = shadow_of(hand.astype(np.float64), hotspot, raised) & ~hand
    rgb = rgb.copy()
    rgb[shadow] = SHADOW_GREY
    return rgb, hand | shadow


def to_hand_greys(rgb, opaque):
    """Every opaque pixel to the nearest of HAND_GREYS by its luminance."""
    levels = np.array(HAND_GREYS, dtype=np.float64)
    luma = rgb.astype(np.float64) @ (0.299, 0.587, 0.114)
    nearest = levels[np.abs(luma[..., None] - levels).argmin(axis=2)]
    grey = np.where(opaque, nearest, 255.0)
    return np.repeat(grey[..., None], 3, axis=2).astype(np.uint8)


def quantise(rgb, opaque):
    """Palette of 256 with white as entry 0; the pixels in `opaque` never map to it."""
    colours = rgb[opaque]
    unique = np.unique(colours, axis=0)
    if len(unique) <= 255:
        entries = unique
    else:
        strip = Image.fromarray(colours.reshape(-1, 1, 3))
        reduced = strip.quantize(255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        entries = np.array(reduced.getpalette()[: 255 * 3], dtype=np.uint8).reshape(-1, 3)
        entries = np.unique(entries, axis=0)
    entries = entries[~np.all(entries == 255, axis=1)]
    palette = np.zeros((256, 3), dtype=np.uint8)
    palette[0] = WHITE
    palette[1 : 1 + len(entries)] = entries
    indices = np.zeros(rgb.shape[:2], dtype=np.uint8)
    flat = colours.astype(np.int32)
    best = np.zeros(len(flat), dtype=np.int64)
    best_distance = np.full(len(flat), np.iinfo(np.int64).max)
    for i, entry in enumerate(entries.astype(np.int32)):
        # Weighted toward green, as the eye is.
        d = ((flat - entry) ** 2 * (3, 4, 2)).sum(axis=1)
        closer = d < best_distance
        best[closer] = i + 1
        best_distance[closer] = d[closer]
    indices[opaque] = best
    return indices, palette


def write_bmp(path, indices, palette):
    height, width = indices.shape
    stride = (width + 3) & ~3
    offset = 14 + 40 + 256 * 4
    image_size = stride * height
    header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, image_size, 2835, 2835, 256, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    rows = b"".join(
        indices[y].tobytes() + b"\0" * (stride - width) for y in range(height - 1, -1, -1)
    )
    path.write_bytes(header + info + colours + rows)


def read_bmp(path):
    """The pixels of a bitmap written above, as RGB, after checking its headers."""
    data = path.read_bytes()
    magic, file_size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    size, width, height, planes, bits, compression, image_size, _, _, used, _ = struct.unpack_from(
        "<IiiHHIIiiII", data, 14
    )
    stride = (width + 3) & ~3
    checks = {
        "magic": magic == b"BM",
        "file size": file_size == len(data),
        "info header size 40": size == 40,
        "bottom-up": height > 0,
        "one plane": planes == 1,
        "8 bits per pixel": bits == 8,
        "uncompressed": compression == 0,
        "256 colours": used == 256,
        "pixel offset": offset == 14 + 40 + 1024,
        "image size": image_size == stride * height and offset + image_size == len(data),
    }
    failed = [name for name, ok in checks.items() if not ok]
    if failed:
        raise SystemExit("{}: bad {}".format(path.name, ", ".join(failed)))
    palette = np.frombuffer(data, np.uint8, 1024, 54).reshape(256, 4)[:, 2::-1]
    rows = np.frombuffer(data, np.uint8, image_size, offset).reshape(height, stride)
    return palette[rows[::-1, :width]], (width, height)


def check_hand(rgb, size, hotspot, raised, pointed, grey, name):
    width, height = size
    hx, hy = hotspot
    white = np.all(rgb == 255, axis=2)
    problems = []
    if rgb.shape[:2] != (height, width):
        problems.append("size")
    if not white[0, 0] or not white[0, -1] or not white[-1, 0]:
        problems.append("background at the corners")
    if not (white[0].all() and white[-1].all() and white[:, 0].all() and white[:, -1].all()):
        problems.append("the hand or its shadow reaches the image's edge")
    if grey:
        used = np.unique(rgb[~white].reshape(-1, 3), axis=0)
        if not all(r == g == b and r in HAND_GREYS for r, g, b in used):
            problems.append("a colour outside the hand's greys")
    if raised:
        # A lifted pencil leaves its pixel; a lifted finger is too broad to.
        if pointed and not white[hy, hx]:
            problems.append("raised pencil still on the hotspot")
    else:
        if white[hy, hx] or rgb[hy, hx].max() > 200:
            problems.append("tip not on the hotspot")
        # A pencil ends in a point; a fingertip is round, so only the diagonal is free.
        beyond = [(hy - 1, hx - 1)] + ([(hy - 1, hx), (hy, hx - 1)] if pointed else [])
        if not all(white[p] for p in beyond):
            problems.append("tip goes past the hotspot")
    if problems:
        raise SystemExit("{}: {}".format(name, ", ".join(problems)))


def make_banner(text):
    width, height = BANNER_SIZE
    image = Image.new("RGB", BANNER_SIZE, (180, 180, 180))
    draw = ImageDraw.Draw(image)
    # Raised panel: light top and left edges, dark bottom and right edges, two pixels each.
    draw.line([(0, height - 1), (0, 0), (width - 1, 0)], fill=(255, 255, 255))
    draw.line([(1, height - 2), (1, 1), (width - 2, 1)], fill=(216, 216, 216))
    draw.line([(0, height - 1), (width - 1, height - 1), (width - 1, 0)], fill=(0, 0, 0))
    draw.line([(1, height - 2), (width - 2, height - 2), (width - 2, 1)], fill=(120, 120, 120))
    font = ImageFont.truetype(FONT, 13)
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    x = (width - 1 - (right - left)) // 2 - left
    y = (height - 1 - (bottom - top)) // 2 - top
    draw.text((x + 1, y + 1), text, font=font, fill=(0, 0, 0))
    draw.text((x, y), text, font=font, fill=(255, 255, 255))
    return np.asarray(image)


def save_preview(directory, name, rgb, hotspot=None):
    image = Image.fromarray(rgb)
    image.save(directory / "{}.png".format(name))
    large = image.resize((image.width * 4, image.height * 4), Image.Resampling.NEAREST)
    if hotspot is not None:
        draw = ImageDraw.Draw(large)
        x, y = hotspot[0] * 4, hotspot[1] * 4
        draw.rectangle([x - 1, y - 1, x + 4, y + 4], outline=(255, 0, 0))
        draw.line([(x + 2, y + 6), (x + 2, y + 16)], fill=(255, 0, 0))
        draw.line([(x + 6, y + 2), (x + 16, y + 2)], fill=(255, 0, 0))
    large.save(directory / "{}-x4.png".format(name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--preview", type=Path, help="also write PNG previews here")
    args = parser.parse_args()
    if args.preview:
        args.preview.mkdir(parents=True, exist_ok=True)

    for number, source, kind, size, hotspot, raised in HAND_IMAGES:
        svg = (SOURCES / source).read_text()
        grey = kind == "grey"
        placed = place_svg(svg, size, hotspot, SET_SCALE[kind], HAND_ANGLE[kind, source], raised, grey)
        rgb, hand = flatten_hand(render_svg(placed))
        rgb, opaque = add_shadow(rgb, hand, hotspot, raised)
        if grey:
            rgb = to_hand_greys(rgb, opaque)
        indices, palette = quantise(rgb, opaque)
        path = RESOURCES / "{}.bmp".format(number)
        write_bmp(path, indices, palette)
        stored, stored_size = read_bmp(path)
        if stored_size != size:
            raise SystemExit("{}: stored as {}x{}".format(path.name, *stored_size))
        check_hand(stored, size, hotspot, raised, "pencil" in source, grey, path.name)
        if args.preview:
            save_preview(args.preview, str(number), stored, hotspot)
        print("{}: {}x{}, {} colours".format(path.name, *size, len(np.unique(indices))))

    for number, text in BANNERS:
        rgb = make_banner(text)
        indices, palette = quantise(rgb, ~np.all(rgb == 255, axis=2))
        path = RESOURCES / "{}.bmp".format(number)
        write_bmp(path, indices, palette)
        stored, stored_size = read_bmp(path)
        if stored_size != BANNER_SIZE or not np.array_equal(stored, rgb):
            raise SystemExit("{}: stored image differs".format(path.name))
        if args.preview:
            save_preview(args.preview, str(number), stored)
        print("{}: {}x{}, {} colours".format(path.name, *BANNER_SIZE, len(np.unique(indices))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
