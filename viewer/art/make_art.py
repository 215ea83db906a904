#!/usr/bin/env python3
"""Draws the viewer's bitmaps and the plug-in's icons and writes them, with a resource script that
names them, into an output folder:

    make_art.py OUTPUT_FOLDER

The transport buttons and slider thumbs come in four sizes, for 96, 120, 144 and 192 dpi (step
factors 1, 1.25, 1.5 and 2 of their 96-dpi size), and in four states: normal, pressed, hover and
disabled. Pixels of the transparent colour RGB(0xEB, 0xEB, 0xE9) are not drawn by the controls, so
shape outlines against it are kept hard; glyph edges inside a shape are smoothed.
"""
import hashlib
import math
import os
import struct
import sys

TRANSPARENT = (0xEB, 0xEB, 0xE9)  # (R, G, B); the controls' COLORREF 0xE9EBEB
STEPS = (1.0, 1.25, 1.5, 2.0)     # 96, 120, 144, 192 dpi
SUPERSAMPLE = 4


# ---------------------------------------------------------------------------------------------
# Shapes: functions (x, y) -> bool in pixel coordinates of the bitmap.

def round_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def polygon(points):
    def inside(x, y):
        result = False
        n = len(points)
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def ring(cx, cy, r0, r1, start_deg, end_deg):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if d2 < r0 * r0 or d2 > r1 * r1:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        if start_deg <= end_deg:
            return start_deg <= angle <= end_deg
        return angle >= start_deg or angle <= end_deg
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


# ---------------------------------------------------------------------------------------------
# Canvas: rows of (R, G, B) or None (transparent).

class Canvas:
    def __init__(self, width, height, fill=None):
        self.width = width
        self.height = height
        self.pixels = [[fill for _ in range(width)] for _ in range(height)]

    def coverage(self, shape, x, y):
        # Whole pixels inside or outside (corners and centre agree) need no supersampling.
        probes = [shape(x + 0.02, y + 0.02), shape(x + 0.98, y + 0.02), shape(x + 0.02, y + 0.98),
                  shape(x + 0.98, y + 0.98), shape(x + 0.5, y + 0.5)]
        if all(probes):
            return 1.0
        if not any(probes):
            return 0.0
        hits = 0
        for sy in range(SUPERSAMPLE):
            for sx in range(SUPERSAMPLE):
                if shape(x + (sx + 0.5) / SUPERSAMPLE, y + (sy + 0.5) / SUPERSAMPLE):
                    hits += 1
        return hits / (SUPERSAMPLE * SUPERSAMPLE)

    def body(self, shape, colour_at):
        """A shape with hard edges: a pixel is drawn when at least half of it is inside."""
        for y in range(self.height):
            for x in range(self.width):
                if self.coverage(shape, x, y) >= 0.5:
                    self.pixels[y][x] = colour_at(x, y)

    def paint(self, shape, colour):
        """A shape smoothed against what is below it; over transparent pixels it is kept hard."""
        for y in range(self.height):
            for x in range(self.width):
                c = self.coverage(shape, x, y)
                if c <= 0.0:
                    continue
                below = self.pixels[y][x]
                if below is None:
                    if c >= 0.5:
                        self.pixels[y][x] = colour
                    continue
                self.pixels[y][x] = tuple(int(round(b + (f - b) * c)) for f, b in zip(colour, below))


def lerp(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def vertical_gradient(top, bottom, y0, y1):
    return lambda x, y: lerp(top, bottom, (y + 0.5 - y0) / max(1.0, y1 - y0))


# ---------------------------------------------------------------------------------------------
# Looks of the four states.

STATE_LOOK = {
    # body top, body bottom, rim, glyph
    'normal':   ((0x5A, 0x5C, 0x60), (0x2C, 0x2D, 0x30), (0x78, 0x7A, 0x80), (0xE6, 0xE8, 0xEC)),
    'pressed':  ((0x22, 0x23, 0x26), (0x3C, 0x3E, 0x42), (0x50, 0x52, 0x58), (0x9F, 0xC9, 0xFA)),
    'hover':    ((0x74, 0x77, 0x7D), (0x3A, 0x3C, 0x40), (0x9F, 0xC9, 0xFA), (0xFF, 0xFF, 0xFF)),
    'disabled': ((0x3A, 0x3A, 0x3C), (0x2A, 0x2A, 0x2C), (0x48, 0x48, 0x4A), (0x6C, 0x6C, 0x70)),
}


def button_body(canvas, look, radius):
    top, bottom, rim, _ = look
    w, h = canvas.width, canvas.height
    outer = round_rect(0, 0, w, h, radius)
    inner = round_rect(1, 1, w - 1, h - 1, max(0.5, radius - 1))
    canvas.body(outer, lambda x, y: rim)
    canvas.body(inner, vertical_gradient(top, bottom, 1, h - 1))


def glyph_play(w, h):
    s = h * 0.52
    cx, cy = w / 2 + s * 0.12, h / 2
    return polygon([(cx - s * 0.45, cy - s / 2), (cx + s * 0.55, cy), (cx - s * 0.45, cy + s / 2)])


def glyph_pause(w, h):
    s = h * 0.5
    cx, cy = w / 2, h / 2
    bar = s * 0.3
    gap = s * 0.16
    return union(rect(cx - gap - bar, cy - s / 2, cx - gap, cy + s / 2),
                 rect(cx + gap, cy - s / 2, cx + gap + bar, cy + s / 2))


def glyph_stop(w, h):
    s = min(w, h) * 0.42
    cx, cy = w / 2, h / 2
    return rect(cx - s / 2, cy - s / 2, cx + s / 2, cy + s / 2)


def glyph_speaker(w, h):
    s = h * 0.62
    cx, cy = w / 2 - s * 0.25, h / 2
    box = rect(cx - s * 0.42, cy - s * 0.18, cx - s * 0.15, cy + s * 0.18)
    cone = polygon([(cx - s * 0.18, cy - s * 0.18), (cx + s * 0.18, cy - s * 0.5),
                    (cx + s * 0.18, cy + s * 0.5), (cx - s * 0.18, cy + s * 0.18)])
    wave1 = ring(cx + s * 0.2, cy, s * 0.28, s * 0.38, 300, 60)
    wave2 = ring(cx + s * 0.2, cy, s * 0.52, s * 0.62, 305, 55)
    return union(box, cone, wave1, wave2)


def glyph_loop(w, h):
    s = h * 0.62
    cx, cy = w / 2, h / 2
    r1 = s * 0.5
    r0 = r1 - max(1.2, s * 0.16)
    arc = ring(cx, cy, r0, r1, 110, 40)
    # arrowhead at the end of the arc (40 degrees), pointing along the turn
    a = math.radians(40)
    ex, ey = cx + (r0 + r1) / 2 * math.cos(a), cy - (r0 + r1) / 2 * math.sin(a)
    head = s * 0.3
    arrow = polygon([(ex - head * 0.6, ey - head * 0.5), (ex + head * 0.6, ey - head * 0.5), (ex, ey + head * 0.45)])
    return union(arc, arrow)


def glyph_extract(w, h):
    s = h * 0.62
    cx, cy = w / 2, h / 2
    t = max(1.0, s * 0.12)
    frame = minus(rect(cx - s * 0.62, cy - s * 0.45, cx + s * 0.62, cy + s * 0.45),
                  rect(cx - s * 0.62 + t, cy - s * 0.45 + t, cx + s * 0.62 - t, cy + s * 0.45 - t))
    mountain = polygon([(cx - s * 0.45, cy + s * 0.33), (cx - s * 0.1, cy - s * 0.12),
                        (cx + s * 0.12, cy + s * 0.1), (cx + s * 0.25, cy - s * 0.02),
                        (cx + s * 0.48, cy + s * 0.33)])
    sun = circle(cx + s * 0.28, cy - s * 0.2, s * 0.09)
    return union(frame, mountain, sun)


def transport_button(w, h, state, glyph, radius_factor):
    look = STATE_LOOK[state]
    canvas = Canvas(w, h)
    button_body(canvas, look, h * radius_factor)
    g = glyph(w, h)
    if state == 'pressed':  # the glyph sinks by one pixel
        shape = g
        g = lambda x, y: shape(x - 1, y - 1)
    canvas.paint(g, look[3])
    return canvas


def knob(size, highlight):
    canvas = Canvas(size, size)
    r = size / 2.0
    rim = (0x9F, 0xC9, 0xFA) if highlight else (0xB0, 0xB2, 0xB8)
    top = (0xFF, 0xFF, 0xFF) if highlight else (0xE8, 0xEA, 0xEE)
    bottom = (0x7F, 0xB4, 0xF0) if highlight else (0x8C, 0x90, 0x98)
    canvas.body(circle(r, r, r), lambda x, y: rim)
    canvas.body(circle(r, r, max(0.5, r - 1)), vertical_gradient(top, bottom, 0, size))
    return canvas


def volume_thumb(size):
    # Drawn stretched into a framed square: fill it completely.
    canvas = Canvas(size, size, (0x5B, 0x5B, 0x5B))
    canvas.body(rect(0, 0, size, size), vertical_gradient((0xD8, 0xDA, 0xDE), (0x70, 0x73, 0x7A), 0, size))
    canvas.paint(circle(size / 2, size / 2, size * 0.18), (0x40, 0x40, 0x40))
    return canvas


def panel_background():
    canvas = Canvas(4, 40)
    canvas.body(rect(0, 0, 4, 40), vertical_gradient((0x3C, 0x3D, 0x40), (0x0F, 0x0F, 0x0F), 0, 40))
    return canvas


# ---------------------------------------------------------------------------------------------
# Files

def write_bmp(path, canvas):
    """24-bit bottom-up BMP; transparent pixels get the transparent colour."""
    w, h = canvas.width, canvas.height
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = canvas.pixels[y][x] or TRANSPARENT
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        data += row
    header = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(data), 0, 0, 14 + len(header))
    with open(path, 'wb') as f:
        f.write(file_header + header + data)


def icon_image(canvas):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, 1-bit AND mask."""
    w, h = canvas.width, canvas.height
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((w + 31) // 32) * 4
    for y in range(h - 1, -1, -1):
        bits = 0
        row_mask = bytearray()
        for x in range(w):
            p = canvas.pixels[y][x]
            if p is None:
                xor += b'\0\0\0\0'
                bits = (bits << 1) | 1
            else:
                xor += bytes((p[2], p[1], p[0], 0xFF))
                bits = bits << 1
            if x % 8 == 7:
                row_mask.append(bits & 0xFF)
                bits = 0
        if w % 8:
            row_mask.append((bits << (8 - w % 8)) & 0xFF)
        row_mask += b'\0' * (mask_stride - len(row_mask))
        mask += row_mask
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def write_ico(path, canvases):
    images = [icon_image(c) for c in canvases]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack('<BBBBHHII', c.width % 256, c.height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def plugin_icon(size, kind):
    """kind: 'plugin' (play symbol on a film strip), 'video' (film frame), 'audio' (note), 'media'."""
    canvas = Canvas(size, size)
    s = float(size)
    if kind == 'audio':
        canvas.body(round_rect(s * 0.06, s * 0.06, s * 0.94, s * 0.94, s * 0.18),
                    vertical_gradient((0x5C, 0xC8, 0x7A), (0x1E, 0x7A, 0x3C), 0, s))
        stem = rect(s * 0.58, s * 0.2, s * 0.66, s * 0.68)
        flag = polygon([(s * 0.58, s * 0.2), (s * 0.8, s * 0.3), (s * 0.8, s * 0.42), (s * 0.66, s * 0.34)])
        head = circle(s * 0.48, s * 0.7, s * 0.15)
        canvas.paint(union(stem, flag, head), (0xFF, 0xFF, 0xFF))
    elif kind == 'video':
        canvas.body(round_rect(s * 0.06, s * 0.14, s * 0.94, s * 0.86, s * 0.1),
                    vertical_gradient((0x4A, 0x8C, 0xE8), (0x1C, 0x44, 0x9C), 0, s))
        holes = []
        for i in range(4):
            x0 = s * (0.14 + i * 0.2)
            holes.append(rect(x0, s * 0.19, x0 + s * 0.1, s * 0.26))
            holes.append(rect(x0, s * 0.74, x0 + s * 0.1, s * 0.81))
        canvas.paint(union(*holes), (0x10, 0x20, 0x40))
        canvas.paint(rect(s * 0.14, s * 0.33, s * 0.86, s * 0.67), (0xDD, 0xEE, 0xFF))
    elif kind == 'media':
        canvas.body(round_rect(s * 0.1, s * 0.06, s * 0.9, s * 0.94, s * 0.12),
                    vertical_gradient((0xF0, 0xF0, 0xF4), (0xB0, 0xB4, 0xC0), 0, s))
        canvas.paint(glyph_play(s, s), (0x30, 0x60, 0xC0))
    else:
        canvas.body(circle(s / 2, s / 2, s * 0.46), vertical_gradient((0xFF, 0x9A, 0x3C), (0xC0, 0x40, 0x10), 0, s))
        canvas.paint(glyph_play(s, s), (0xFF, 0xFF, 0xFF))
    return canvas


def scaled(size, step):
    w, h = size
    return int(w * step), int(h * step)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    bitmaps = {}  # id -> (file name, canvas)

    def add(ident, name, canvas):
        if ident not in bitmaps:
            bitmaps[ident] = (name, canvas)

    def family(name, size, glyph, radius, ids, high_dpi_look=None):
        """ids: {state: (id96, id120, id144, id192)}. Ids shared between states above 96 dpi are
        drawn in the look of high_dpi_look."""
        for state, per_dpi in ids.items():
            for step, ident in zip(STEPS, per_dpi):
                look = state
                if step > 1.0 and high_dpi_look is not None:
                    shared = [s for s, p in ids.items() if p[STEPS.index(step)] == ident]
                    if len(shared) > 1:
                        look = high_dpi_look
                w, h = scaled(size, step)
                add(ident, '%s_%s_%d.bmp' % (name, look, int(step * 96)), transport_button(w, h, look, glyph, radius))

    family('play', (71, 29), glyph_play, 0.5, {
        'normal': (9024, 9190, 9191, 9192), 'pressed': (9023, 9193, 9194, 9195),
        'hover': (9030, 9199, 9200, 9201), 'disabled': (9028, 9196, 9197, 9198)})
    family('pause', (71, 29), glyph_pause, 0.5, {
        'normal': (9022, 9178, 9179, 9180), 'pressed': (9026, 9181, 9182, 9183),
        'hover': (9035, 9181, 9182, 9183), 'disabled': (9033, 9181, 9182, 9183)}, high_dpi_look='hover')
    family('stop', (24, 24), glyph_stop, 0.3, {
        'normal': (9021, 9130, 9131, 9132), 'pressed': (9025, 9130, 9131, 9132),
        'hover': (9039, 9130, 9131, 9132), 'disabled': (9037, 9130, 9131, 9132)}, high_dpi_look='normal')
    family('mute', (23, 20), glyph_speaker, 0.3, {
        'normal': (9044, 9142, 9143, 9144), 'pressed': (9042, 9145, 9146, 9147),
        'hover': (9043, 9148, 9149, 9150), 'disabled': (9041, 9151, 9152, 9153)})
    family('loop', (23, 20), glyph_loop, 0.3, {
        'normal': (9093, 9154, 9155, 9156), 'pressed': (9091, 9157, 9158, 9159),
        'hover': (9092, 9160, 9161, 9162), 'disabled': (9090, 9160, 9161, 9162)}, high_dpi_look='hover')
    family('extract', (23, 20), glyph_extract, 0.3, {
        'normal': (9118, 9166, 9167, 9168), 'pressed': (9116, 9169, 9170, 9171),
        'hover': (9117, 9172, 9173, 9174), 'disabled': (9115, 9172, 9173, 9174)}, high_dpi_look='hover')

    for step, plain, lit in zip(STEPS, (9127, 9202, 9203, 9204), (9128, 9205, 9206, 9207)):
        side = int(8 * step)
        add(plain, 'knob_%d.bmp' % int(step * 96), knob(side, False))
        add(lit, 'knob_lit_%d.bmp' % int(step * 96), knob(side, True))
    for step, ident in zip(STEPS, (9129, 9208, 9209, 9210)):
        side = int(13 * step)
        add(ident, 'volume_thumb_%d.bmp' % int(step * 96), volume_thumb(side))
    add(9126, 'panel_background.bmp', panel_background())

    icons = {109: 'plugin', 110: 'video', 111: 'audio', 112: 'media'}

    lines = ['// Generated by viewer/art/make_art.py: the viewer\'s bitmaps and the plug-in\'s icons.',
             '#include <windows.h>', 'LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US', '']
    digest = hashlib.sha256()
    for ident in sorted(bitmaps):
        name, canvas = bitmaps[ident]
        path = os.path.join(out, name)
        write_bmp(path, canvas)
        with open(path, 'rb') as f:
            digest.update(f.read())
        lines.append('%d BITMAP "%s"' % (ident, path.replace('\\', '/')))
    lines.append('')
    for ident in sorted(icons):
        path = os.path.join(out, 'icon_%s.ico' % icons[ident])
        write_ico(path, [plugin_icon(32, icons[ident]), plugin_icon(16, icons[ident])])
        with open(path, 'rb') as f:
            digest.update(f.read())
        lines.append('%d ICON "%s"' % (ident, path.replace('\\', '/')))
    # The digest makes the script change whenever a picture does, so the resources are rebuilt.
    lines.append('')
    lines.append('// art %s' % digest.hexdigest())
    script = '\n'.join(lines) + '\n'
    rc_path = os.path.join(out, 'ViewerArt.rc')
    old = None
    if os.path.exists(rc_path):
        with open(rc_path) as f:
            old = f.read()
    if old != script:
        with open(rc_path, 'w') as f:
            f.write(script)
    return 0


if __name__ == '__main__':
    sys.exit(main())
