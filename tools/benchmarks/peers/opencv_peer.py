#!/usr/bin/python3
"""Native OpenCV peer of the image benchmarks (Debian's python3-opencv on Debian's own python3).
Every operation works on images already in memory; prints "time <operation> <peer> <median ms>"
for each operation it knows and skips unknown names, so each benchmark passes the names its own
program printed. Later benchmarks add their operations to OPERATIONS.

    opencv_peer.py FOLDER THREADS RUNS OPERATION...
"""
import math
import os
import sys
import time

import cv2
import numpy as np


def load(folder, name, channels, dtype, width, height):
    data = np.fromfile(os.path.join(folder, name), dtype=dtype)
    return data.reshape(height, width, channels)


class Images:
    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, "size.txt")) as f:
            self.width, self.height = (int(v) for v in f.read().split())
        w, h = self.width, self.height
        self.bgr8 = load(folder, "bgr8.raw", 3, np.uint8, w, h)
        self.bgra8 = load(folder, "bgra8.raw", 4, np.uint8, w, h)
        self.rgba16 = load(folder, "rgba16.raw", 4, "<u2", w, h).astype(np.uint16)
        self.bgr32f = self.bgr8.astype(np.float32) * np.float32(1.0 / 255.0)
        self.pre8 = premultiply(self.bgra8, 255)
        self.pre16 = premultiply(self.rgba16, 65535)
        self.bgr8_6mp = np.ascontiguousarray(self.bgr8[:2000, :3000])
        self.rgb16 = np.ascontiguousarray(self.rgba16[:, :, :3])
        self._y8 = None
        self._bayer16 = None

    @property
    def ycrcb32f(self):
        # The float YCrCb image the inverse conversion starts from, made once outside the timed runs.
        if not hasattr(self, "_ycrcb32f"):
            self._ycrcb32f = cv2.cvtColor(self.bgr32f, cv2.COLOR_BGR2YCrCb)
        return self._ycrcb32f

    @property
    def y8(self):
        # The Y plane of the colour image, made once outside the timed runs.
        if self._y8 is None:
            self._y8 = np.ascontiguousarray(cv2.cvtColor(self.bgr8, cv2.COLOR_BGR2YCrCb)[:, :, 0])
        return self._y8


    @property
    def y16(self):
        # The luma of the 16-bit image as the benchmark makes it, made once outside the timed runs.
        if not hasattr(self, "_y16"):
            r, g, b = (self.rgba16[:, :, i].astype(np.uint32) for i in range(3))
            self._y16 = np.ascontiguousarray(((306 * r + 601 * g + 117 * b + 512) >> 10).astype(np.uint16))
        return self._y16

    @property
    def bayer16(self):
        # The RGGB mosaic of the 16-bit image (red at even rows and columns), made once outside the
        # timed runs.
        if self._bayer16 is None:
            m = np.empty((self.height, self.width), np.uint16)
            m[0::2, 0::2] = self.rgba16[0::2, 0::2, 0]
            m[0::2, 1::2] = self.rgba16[0::2, 1::2, 1]
            m[1::2, 0::2] = self.rgba16[1::2, 0::2, 1]
            m[1::2, 1::2] = self.rgba16[1::2, 1::2, 2]
            self._bayer16 = m
        return self._bayer16


BAYER_PEERS = [
    ("opencv-bilinear", lambda im: cv2.cvtColor(im.bayer16, cv2.COLOR_BayerRG2RGB)),
    ("opencv-EA", lambda im: cv2.cvtColor(im.bayer16, cv2.COLOR_BayerRG2RGB_EA)),
]


def alpha4(image, full):
    a = cv2.extractChannel(image, 3)
    return cv2.merge([a, a, a, np.full_like(a, full)])


def premultiply(image, full):
    return cv2.multiply(image, alpha4(image, full), scale=1.0 / full)


def unpremultiply(image, full):
    return cv2.divide(image, alpha4(image, full), scale=float(full))


def bounding_rect(image):
    alpha = cv2.extractChannel(image, 3)
    if alpha.dtype != np.uint8:
        alpha = cv2.compare(alpha, 0, cv2.CMP_NE)
    return cv2.boundingRect(alpha)


_constants = {}


def solid_colour(image, alpha):
    # The colour laid over the image by weights: image * (1 - alpha) + colour * alpha; the colour
    # image is made once outside the timed runs.
    key = ("solid", image.dtype.str, image.shape)
    if key not in _constants:
        full = 255 if image.dtype == np.uint8 else 65535
        bgr = (90 / 256, 40 / 256, 200 / 256) if image.shape[2] == 4 and image.dtype == np.uint8 else (200 / 256, 40 / 256, 90 / 256)
        colour = np.empty_like(image)
        for k in range(3):
            colour[:, :, k] = int(bgr[k] * full)
        colour[:, :, 3] = full
        _constants[key] = colour
    return cv2.addWeighted(image, 1.0 - alpha, _constants[key], alpha, 0)


def scaled(image, factor, interpolation):
    h, w = image.shape[:2]
    return cv2.resize(image, (int(w * factor), int(h * factor)), interpolation=interpolation)


def bevel(image):
    # Emboss then bump-map blend as filter2D and arithmetic: the luma's central differences, the
    # lit normal's grey, and the base shifted by it.
    full = 255.0 if image.dtype == np.uint8 else 65535.0
    pixels = image.astype(np.float32) * np.float32(1.0 / full)
    weights = np.array([[0.0722, 0.7152, 0.2126, 0.0]] if image.dtype == np.uint8 else [[0.2126, 0.7152, 0.0722, 0.0]],
                       np.float32)
    luma = cv2.transform(pixels, weights)
    gx = cv2.filter2D(luma, cv2.CV_32F, np.array([[-0.5, 0.0, 0.5]], np.float32), borderType=cv2.BORDER_CONSTANT)
    gy = cv2.filter2D(luma, cv2.CV_32F, np.array([[-0.5], [0.0], [0.5]], np.float32), borderType=cv2.BORDER_CONSTANT)
    w, t, e = -8.0 * 0.6666667, np.pi * 120 * 0.0055555557, np.pi / 2 * 400 * 0.00125
    lx, ly, lz = np.cos(e) * np.cos(t), np.cos(e) * np.sin(t), np.sin(e)
    nx, ny = gx * np.float32(w), gy * np.float32(w)
    length = cv2.sqrt(cv2.add(cv2.add(cv2.multiply(nx, nx), cv2.multiply(ny, ny)), 1.0))
    dot = cv2.divide(cv2.add(cv2.addWeighted(nx, lx, ny, ly, 0), float(lz)), length)
    shift = cv2.multiply(cv2.subtract(dot, float(lz)), 0.75)
    out = cv2.add(pixels, cv2.merge([shift, shift, shift, np.zeros_like(shift)]))
    return (np.clip(out, 0.0, 1.0) * np.float32(full)).astype(image.dtype)


_targets = {}


def rotate(image, degrees, interpolation, reuse=False):
    # A clockwise turn about the centre into the bounding box of the turned picture; with reuse,
    # into an output made once.
    h, w = image.shape[:2]
    a = math.radians(degrees)
    bw = int(abs(math.cos(a) * w + math.sin(a) * h))
    bh = int(abs(math.cos(a) * h + math.sin(a) * w))
    m = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), -degrees, 1.0)
    m[0, 2] += bw / 2.0 - w / 2.0
    m[1, 2] += bh / 2.0 - h / 2.0
    if not reuse:
        return cv2.warpAffine(image, m, (bw, bh), flags=interpolation, borderMode=cv2.BORDER_CONSTANT)
    key = (image.shape, interpolation)
    if key not in _targets:
        _targets[key] = np.zeros((bh, bw) + image.shape[2:], image.dtype)
    return cv2.warpAffine(image, m, (bw, bh), dst=_targets[key], flags=interpolation,
                          borderMode=cv2.BORDER_CONSTANT)


def trapezoid(image):
    # The picture's corners carried to a trapezoid whose top is a tenth narrower on each side.
    h, w = image.shape[:2]
    src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    dst = np.float32([[w // 10, 0], [w - w // 10, 0], [w, h], [0, h]])
    m = cv2.getPerspectiveTransform(src, dst)
    return cv2.warpPerspective(image, m, (w, h), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT)


# Local contrast: the radius lists of kernel 2 from 2000 and 400 (IterDivFac 5), each pass a box of
# 2 (R / 2) + 1 on the previous result; the channel minimum and maximum planes as the maps.
LEVEL_RADII_WHITE = [3, 16, 80, 400, 2000]
LEVEL_RADII_BLACK = [3, 16, 80, 400]
_planes = {}


def min_max_planes(image, deep):
    key = (id(image), deep)
    if key not in _planes:
        channels = cv2.split(image)[:3]
        lo = cv2.min(cv2.min(channels[0], channels[1]), channels[2])
        hi = cv2.max(cv2.max(channels[0], channels[1]), channels[2])
        if deep:
            lo = (lo >> 8).astype(np.uint8)
            hi = (hi >> 8).astype(np.uint8)
        _planes[key] = (lo, hi)
    return _planes[key]


def level_boxes(image, deep):
    lo, hi = min_max_planes(image, deep)
    for plane, radii in ((lo, LEVEL_RADII_BLACK), (hi, LEVEL_RADII_WHITE)):
        for r in radii:
            k = 2 * (r // 2) + 1
            plane = cv2.boxFilter(plane, -1, (k, k), borderType=cv2.BORDER_REPLICATE)
    return plane


def clahe(im):
    return cv2.createCLAHE(clipLimit=2.0, tileGridSize=(8, 8)).apply(im.y8)


BRIGHTEN_LUT = np.linspace(1.6, 1.0, 256, dtype=np.float32).reshape(1, 256)
DARKEN_LUT = np.linspace(1.0, 1.3, 256, dtype=np.float32).reshape(1, 256)


def gain_chain(image, deep):
    lo, hi = min_max_planes(image, deep)
    gain = cv2.multiply(cv2.LUT(hi, BRIGHTEN_LUT), cv2.LUT(lo, DARKEN_LUT))
    gains = cv2.merge([gain] * image.shape[2])
    return cv2.multiply(image, gains, dtype=cv2.CV_16U if deep else cv2.CV_8U)
def lens_maps(im):
    # The barrel correction of amount 10 as a sampling map (r = rd (1 + k rn^2) inverted by a few
    # fixed-point steps), made once outside the timed runs.
    if getattr(im, "_lens", None) is None:
        w, h = im.width, im.height
        cx, cy, d, k = w // 2, h // 2, np.hypot(w, h), 0.1
        xs, ys = np.meshgrid(np.arange(w, dtype=np.float32) - cx, np.arange(h, dtype=np.float32) - cy)
        rd = np.hypot(xs, ys) / d
        r = rd.copy()
        for _ in range(4):
            r = rd / (1.0 + k * r * r)
        ratio = np.where(rd > 0, r / np.maximum(rd, 1e-12), 1.0).astype(np.float32)
        im._lens = ((xs * ratio + cx).astype(np.float32), (ys * ratio + cy).astype(np.float32))
    return im._lens


def histograms(image, bins, top, gray_code):
    # The three colour channels and a luminance plane, each into its own histogram.
    hists = [cv2.calcHist([image], [c], None, [bins], [0, top]) for c in range(3)]
    hists.append(cv2.calcHist([cv2.cvtColor(image, gray_code)], [0], None, [bins], [0, top]))
    return hists


def composite_images(im):
    # The composite benchmark's images: the base is the picture mirrored left to right (made opaque),
    # the layer the picture with its alpha, the mask that alpha. Made once, outside the timed runs.
    if getattr(im, "_composite", None) is None:
        base32 = cv2.flip(im.bgra8, 1)
        base32[:, :, 3] = 255
        im._composite = (base32, cv2.flip(im.bgr8, 1), np.ascontiguousarray(im.bgra8[:, :, 3]))
    return im._composite


def over(im, opacity):
    base32, _, _ = composite_images(im)
    a = im.bgra8[:, :, 3].astype(np.float32) * np.float32(opacity / 255.0)
    return cv2.blendLinear(im.bgra8, base32, a, np.float32(1.0) - a)


def screen(a, b):
    return cv2.subtract(255, cv2.multiply(cv2.subtract(255, a), cv2.subtract(255, b), scale=1.0 / 255.0))


def masked(im):
    _, base24, mask = composite_images(im)
    w = mask.astype(np.float32) * np.float32(1.0 / 255.0)
    return cv2.blendLinear(im.bgr8, base24, w, np.float32(1.0) - w)


def float_rgba(im):
    # The 8-bit image as float RGBA in 0..1, the form the effect layer computes in; made once.
    if getattr(im, "_float_rgba", None) is None:
        im._float_rgba = im.bgra8.astype(np.float32) * np.float32(1.0 / 255.0)
    return im._float_rgba


def graph13(im):
    # The benchmark's 13-node graph with OpenCV on float RGBA, the result back to 8 bits.
    src = float_rgba(im)
    h, w = src.shape[:2]
    half = cv2.resize(src, (w // 2, h // 2), interpolation=cv2.INTER_LINEAR)
    up = cv2.resize(cv2.GaussianBlur(half, (0, 0), 8.0), (w, h), interpolation=cv2.INTER_LINEAR)
    sharp = cv2.addWeighted(src, 1.5, cv2.GaussianBlur(up, (0, 0), 2.0), -0.5, 0.0)
    soft = cv2.GaussianBlur(sharp, (0, 0), 4.0)
    back = cv2.resize(cv2.resize(soft, (w // 2, h // 2), interpolation=cv2.INTER_LINEAR), (w, h),
                      interpolation=cv2.INTER_LINEAR)
    out = cv2.addWeighted(src, 0.5, back, 0.5, 0.0)
    return (np.clip(out, 0.0, 1.0) * np.float32(255.0)).astype(np.uint8)


def lens_remap(im, interpolation):
    mx, my = lens_maps(im)
    return cv2.remap(im.bgr8, mx, my, interpolation)

def hsl_shift(image, hue, saturation):
    # The HLS round trip with the hue turned and the saturation raised (full-range hue).
    hls = cv2.cvtColor(image, cv2.COLOR_BGR2HLS_FULL)
    hls[:, :, 0] += np.uint8(hue)
    hls[:, :, 2] = cv2.add(hls[:, :, 2], saturation)
    return cv2.cvtColor(hls, cv2.COLOR_HLS2BGR_FULL)


def saturate(image, percent):
    # Each channel mixed with the weighted grey: k x channel + (1 - k) x grey.
    k = 1.0 + percent / 100.0
    grey = cv2.transform(image, np.array([[21 / 256.0, 156 / 256.0, 79 / 256.0]], np.float32))
    return cv2.addWeighted(image, k, cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR), 1.0 - k, 0.0)


_MAPS = {}


def warp_maps(width, height, kind):
    # The source positions of the swirl and the ripple of the colour benchmark, computed once
    # outside the timed runs.
    key = (width, height, kind)
    if key not in _MAPS:
        y, x = np.mgrid[0:height, 0:width].astype(np.float64)
        cx, cy = width * 0.5, height * 0.5
        dx, dy = x - cx, y - cy
        d = np.sqrt(dx * dx + dy * dy)
        theta = np.arctan2(dy, dx)
        diagonal = math.hypot(width, height)
        if kind == "swirl":
            R = diagonal * 0.5
            twist = np.where(d < R, np.cos(np.minimum(d / R, 1.0) * math.pi / 2) * 100 * math.pi / 200, 0.0)
            r = d
            theta = theta + twist
        else:
            r = d + np.sin(d / (20 * diagonal * 0.0004)) * 10 * diagonal * 0.002
        _MAPS[key] = ((np.cos(theta) * r + cx).astype(np.float32), (np.sin(theta) * r + cy).astype(np.float32))
    return _MAPS[key]


def remap(image, kind):
    mx, my = warp_maps(image.shape[1], image.shape[0], kind)
    return cv2.remap(image, mx, my, cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT)


# Tone-map graph peers. The 8-bit colour image and the 16-bit one as float BGR, made once outside
# the timed runs.
_tone = {}


def float_bgr(im, wide):
    key = ("bgr32f", wide)
    if key not in _tone:
        if wide:
            _tone[key] = cv2.cvtColor(im.rgba16, cv2.COLOR_RGBA2BGR).astype(np.float32) * np.float32(1.0 / 65535.0)
        else:
            _tone[key] = im.bgr32f
    return _tone[key]


def guided(image, radius, eps):
    return cv2.ximgproc.guidedFilter(image, image, radius, eps)


def skin_tune(im, wide):
    # Skin-coloured pixels (a Cr/Cb box) smoothed by a guided filter of the blur's deviation and
    # brightened by half the distance to white, both by the blurred mask times 0.5.
    image = float_bgr(im, wide)
    ycrcb = cv2.cvtColor(image, cv2.COLOR_BGR2YCrCb)
    mask = cv2.inRange(ycrcb, (0.0, 133 / 255.0, 77 / 255.0), (1.0, 173 / 255.0, 127 / 255.0))
    weight = cv2.GaussianBlur(mask.astype(np.float32) * np.float32(0.5 / 255.0), (0, 0), 4.0)
    weight = cv2.merge([weight, weight, weight])
    smooth = guided(image, 36, 0.01)
    c1 = cv2.add(image, cv2.multiply(cv2.subtract(smooth, image), weight))
    return cv2.add(c1, cv2.multiply(cv2.subtract(1.0, c1), cv2.multiply(weight, 0.5)))


def dark_channel_dehaze(im, wide, detail):
    # He et al.'s dark channel prior: the per-pixel channel minimum eroded over 15 x 15, the
    # atmosphere from its brightest 0.1 %, the transmission 1 - 0.95 dark(I / A) smoothed by a
    # Gaussian, J = (I - A) / max(t, 0.1) + A; with detail, cv2.detailEnhance afterwards.
    image = float_bgr(im, wide)
    kernel = np.ones((15, 15), np.uint8)
    dark = cv2.erode(cv2.min(cv2.min(image[:, :, 0], image[:, :, 1]), image[:, :, 2]), kernel)
    flat = dark.reshape(-1)
    count = max(1, flat.size // 1000)
    brightest = np.argpartition(flat, -count)[-count:]
    atmosphere = image.reshape(-1, 3)[brightest].max(axis=0)
    normalised = cv2.divide(image, cv2.merge([np.full_like(dark, float(a)) for a in atmosphere]))
    t = 1.0 - 0.95 * cv2.erode(cv2.min(cv2.min(normalised[:, :, 0], normalised[:, :, 1]), normalised[:, :, 2]), kernel)
    t = cv2.max(cv2.GaussianBlur(t, (0, 0), 7.5), 0.1)
    a3 = cv2.merge([np.full_like(dark, float(a)) for a in atmosphere])
    out = cv2.add(cv2.divide(cv2.subtract(image, a3), cv2.merge([t, t, t])), a3)
    if detail:
        out8 = (np.clip(out, 0.0, 1.0) * np.float32(255.0)).astype(np.uint8)
        return cv2.detailEnhance(out8, sigma_s=10, sigma_r=0.15)
    return out


TONE_MAP_OPERATIONS = {}
for _wide, _depth in ((False, "8"), (True, "16")):
    _tag = "" if not _wide else "-8bit"
    TONE_MAP_OPERATIONS.update({
        "tonemap-passthrough" + _depth: [("numpy-copy", (lambda w: lambda im: (im.rgba16 if w else im.bgra8).copy())(_wide))],
        "skintune" + _depth: [("opencv-guidedFilter-mask", (lambda w: lambda im: skin_tune(im, w))(_wide))],
        "ltm-luminance" + _depth: [("opencv-edgePreservingFilter" + _tag,
                                    lambda im: cv2.edgePreservingFilter(im.bgr8, flags=cv2.RECURS_FILTER, sigma_s=64, sigma_r=0.4)),
                                   ("opencv-guidedFilter", (lambda w: lambda im: guided(float_bgr(im, w), 64, 0.01))(_wide))],
        "ltm-rgb" + _depth: [("opencv-edgePreservingFilter" + _tag,
                              lambda im: cv2.edgePreservingFilter(im.bgr8, flags=cv2.RECURS_FILTER, sigma_s=64, sigma_r=0.4)),
                             ("opencv-guidedFilter", (lambda w: lambda im: guided(float_bgr(im, w), 64, 0.01))(_wide))],
        "dehaze-q0-" + _depth: [("opencv-darkchannel", (lambda w: lambda im: dark_channel_dehaze(im, w, False))(_wide))],
        "dehaze-q1-" + _depth: [("opencv-darkchannel-detailEnhance", (lambda w: lambda im: dark_channel_dehaze(im, w, True))(_wide))],
        "dehaze-q2-" + _depth: [("opencv-darkchannel-detailEnhance", (lambda w: lambda im: dark_channel_dehaze(im, w, True))(_wide))],
    })

_TABLES = {}


def curve_table(name, deep):
    # The tone curve of an adjustment as a lookup table of every level (made once, outside the
    # timed runs): the exposure (+0.5 stops, contrast 0.2), threshold (white from half the range
    # on, each channel by itself) and levels (16 to 235, gamma 1.2) of the adjustment benchmark.
    key = (name, deep)
    if key not in _TABLES:
        top = 65535 if deep else 255
        x = np.arange(top + 1, dtype=np.float64) / top
        if name == "exposure":
            y = (x * 2.0 ** 0.5 - 0.5) * 1.2 + 0.5
        elif name == "threshold":
            y = np.where(x >= 0.5, 1.0, 0.0)
        else:
            y = np.clip((x - 16 / 255.0) / (219 / 255.0), 0.0, 1.0) ** (1 / 1.2)
        _TABLES[key] = np.clip(np.round(y * top), 0, top).astype(np.uint16 if deep else np.uint8)
    return _TABLES[key]


def hls_float(image16):
    # The HLS round trip of the 16-bit image in float, hue turned and saturation raised.
    rgb = image16[:, :, :3].astype(np.float32) * np.float32(1.0 / 65535.0)
    hls = cv2.cvtColor(rgb, cv2.COLOR_RGB2HLS)
    hls[:, :, 0] = np.mod(hls[:, :, 0] + 54.0, 360.0)
    hls[:, :, 2] = np.minimum(hls[:, :, 2] * 1.2, 1.0)
    return (cv2.cvtColor(hls, cv2.COLOR_HLS2RGB) * 65535.0).astype(np.uint16)


def grey_matrix(deep):
    # Black and white: the weighted grey (0.3 R, 0.59 G, 0.11 B) plus the brightness offset in
    # every colour channel, alpha kept.
    top = 65535.0 if deep else 255.0
    w = [0.3, 0.59, 0.11, 0.0] if deep else [0.11, 0.59, 0.3, 0.0]
    return np.array([w + [0.05 * top]] * 3 + [[0.0, 0.0, 0.0, 1.0, 0.0]], np.float32)


def unsharp_adjustment(image):
    # The source plus its difference to a Gaussian blur of deviation 10 (strength 0.5 doubled).
    blurred = cv2.GaussianBlur(image, (0, 0), 10.0)
    return cv2.addWeighted(image, 2.0, blurred, -1.0, 0.0)


def layer_inputs(im):
    # The layer benchmark's inputs: the picture premultiplied (the layer) and its mirror image (the
    # base), as float RGBA in 0..1, and the alpha plane; made once, outside the timed runs.
    if getattr(im, "_layer", None) is None:
        pre = im.pre8.astype(np.float32) * np.float32(1.0 / 255.0)
        im._layer = (pre, np.ascontiguousarray(pre[:, ::-1]), np.ascontiguousarray(im.bgra8[:, :, 3]))
    return im._layer


def layer_blend(im, mode):
    # The blend's basic formula on straight colour with NumPy: f(F, B) Fa Ba + F Fa (1 - Ba) + B Ba (1 - Fa).
    f_pre, b_pre, _ = layer_inputs(im)
    fa, ba = f_pre[:, :, 3:4], b_pre[:, :, 3:4]
    with np.errstate(divide="ignore", invalid="ignore"):
        F = np.where(fa > 0, f_pre[:, :, :3] / fa, 0)
        B = np.where(ba > 0, b_pre[:, :, :3] / ba, 0)
    if mode == "multiply":
        mixed = F * B
    elif mode == "overlay":
        mixed = np.where(B < 0.5, 2 * F * B, 1 - 2 * (1 - F) * (1 - B))
    elif mode == "softlight":
        mixed = np.where(F < 0.5, B * (1 + (1 - B) * (2 * F - 1)),
                         np.where(B < 9 / 64, ((9 - 18 * F) * B + 5.76 * F - 1.88) * B, B + (np.sqrt(B) - B) * (2 * F - 1)))
    else:  # hue: F's hue with B's saturation and luminosity
        weights = np.array([0.11, 0.59, 0.30], np.float32)
        hi, lo = F.max(axis=2, keepdims=True), F.min(axis=2, keepdims=True)
        sat_b = B.max(axis=2, keepdims=True) - B.min(axis=2, keepdims=True)
        with np.errstate(divide="ignore", invalid="ignore"):
            c = np.where(hi > lo, (F - lo) * sat_b / (hi - lo), 0)
        c = c + ((B * weights).sum(axis=2, keepdims=True) - (c * weights).sum(axis=2, keepdims=True))
        mixed = np.clip(c, 0, 1)
    out = mixed * fa * ba + F * fa * (1 - ba) + B * ba * (1 - fa)
    return (np.clip(out, 0, 1) * 255 + 0.5).astype(np.uint8)


def layer_over(im):
    f_pre, b_pre, _ = layer_inputs(im)
    return (np.clip(f_pre + (1 - f_pre[:, :, 3:4]) * b_pre, 0, 1) * 255 + 0.5).astype(np.uint8)


def layer_shadow(im):
    _, _, alpha = layer_inputs(im)
    blurred = cv2.GaussianBlur(alpha, (91, 91), 15.0)
    return np.dstack([np.zeros_like(blurred)] * 3 + [blurred])


def directional_kernel(sigma, degrees):
    # The directional blur as a 2D kernel: the Gaussian taps along (cos a, -sin a), each spread
    # bilinearly over the four pixels around its point.
    r = int(np.ceil(3 * sigma))
    w = np.exp(-np.arange(-r, r + 1) ** 2 / (2.0 * sigma * sigma))
    w /= w.sum()
    a = np.radians(degrees)
    dx, dy = np.cos(a), -np.sin(a)
    size = 2 * r + 3
    k = np.zeros((size, size), np.float32)
    for t in range(-r, r + 1):
        fx, fy = t * dx, t * dy
        x0, y0 = int(np.floor(fx)), int(np.floor(fy))
        tx, ty = fx - x0, fy - y0
        for (ox, oy, wt) in ((x0, y0, (1 - tx) * (1 - ty)), (x0 + 1, y0, tx * (1 - ty)), (x0, y0 + 1, (1 - tx) * ty),
                             (x0 + 1, y0 + 1, tx * ty)):
            k[oy + r + 1, ox + r + 1] += w[t + r] * wt
    return k


def layer_affine(im, degrees, dx, dy):
    h, w = im.bgra8.shape[:2]
    m = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), -degrees, 1.0) if degrees else np.float32([[1, 0, dx], [0, 1, dy]])
    return cv2.warpAffine(im.pre8, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)


def layer_opacity_mask(im):
    _, b_pre, alpha = layer_inputs(im)
    return (b_pre * (alpha[:, :, None].astype(np.float32) * np.float32(1.0 / 255.0)) * 255 + 0.5).astype(np.uint8)


EDGE3 = np.array([[-1, -1, -1], [-1, 8, -1], [-1, -1, -1]], np.float32)
GAMMA_LUT = np.array([min(255, int(255 * (i / 255.0) ** 0.6 + 0.5)) for i in range(256)], np.uint8)


# Channel gains standing in for the white balance's (the time does not depend on them).
WB_GAINS = (1 / 0.92, 1.0, 1 / 1.07, 1.0)

OPERATIONS = {
    "adjust-exposure8": [("opencv-LUT", lambda im: cv2.LUT(im.bgra8, curve_table("exposure", False)))],
    "adjust-exposure16": [("numpy-take", lambda im: np.take(curve_table("exposure", True), im.rgba16))],
    "adjust-levels8": [("opencv-LUT", lambda im: cv2.LUT(im.bgra8, curve_table("levels", False)))],
    "adjust-levels16": [("numpy-take", lambda im: np.take(curve_table("levels", True), im.rgba16))],
    "adjust-hsl8": [("opencv-HLS", lambda im: hsl_shift(im.bgr8, 77, 26))],
    "adjust-vibrance8": [("opencv-HLS", lambda im: hsl_shift(im.bgr8, 0, 40))],
    "adjust-vibrance16": [("opencv-HLS-float", lambda im: hls_float(im.rgba16))],
    "adjust-threshold8": [("opencv-LUT", lambda im: cv2.LUT(im.bgra8, curve_table("threshold", False)))],
    "adjust-threshold16": [("numpy-take", lambda im: np.take(curve_table("threshold", True), im.rgba16))],
    "adjust-unsharp8": [("opencv-GaussianBlur-addWeighted", lambda im: unsharp_adjustment(im.bgra8))],
    "adjust-unsharp16": [("opencv-GaussianBlur-addWeighted", lambda im: unsharp_adjustment(im.rgba16))],
    "adjust-hsl16": [("opencv-HLS-float", lambda im: hls_float(im.rgba16))],
    "adjust-blackwhite8": [("opencv-transform", lambda im: cv2.transform(im.bgra8, grey_matrix(False)))],
    "adjust-blackwhite16": [("opencv-transform", lambda im: cv2.transform(im.rgba16, grey_matrix(True)))],
    "adjust-whitebalance8": [("opencv-transform", lambda im: cv2.transform(im.bgra8, np.diag(WB_GAINS).astype(np.float32)))],
    "adjust-whitebalance16": [("opencv-transform", lambda im: cv2.transform(im.rgba16, np.diag(WB_GAINS[::-1][1:] + (1.0,)).astype(np.float32)))],
    "adjust-wbfilter8": [("opencv-multiply", lambda im: cv2.multiply(im.bgra8, WB_GAINS))],
    "adjust-wbfilter16": [("opencv-multiply", lambda im: cv2.multiply(im.rgba16, WB_GAINS[::-1][1:] + (1.0,)))],
    "adjust-clarity8": [("opencv-detailEnhance", lambda im: cv2.detailEnhance(im.bgr8, sigma_s=10, sigma_r=0.15))],
    "d2d-blur25": [("opencv-GaussianBlur-float",
                    lambda im: (cv2.GaussianBlur(float_rgba(im), (0, 0), 25.0) * np.float32(255.0)).astype(np.uint8))],
    "d2d-graph13": [("opencv-float", graph13)],
    "layer-blend-multiply": [("numpy", lambda im: layer_blend(im, "multiply"))],
    "layer-blend-overlay": [("numpy", lambda im: layer_blend(im, "overlay"))],
    "layer-blend-softlight": [("numpy", lambda im: layer_blend(im, "softlight"))],
    "layer-blend-hue": [("numpy", lambda im: layer_blend(im, "hue"))],
    "layer-composite-over": [("numpy", layer_over)],
    "layer-shadow15": [("opencv-GaussianBlur", layer_shadow)],
    "layer-dilate31": [("opencv-dilate", lambda im: cv2.dilate(im.pre8, np.ones((31, 31), np.uint8)))],
    "layer-convolve3": [("opencv-filter2D", lambda im: cv2.filter2D(im.pre8, -1, EDGE3))],
    "layer-table256": [("opencv-LUT", lambda im: cv2.LUT(im.pre8, GAMMA_LUT))],
    "layer-directional10": [("opencv-filter2D", lambda im: cv2.filter2D(im.pre8, -1, directional_kernel(10.0, 30.0)))],
    "layer-affine-translate": [("opencv-warpAffine", lambda im: layer_affine(im, 0, 25, 25))],
    "layer-affine-rotate10": [("opencv-warpAffine", lambda im: layer_affine(im, 10, 0, 0))],
    "layer-opacitymask": [("numpy", layer_opacity_mask)],
    "over100": [("opencv-blendLinear", lambda im: over(im, 1.0))],
    "over60": [("opencv-blendLinear", lambda im: over(im, 0.6))],
    "multiply24": [("opencv", lambda im: cv2.multiply(im.bgr8, composite_images(im)[1], scale=1.0 / 255.0))],
    "screen24": [("opencv", lambda im: screen(im.bgr8, composite_images(im)[1]))],
    "masked24": [("opencv-blendLinear", masked)],
    "lens-cubic-ca": [("opencv-remap-cubic", lambda im: lens_remap(im, cv2.INTER_CUBIC))],
    "lens-linear-ca": [("opencv-remap-linear", lambda im: lens_remap(im, cv2.INTER_LINEAR))],
    "lens-cubic-defringe": [("opencv-remap-cubic", lambda im: lens_remap(im, cv2.INTER_CUBIC))],
    "histogram24": [("opencv-calcHist", lambda im: histograms(im.bgr8, 256, 256, cv2.COLOR_BGR2GRAY))],
    "histogram32": [("opencv-calcHist", lambda im: histograms(im.bgra8, 256, 256, cv2.COLOR_BGRA2GRAY))],
    "histogram64": [("opencv-calcHist", lambda im: histograms(im.rgba16, 256, 65536, cv2.COLOR_RGBA2GRAY))],
    "rotate7.5-bilinear-24": [("opencv-warpAffine", lambda im: rotate(im.bgr8, 7.5, cv2.INTER_LINEAR))],
    "rotate7.5-bicubic-24": [("opencv-warpAffine", lambda im: rotate(im.bgr8, 7.5, cv2.INTER_CUBIC))],
    "rotate7.5-bilinear-32": [("opencv-warpAffine", lambda im: rotate(im.bgra8, 7.5, cv2.INTER_LINEAR))],
    "rotate7.5-bicubic-32": [("opencv-warpAffine", lambda im: rotate(im.bgra8, 7.5, cv2.INTER_CUBIC))],
    "rotate7.5-bilinear-24-into": [("opencv-warpAffine", lambda im: rotate(im.bgr8, 7.5, cv2.INTER_LINEAR, True))],
    "rotate7.5-bicubic-24-into": [("opencv-warpAffine", lambda im: rotate(im.bgr8, 7.5, cv2.INTER_CUBIC, True))],
    "rotate7.5-bilinear-32-into": [("opencv-warpAffine", lambda im: rotate(im.bgra8, 7.5, cv2.INTER_LINEAR, True))],
    "rotate7.5-bicubic-32-into": [("opencv-warpAffine", lambda im: rotate(im.bgra8, 7.5, cv2.INTER_CUBIC, True))],
    "perspective-bicubic-24": [("opencv-warpPerspective", lambda im: trapezoid(im.bgr8))],
    "downscale0.25-24": [
        ("opencv-resize-area",
         lambda im: cv2.resize(im.bgr8, (im.width // 4, im.height // 4), interpolation=cv2.INTER_AREA))
    ],
    "copy8": [("numpy-copy", lambda im: im.bgra8.copy())],
    "copy16": [("numpy-copy", lambda im: im.rgba16.copy())],
    "runner-probe8": [("numpy-copy", lambda im: im.bgra8.copy())],
    "runner-probe16": [("numpy-copy", lambda im: im.rgba16.copy())],
    "runner-solidcolor8": [("opencv-addWeighted", lambda im: solid_colour(im.bgra8, 0.3))],
    "runner-solidcolor16": [("opencv-addWeighted", lambda im: solid_colour(im.rgba16, 0.3))],
    "runner-bevel8": [("opencv-filter2D", lambda im: bevel(im.bgra8))],
    "runner-bevel16": [("opencv-filter2D", lambda im: bevel(im.rgba16))],
    "levels24": [("opencv-boxFilter", lambda im: level_boxes(im.bgr8, False)), ("opencv-CLAHE", clahe)],
    "levels64": [("opencv-boxFilter", lambda im: level_boxes(im.rgba16, True)), ("opencv-CLAHE", clahe)],
    "contrast24": [("opencv-LUT-multiply", lambda im: gain_chain(im.bgr8, False))],
    "contrast64": [("opencv-LUT-multiply", lambda im: gain_chain(im.rgba16, True))],
    "hybrid-r10": [("opencv-medianBlur5", lambda im: cv2.medianBlur(im.bgr8, 5))],
    "hmblend5": [("opencv-medianBlur5", lambda im: cv2.medianBlur(im.y8, 5))],
    "range-r3": [("opencv-bilateral7", lambda im: cv2.bilateralFilter(im.y8, 7, 25.0, 3.0))],
    "reduce": [("opencv-pyrDown", lambda im: cv2.pyrDown(im.bgr8))],
    "premultiply8": [("opencv", lambda im: premultiply(im.bgra8, 255))],
    "premultiply16": [("opencv", lambda im: premultiply(im.rgba16, 65535))],
    "unpremultiply8": [("opencv", lambda im: unpremultiply(im.pre8, 255))],
    "unpremultiply16": [("opencv", lambda im: unpremultiply(im.pre16, 65535))],
    "boundingrect8": [("opencv", lambda im: bounding_rect(im.bgra8))],
    "boundingrect16": [("opencv", lambda im: bounding_rect(im.rgba16))],
    "hsltable8": [
        ("opencv-HLS-8bit", lambda im: cv2.cvtColor(im.bgr8, cv2.COLOR_BGR2HLS_FULL)),
        ("opencv-HLS-float", lambda im: cv2.cvtColor(im.bgr32f, cv2.COLOR_BGR2HLS)),
    ],
    "blur-int-r2": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 2 / 3.0))],
    "blur-frac-r2": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 2 / 3.0))],
    "blur-int-r10": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 10 / 3.0))],
    "blur-frac-r10": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 10 / 3.0))],
    "blur-int-r50": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 50 / 3.0))],
    "blur-frac-r50": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 50 / 3.0))],
    "erode3": [("opencv", lambda im: cv2.erode(im.bgr8, np.ones((7, 7), np.uint8)))],
    "dilate3": [("opencv", lambda im: cv2.dilate(im.bgr8, np.ones((7, 7), np.uint8)))],
    "erode10": [("opencv", lambda im: cv2.erode(im.bgr8, np.ones((21, 21), np.uint8)))],
    "dilate10": [("opencv", lambda im: cv2.dilate(im.bgr8, np.ones((21, 21), np.uint8)))],
    "ycbcr8": [("opencv", lambda im: cv2.cvtColor(im.bgr8, cv2.COLOR_BGR2YCrCb))],
    "convolve3": [("opencv-filter2D", lambda im: cv2.filter2D(im.bgr8, -1, np.array([[0, -1, 0], [-1, 4, -1], [0, -1, 0]], np.float32)))],
    "crosshatch": [("opencv-filter2D", lambda im: cv2.filter2D(im.bgr8, -1, np.array(
        [[1, 0, -1, 0, 1], [0, 0, 1, 0, 0], [-1, 1, 1, 1, -1], [0, 0, 1, 0, 0], [1, 0, -1, 0, 1]], np.float32) / 5))],
    "sobel": [("opencv-Sobel", lambda im: cv2.convertScaleAbs(cv2.max(cv2.absdiff(cv2.Sobel(im.bgr8, cv2.CV_16S, 1, 0), 0),
                                                                        cv2.absdiff(cv2.Sobel(im.bgr8, cv2.CV_16S, 0, 1), 0))))],
    "median3": [("opencv-medianBlur", lambda im: cv2.medianBlur(im.bgr8, 3))],
    "demosaic-refine": BAYER_PEERS,
    "demosaic-refine5": BAYER_PEERS,
    "demosaic-quick": BAYER_PEERS,
    "demosaic-simple": BAYER_PEERS,
    "demosaic-lineskip": BAYER_PEERS,
    "demosaic-lmmse": BAYER_PEERS,
    "demosaic-6x6": [BAYER_PEERS[1]],
    "resample24-x0.25": [("opencv-lanczos4", lambda im: scaled(im.bgr8, 0.25, cv2.INTER_LANCZOS4))],
    "resample24-x0.5": [("opencv-lanczos4", lambda im: scaled(im.bgr8, 0.5, cv2.INTER_LANCZOS4))],
    "resample24-x2": [("opencv-lanczos4", lambda im: scaled(im.bgr8, 2.0, cv2.INTER_LANCZOS4))],
    "resample32-x0.25": [("opencv-lanczos4", lambda im: scaled(im.bgra8, 0.25, cv2.INTER_LANCZOS4))],
    "resample32-x0.5": [("opencv-lanczos4", lambda im: scaled(im.bgra8, 0.5, cv2.INTER_LANCZOS4))],
    "resample32-x2": [("opencv-lanczos4", lambda im: scaled(im.bgra8, 2.0, cv2.INTER_LANCZOS4))],
    "resample64-x0.25": [("opencv-lanczos4", lambda im: scaled(im.rgba16, 0.25, cv2.INTER_LANCZOS4))],
    "resample64-x0.5": [("opencv-lanczos4", lambda im: scaled(im.rgba16, 0.5, cv2.INTER_LANCZOS4))],
    "resample64-x2": [("opencv-lanczos4", lambda im: scaled(im.rgba16, 2.0, cv2.INTER_LANCZOS4))],
    "bandscale-x0.25": [("opencv-area", lambda im: scaled(im.bgr8, 0.25, cv2.INTER_AREA))],
    "bandscale-x0.125": [("opencv-area", lambda im: scaled(im.bgr8, 0.125, cv2.INTER_AREA))],
    "dn-plane": [("opencv-fastNlMeans", lambda im: cv2.fastNlMeansDenoising(im.y8, None, 5.0, 5, 9))],
    "dn-toplanes8": [("opencv-YCrCb-float", lambda im: cv2.cvtColor(im.bgr32f, cv2.COLOR_BGR2YCrCb))],
    "dn-toimage8": [("opencv-YCrCb-float", lambda im: cv2.cvtColor(im.ycrcb32f, cv2.COLOR_YCrCb2BGR))],
    "dn-whole24": [("opencv-fastNlMeansColored",
                    lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "dn-whole64": [("opencv-fastNlMeansColored-8bit",
                    lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "pnlm-pass8": [("opencv-fastNlMeans", lambda im: cv2.fastNlMeansDenoising(im.y8, None, 5.0, 5, 9))],
    "pnlm-pass16": [("opencv-fastNlMeans-16bit-L1",
                     lambda im: cv2.fastNlMeansDenoising(im.y16, h=[1280.0], templateWindowSize=3,
                                                         searchWindowSize=5, normType=cv2.NORM_L1))],
    "pnlm-whole24": [("opencv-fastNlMeansColored",
                      lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "pnlm-whole64": [("opencv-fastNlMeansColored-8bit",
                      lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "dne-swa8": [("opencv-bilateral9", lambda im: cv2.bilateralFilter(im.bgr8, 9, 25.0, 2.0))],
    "dne-nlm8": [("opencv-fastNlMeans-3-5", lambda im: cv2.fastNlMeansDenoising(im.bgr8, None, 5.0, 3, 5))],
    "dne-gpu24": [("opencv-fastNlMeansColored",
                   lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "dne-cpu24": [("opencv-fastNlMeansColored",
                   lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "dne-gpu64": [("opencv-fastNlMeansColored-8bit",
                   lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "dne-cpu64": [("opencv-fastNlMeansColored-8bit",
                   lambda im: cv2.fastNlMeansDenoisingColored(im.bgr8, None, 5.0, 5.0, 5, 9))],
    "colour-hsl": [("opencv-HLS", lambda im: hsl_shift(im.bgr8, 77, 26))],
    "colour-saturation": [("opencv-addWeighted", lambda im: saturate(im.bgr8, 40))],
    "colour-mixer": [("opencv-transform", lambda im: cv2.transform(im.bgr8, np.array([[0.2, 0.4, 0.4]] * 3, np.float32)))],
    "colour-swirl": [("opencv-remap", lambda im: remap(im.bgr8, "swirl"))],
    "colour-ripple": [("opencv-remap", lambda im: remap(im.bgr8, "ripple"))],
    "colour-oilpaint-r4": [("opencv-oilPainting", lambda im: cv2.xphoto.oilPainting(im.bgr8_6mp, 4, 8))],
}
OPERATIONS.update(TONE_MAP_OPERATIONS)


def unsharp(image, radius, amount, edges, conversion, back):
    # The unsharp mask on the luminance: Y from cvtColor, blurred with sigma radius / 3, the
    # amplified difference added back (addWeighted), and back to colour. With edges the result is
    # mixed into the source by a weight from the Sobel magnitude of a radius-1 blur of Y.
    planes = list(cv2.split(cv2.cvtColor(image, conversion)))
    y = planes[0]
    blurred = cv2.GaussianBlur(y, (0, 0), radius / 3.0)
    a = amount / 100.0
    planes[0] = cv2.addWeighted(y, 1.0 + a, blurred, -a, 0)
    out = cv2.cvtColor(cv2.merge(planes), back)
    if edges:
        scale = 255.0 if image.dtype == np.uint8 else 65535.0
        soft = cv2.GaussianBlur(y, (0, 0), 1.0 / 3.0).astype(np.float32)
        magnitude = cv2.magnitude(cv2.Sobel(soft, cv2.CV_32F, 1, 0), cv2.Sobel(soft, cv2.CV_32F, 0, 1))
        k = np.clip(1.3 - 1.5 * np.exp(-(magnitude / scale) / 0.5), 0.0, 1.0)
        k = cv2.merge([k] * image.shape[2])
        out = (image.astype(np.float32) * (1.0 - k) + out.astype(np.float32) * k).astype(image.dtype)
    return out


def unsharp24(radius, edges):
    return lambda im: unsharp(im.bgr8, radius, 200, edges, cv2.COLOR_BGR2YCrCb, cv2.COLOR_YCrCb2BGR)


def unsharp64(radius):
    return lambda im: unsharp(im.rgb16, radius, 200, False, cv2.COLOR_RGB2YCrCb, cv2.COLOR_YCrCb2RGB)


OPERATIONS.update({
    "usm24-r1": [("opencv-Y-GaussianBlur", unsharp24(1, False))],
    "usm24-r1-edges": [("opencv-Y-GaussianBlur-Sobel", unsharp24(1, True))],
    "usm24-r4": [("opencv-Y-GaussianBlur", unsharp24(4, False))],
    "usm24-r4-edges": [("opencv-Y-GaussianBlur-Sobel", unsharp24(4, True))],
    "usm24-r10": [("opencv-Y-GaussianBlur", unsharp24(10, False))],
    "usm24-r10-edges": [("opencv-Y-GaussianBlur-Sobel", unsharp24(10, True))],
    "usm64-fast-r4": [("opencv-Y-GaussianBlur", unsharp64(4))],
    "usm64-r4": [("opencv-Y-GaussianBlur", unsharp64(4))],
})


# ---- Lookup-table effects (LookupEffectBenchmark.cpp) ----------------------------------------

_CUBES = {}


def cube_path(name, n, formula):
    """A .cube file of the formula at n levels per channel (red fastest), written once."""
    if name not in _CUBES:
        import tempfile
        path = os.path.join(tempfile.gettempdir(), "trelmo-bench-%s.cube" % name)
        with open(path, "w") as f:
            f.write("LUT_3D_SIZE %d\n" % n)
            for b in range(n):
                for g in range(n):
                    for r in range(n):
                        v = formula(r / (n - 1.0), g / (n - 1.0), b / (n - 1.0))
                        f.write("%.6f %.6f %.6f\n" % tuple(min(1.0, max(0.0, c)) for c in v[:3]))
        _CUBES[name] = path
    return _CUBES[name]


def look100(r, g, b):
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "looks"))
    from look_formulas import LOOKS
    return LOOKS["100"](r, g, b)


def ffmpeg_lut3d(im, wide, cube, threads):
    """ffmpeg's trilinear lut3d over the raw image (read from the page cache), output discarded."""
    import subprocess
    raw, fmt = ("rgba16.raw", "rgba64le") if wide else ("bgra8.raw", "bgra")
    subprocess.run(["ffmpeg", "-v", "error", "-threads", str(threads), "-f", "rawvideo", "-pix_fmt", fmt,
                    "-s", "%dx%d" % (im.width, im.height), "-i", os.path.join(im.folder, raw),
                    "-filter_threads", str(threads), "-vf", "lut3d=file=%s:interp=trilinear" % cube,
                    "-f", "null", "-"], check=True)


def curve_lut(im, wide):
    """One 1D lookup per channel: the sqrt curve of the low-light benchmark."""
    if wide:
        table = (np.sqrt(np.arange(65536) / 65535.0) * 0.9 * 65535.0).astype(np.uint16)
        return np.take(table, im.rgba16)
    table = (np.sqrt(np.arange(256) / 255.0) * 0.9 * 255.0).astype(np.uint8)
    return cv2.LUT(im.bgra8, table)


def lookup_hls_float(im):
    """The HLS round trip of the 16-bit image in float."""
    rgb = im.rgb16.astype(np.float32) * np.float32(1.0 / 65535.0)
    hls = cv2.cvtColor(rgb, cv2.COLOR_RGB2HLS)
    hls[:, :, 0] = np.mod(hls[:, :, 0] + 36.0, 360.0)
    return cv2.cvtColor(hls, cv2.COLOR_HLS2RGB)


def _curved33(r, g, b):
    return (g * g, 1.0 - r, 0.25 + 0.5 * b * r)


LOOKUP_OPERATIONS = {}
for _wide, _depth in ((False, "8"), (True, "16")):
    _threads = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    LOOKUP_OPERATIONS.update({
        "lookup-passthrough" + _depth: [("numpy-copy", (lambda w: lambda im: (im.rgba16 if w else im.bgra8).copy())(_wide))],
        "photo" + _depth: [("ffmpeg-lut3d", (lambda w, t: lambda im: ffmpeg_lut3d(im, w, cube_path("look100", 32, look100), t))(_wide, _threads))],
        "lut3d-33-" + _depth: [("ffmpeg-lut3d", (lambda w, t: lambda im: ffmpeg_lut3d(im, w, cube_path("curved33", 33, _curved33), t))(_wide, _threads))],
        "lowlight" + _depth: [("opencv-LUT" if not _wide else "numpy-take", (lambda w: lambda im: curve_lut(im, w))(_wide))],
        "advcolour" + _depth: [("opencv-HLS" + ("-float" if _wide else ""),
                                (lambda w: lambda im: lookup_hls_float(im) if w else hsl_shift(im.bgr8, 26, 20))(_wide))],
        "colourbalance" + _depth: [("opencv-HLS" + ("-float" if _wide else ""),
                                    (lambda w: lambda im: lookup_hls_float(im) if w else hsl_shift(im.bgr8, 26, 20))(_wide))],
        "lce" + _depth: [("opencv-detailEnhance" + ("-8bit" if _wide else ""),
                          lambda im: cv2.detailEnhance(im.bgr8, sigma_s=10, sigma_r=0.15))],
    })


OPERATIONS.update(LOOKUP_OPERATIONS)


# ---- Adjustment-layer settings XML (LayerSettingsXmlBenchmark.cpp) ------------------------------
# Python's C ElementTree on the texts the benchmark wrote into the folder: the same trees built
# and serialised, then parsed and read back into numbers.

import xml.etree.ElementTree as ET

_LAYER_XML = {}


def layer_xml(im, name):
    if name not in _LAYER_XML:
        with open(os.path.join(im.folder, name), encoding="utf-8") as f:
            _LAYER_XML[name] = f.read()
    return _LAYER_XML[name]


def _lut_values(root):
    lut = root[0]
    data = lut.find("Data")
    values = [0.0] * int(data.get("Size"))
    for value in data.findall("Value"):
        values[int(value.get("Index"))] = float(value.text)
    extents = [int(lut.find("Extents0%d" % i).text) for i in range(3)]
    return values, extents, lut.find("Title").text or "", lut.find("FilePath").text or ""


def lut_write(im):
    if "lut" not in _LAYER_XML:
        _LAYER_XML["lut"] = _lut_values(ET.fromstring(layer_xml(im, "layerxml-lut33.xml")))
    values, extents, title, path = _LAYER_XML["lut"]
    root = ET.Element("Layers")
    lut = ET.SubElement(root, "AdjustmentLayerColorLUT", version="1")
    data = ET.SubElement(lut, "Data", Size="%d" % len(values))
    for i, v in enumerate(values):
        if v != 0.0:
            ET.SubElement(data, "Value", Index="%d" % i).text = "%.12f" % v
    for i, e in enumerate(extents):
        ET.SubElement(lut, "Extents0%d" % i).text = "%d" % e
    ET.SubElement(lut, "Title").text = title
    ET.SubElement(lut, "FilePath").text = path
    return ET.tostring(root, encoding="unicode")


def lut_read(im):
    return _lut_values(ET.fromstring(layer_xml(im, "layerxml-lut33.xml")))


def _copy(source, parent):
    element = ET.SubElement(parent, source.tag, source.attrib) if parent is not None else ET.Element(source.tag, source.attrib)
    if source.text is not None:
        element.text = source.text
    for child in source:
        _copy(child, element)
    return element


def _numbers(element, out):
    for value in ([element.text] if element.text is not None else []) + list(element.attrib.values()):
        try:
            out.append(float(value))
        except ValueError:
            pass
    for child in element:
        _numbers(child, out)


def defaults_round_trips(im):
    template = ET.fromstring(layer_xml(im, "layerxml-defaults.xml"))
    for _ in range(1000):
        text = ET.tostring(_copy(template, None), encoding="unicode")
        values = []
        for kind in ET.fromstring(text):
            _numbers(kind, values)
    return values


OPERATIONS.update({
    "layerxml-lut33-write": [("python-ElementTree", lut_write)],
    "layerxml-lut33-read": [("python-ElementTree", lut_read)],
    "layerxml-defaults": [("python-ElementTree", defaults_round_trips)],
})


# ---- RAW level histograms (RawToneBenchmark.cpp) ----------------------------------------------

def level_pairs(im):
    # The benchmark's level maps (the high byte of green, the inverted high byte of red) and the
    # levels of the three channels with their largest, made once outside the timed runs.
    if not hasattr(im, "_level_pairs"):
        high = [np.ascontiguousarray((im.rgba16[:, :, c] >> 8).astype(np.uint8)) for c in range(3)]
        brighten = high[1]
        darken = np.ascontiguousarray(255 - high[0])
        largest = np.ascontiguousarray(np.maximum(np.maximum(high[0], high[1]), high[2]))
        im._level_pairs = (brighten, darken, largest, high)
    return im._level_pairs


def level_histograms(im):
    # The maximum channel by brightening level, and each channel by darkening level: 2-D histograms
    # of 256 x 256 bins.
    brighten, darken, largest, high = level_pairs(im)
    ranges = [0, 256, 0, 256]
    out = [cv2.calcHist([brighten, largest], [0, 1], None, [256, 256], ranges)]
    for plane in high:
        out.append(cv2.calcHist([darken, plane], [0, 1], None, [256, 256], ranges))
    return out


OPERATIONS.update({
    "raw-level-hist": [("opencv-calcHist", level_histograms)],
})


def turn_about_centre(image, degrees, interpolation):
    """The layer transform's benchmark: a clockwise turn about the centre into an output of the
    source's size, constant (transparent black) border."""
    h, w = image.shape[:2]
    m = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), -degrees, 1.0)
    return cv2.warpAffine(image, m, (w, h), flags=interpolation, borderMode=cv2.BORDER_CONSTANT)


def heal_stroke_mask(width, height):
    """The healing benchmark's stroke: 60 points along a wave, every pixel closer than 60 to one."""
    mask = np.zeros((height, width), np.uint8)
    ys, xs = np.ogrid[:height, :width]
    for i in range(60):
        px, py = width // 4 + 40 * i, height // 2 + int(300.0 * math.sin(i / 10.0))
        y0, y1, x0, x1 = max(0, py - 60), min(height, py + 61), max(0, px - 60), min(width, px + 61)
        sub = (xs[:, x0:x1] - px) ** 2 + (ys[y0:y1, :] - py) ** 2 < 3600
        mask[y0:y1, x0:x1][sub] = 255
    return mask


_heal_masks = {}


def heal_inpaint(im):
    key = (im.width, im.height)
    if key not in _heal_masks:
        _heal_masks[key] = heal_stroke_mask(im.width, im.height)
    return cv2.inpaint(im.bgr8, _heal_masks[key], 3, cv2.INPAINT_TELEA)


LAYER_STACK_OPERATIONS = {}
for _name, _flag in (("bicubic", cv2.INTER_CUBIC), ("bilinear", cv2.INTER_LINEAR), ("nearest", cv2.INTER_NEAREST)):
    for _depth, _attr in (("32", "bgra8"), ("64", "rgba16")):
        _run = [("opencv-warpAffine", (lambda f, a: lambda im: turn_about_centre(getattr(im, a), 10.0, f))(_flag, _attr))]
        LAYER_STACK_OPERATIONS["transform-rotate10-%s-%s-cpu" % (_name, _depth)] = _run
        LAYER_STACK_OPERATIONS["transform-rotate10-%s-%s-d2d" % (_name, _depth)] = _run
LAYER_STACK_OPERATIONS["heal-60-points"] = [("opencv-inpaint-TELEA", heal_inpaint)]
OPERATIONS.update(LAYER_STACK_OPERATIONS)


def layer_pass(im, multiply=False, under=None, exposure=False):
    """The layer pass benchmark in float: the layer's alpha times its alpha blurred at sigma 4 times
    0.7 (for the exposure chain the blurred alpha alone, over the base's colour doubled), a black
    shadow or a white outline under it, then over or multiply onto the opaque base."""
    base32, _, mask = composite_images(im)
    base = base32[:, :, :3].astype(np.float32) * np.float32(1.0 / 255.0)
    blurred = cv2.GaussianBlur(mask, (0, 0), 4.0).astype(np.float32) * np.float32(0.7 / 255.0)
    if exposure:
        colour, alpha = np.minimum(base * np.float32(2.0), np.float32(1.0)), blurred
    else:
        colour = im.bgra8[:, :, :3].astype(np.float32) * np.float32(1.0 / 255.0)
        alpha = mask.astype(np.float32) * np.float32(1.0 / 255.0) * blurred
    if under == "shadow":
        moved = cv2.warpAffine(cv2.GaussianBlur(alpha, (0, 0), 15.0), np.float32([[1, 0, 25], [0, 1, 25]]),
                               (im.width, im.height))
        base = base * (np.float32(1.0) - moved)[:, :, None]
    elif under == "outline":
        spread = (cv2.GaussianBlur(alpha, (0, 0), 3.75) > 0).astype(np.float32)
        for sigma in (0.47, 0.47, 5.0):
            spread = cv2.GaussianBlur(spread, (0, 0), sigma)
        base = base + (np.float32(1.0) - base) * spread[:, :, None]
    a = alpha[:, :, None]
    top = colour * base if multiply else colour
    out = top * a + base * (np.float32(1.0) - a)
    return (out * np.float32(255.0) + np.float32(0.5)).astype(np.uint8)


OPERATIONS.update({
    "layerpass-over": [("opencv-numpy", lambda im: layer_pass(im))],
    "layerpass-multiply": [("opencv-numpy", lambda im: layer_pass(im, multiply=True))],
    "layerpass-dropshadow": [("opencv-numpy", lambda im: layer_pass(im, under="shadow"))],
    "layerpass-outline": [("opencv-numpy", lambda im: layer_pass(im, under="outline"))],
    "layerpass-exposure": [("opencv-numpy", lambda im: layer_pass(im, exposure=True))],
})


def gradient_map(image, dark, light):
    """The luminance (0.59 G + 0.30 R + 0.11 B) / 255 of each pixel picks the point between the
    dark and the light colour (B, G, R), as one affine colour transform."""
    weights = np.float32([0.11, 0.59, 0.30]) / np.float32(255.0)
    matrix = np.zeros((3, 4), np.float32)
    for c in range(3):
        matrix[c, :3] = (light[c] - dark[c]) * weights
        matrix[c, 3] = dark[c]
    return cv2.transform(image, matrix)


OPERATIONS.update({
    "variableblur": [("opencv-blur-twice", lambda im: cv2.blur(cv2.blur(im.bgr8, (17, 17)), (17, 17)))],
    "gradientmap": [("opencv-transform", lambda im: gradient_map(im.bgr8, (90, 30, 20), (160, 220, 250)))],
})


# The develop tone stages' extra pass on the 24-bit image (extrapass_bench): the same arithmetic as
# OpenCV primitives. The blur (radius 144, sigma 48) is made once and timed apart; clarity is the
# sine of the difference from the blur (cv2.subtract both ways, cv2.LUT) times the Gaussian of the
# luminance (cv2.LUT) added back (cv2.multiply, cv2.add); soft focus mixes, screens and hard-lights
# the blur by a glow weight from the luminance (cv2.LUT, cv2.multiply, cv2.add); the vignette blends
# towards black by a precomputed radial weight (cv2.blendLinear); the matrix goes between a
# decoding and an encoding table (cv2.LUT, cv2.transform). Pixel targeting: HLS (cv2.cvtColor),
# the sector weight of the hue, the attenuation by lightness and saturation and the luma curve
# (cv2.LUT), the smaller of the weights (cv2.multiply, cv2.min).
class ExtraPass:
    _cache = {}

    @classmethod
    def of(cls, im):
        if id(im) not in cls._cache:
            cls._cache[id(im)] = cls(im)
        return cls._cache[id(im)]

    def __init__(self, im):
        h, w = im.height, im.width
        self.blur8 = cv2.GaussianBlur(im.bgr8, (0, 0), 48.0)
        i = np.arange(256, dtype=np.float64)
        self.sine = np.clip(np.where(i < 128, np.sin(i * 3.14 / 255), 1.0) * 255, 0, 255).astype(np.uint8)
        self.gauss = np.clip(np.exp(-(i / 255 - 0.5) ** 2 / 0.045) * 255, 0, 255).astype(np.uint8)
        self.glow = np.clip(np.exp(-2 / 0.81 ** 2 * (i / 255 - 0.5) ** 2) * 0.5 * 255, 0, 255).astype(np.uint8)
        self.decode = np.clip(np.where(i / 255 > 0.04045, ((i / 255 + 0.055) / 1.055) ** 2.4, i / 255 / 12.92) * 255, 0, 255).astype(np.uint8)
        self.encode = np.clip(np.where(i / 255 > 0.0031308, 1.055 * (i / 255) ** (1 / 2.4) - 0.055, i / 255 * 12.92) * 255, 0, 255).astype(np.uint8)
        self.matrix = np.array([[1.05, 0.2, -0.1], [0.1, 0.8, 0.1], [-0.05, 0.15, 0.9]], np.float32)  # B, G, R order
        ys, xs = np.ogrid[:h, :w]
        e = np.sqrt(((xs - w / 2) / (0.676 * w)) ** 2 + ((ys - h / 2) / (0.676 * h)) ** 2) - 1.0
        kappa = 0.4 * np.where(e > 0, 1.0, np.exp(-e * e / 0.0456))
        self.keep = np.ascontiguousarray((1.0 - kappa).astype(np.float32))
        self.towards = np.ascontiguousarray(kappa.astype(np.float32))
        self.black = np.zeros_like(im.bgr8)
        self.sectors = np.array([min(255, int(255 * (0.5 + 0.5 * math.cos(k * 0.05)))) for k in range(256)], np.uint8)
        self.attenuate = np.clip((1 - 0.2 * 4.8 ** (1.04 - 2.6 * np.minimum(i / 255, 1 - i / 255))) * 255, 0, 255).astype(np.uint8)
        self.saturate = np.clip((1 - 0.2 * 4.8 ** (1.04 - 2.6 * np.minimum(i / 255, 0.5))) * 255, 0, 255).astype(np.uint8)
        self.luma = np.array([i * 4 if i < 64 else ((255 - i) * 4 if i > 192 else 255) for i in range(256)], np.uint8)


def extrapass_clarity(im, image=None):
    x = ExtraPass.of(im)
    image = im.bgr8 if image is None else image
    up = cv2.LUT(cv2.subtract(image, x.blur8), x.sine)
    down = cv2.LUT(cv2.subtract(x.blur8, image), x.sine)
    weight = cv2.LUT(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), x.gauss)
    weight = cv2.merge([weight, weight, weight])
    out = cv2.add(image, cv2.multiply(up, weight, scale=0.4 * 63.75 / 255 / 255))
    return cv2.subtract(out, cv2.multiply(down, weight, scale=0.4 * 63.75 / 255 / 255))


def extrapass_softfocus(im, image=None):
    x = ExtraPass.of(im)
    image = im.bgr8 if image is None else image
    g = cv2.LUT(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), x.glow)
    g = cv2.merge([g, g, g])
    q = cv2.multiply(g, 0.75 * 0.5, dtype=cv2.CV_8U)
    mixed = cv2.add(cv2.multiply(image, cv2.subtract(255, q), scale=1 / 255.0), cv2.multiply(x.blur8, q, scale=1 / 255.0))
    screen = cv2.subtract(x.blur8, cv2.multiply(x.blur8, mixed, scale=1 / 255.0))
    screened = cv2.add(mixed, cv2.multiply(screen, g, scale=0.3 / 255.0))
    hard = cv2.multiply(screened, x.blur8, scale=2 / 255.0)
    return cv2.addWeighted(screened, 0.8, hard, 0.2, 0)


def extrapass_vignette(im, image=None):
    x = ExtraPass.of(im)
    image = im.bgr8 if image is None else image
    return cv2.blendLinear(image, x.black, x.keep, x.towards)


def extrapass_all(im):
    x = ExtraPass.of(im)
    out = extrapass_vignette(im, extrapass_softfocus(im, extrapass_clarity(im)))
    return cv2.LUT(cv2.transform(cv2.LUT(out, x.decode), x.matrix), x.encode)


def targeting_sectors_luma(im):
    x = ExtraPass.of(im)
    hue, light, saturation = cv2.split(cv2.cvtColor(im.bgr8, cv2.COLOR_BGR2HLS))
    weight = cv2.multiply(cv2.LUT(hue, x.sectors), cv2.LUT(light, x.attenuate), scale=1 / 255.0)
    weight = cv2.multiply(weight, cv2.LUT(saturation, x.saturate), scale=1 / 255.0)
    return cv2.min(weight, cv2.LUT(cv2.cvtColor(im.bgr8, cv2.COLOR_BGR2GRAY), x.luma))


OPERATIONS.update({
    "extrapass-blur144-24": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.bgr8, (0, 0), 48.0))],
    "extrapass-blur144-64": [("opencv-GaussianBlur", lambda im: cv2.GaussianBlur(im.rgb16, (0, 0), 48.0))],
    "extrapass-clarity-24": [("opencv-subtract-LUT-multiply-add", extrapass_clarity)],
    "extrapass-softfocus-24": [("opencv-LUT-multiply-add", extrapass_softfocus)],
    "extrapass-vignette-24": [("opencv-blendLinear", extrapass_vignette)],
    "extrapass-all-matrix-24": [("opencv-LUT-multiply-add-transform", extrapass_all)],
    "targeting-sectors-luma-24": [("opencv-cvtColor-HLS-LUT", targeting_sectors_luma)],
})


# The RGB tone stage's per-channel work (rgbtone_bench): the exposure, fill-light and tone-curve
# tables and the white-balance gains, made once outside the timed runs; cv2.LUT and cv2.multiply
# on 8 bits, numpy indexing of 65536-entry tables on the 16-bit R, G, B.
class RgbTone:
    _made = None

    @classmethod
    def tables(cls):
        if cls._made is None:
            made = {}
            for top in (255, 65535):
                x = np.arange(top + 1, dtype=np.float64) / top
                exposure = np.minimum(np.round(np.power(x, 0.8) * top), top)
                fill = np.round(np.log1p(5.0 * x) / math.log(6.0) * top)
                curve = np.round((0.5 - 0.5 * np.cos(np.pi * x)) * top)
                kind = np.uint8 if top == 255 else np.uint16
                made[top] = [t.astype(kind) for t in (exposure, fill, curve)]
            cls._made = made
        return cls._made


def rgb_tone8(im):
    exposure, fill, curve = RgbTone.tables()[255]
    out = cv2.LUT(cv2.LUT(im.bgr8, exposure), fill)
    out = cv2.multiply(out, (0.92, 1.0, 1.08, 0.0))
    return cv2.LUT(out, curve)


def rgb_tone16(im):
    exposure, fill, curve = RgbTone.tables()[65535]
    out = fill[exposure[im.rgb16]].astype(np.float32) * np.array([1.08, 1.0, 0.92], np.float32)
    return curve[np.clip(out, 0, 65535).astype(np.uint16)]


OPERATIONS.update({
    "rgb-tone-24": [("opencv-LUT-multiply", rgb_tone8)],
    "rgb-tone-local-24": [("opencv-LUT-multiply", rgb_tone8)],
    "rgb-tone-stats-24": [("opencv-LUT-multiply", rgb_tone8)],
    "rgb-tone-64": [("opencv-numpy-tables", rgb_tone16)],
    "rgb-tone-local-64": [("opencv-numpy-tables", rgb_tone16)],
    "rgb-tone-stats-64": [("opencv-numpy-tables", rgb_tone16)],
})


# The develop geometry benchmark (DevelopGeometryBenchmark.cpp). The DNG warp's three planes as
# sampling maps of the same terms (centre (0.48, 0.52), radial and tangential terms per plane),
# made once outside the timed runs; each channel is remapped bicubically with its own plane's map.
DNG_WARP_RADIAL = ((1.002, -0.035, 0.012, -0.002), (1.0, -0.034, 0.011, -0.002), (0.998, -0.033, 0.010, -0.002))
DNG_WARP_TANGENTIAL = (0.0004, -0.0003)


def dng_warp_maps(im):
    if getattr(im, "_dng_maps", None) is None:
        w, h = im.width, im.height
        cx, cy = int(w * 0.48), int(h * 0.52)
        m = math.hypot(max(cx, w - cx), max(cy, h - cy))
        nx, ny = np.meshgrid((np.arange(w, dtype=np.float64) - cx) / m, (np.arange(h, dtype=np.float64) - cy) / m)
        r2 = np.minimum(nx * nx + ny * ny, 1.0)
        kt0, kt1 = DNG_WARP_TANGENTIAL
        maps = []
        for kr in DNG_WARP_RADIAL:
            ratio = kr[0] + r2 * (kr[1] + r2 * (kr[2] + r2 * kr[3]))
            tv = kt1 * 2 * ny * nx + kt0 * (r2 + 2 * ny * ny)
            th = kt0 * 2 * ny * nx + kt1 * (r2 + 2 * nx * nx)
            maps.append((((th + ratio * nx) * m + cx).astype(np.float32), ((tv + ratio * ny) * m + cy).astype(np.float32)))
        im._dng_maps = maps
    return im._dng_maps


def dng_warp(image, plane_of_channel):
    maps = dng_warp_maps(IMAGES)
    channels = cv2.split(image)
    out = [cv2.remap(c, maps[p][0], maps[p][1], cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT)
           for c, p in zip(channels, plane_of_channel)]
    return cv2.merge(out)


# The vignette's gain per pixel as a mask made once: 1 at the centre rising to 1.6 in the corners.
def vignette_mask(im, channels):
    key = "_vignette_mask%d" % channels
    if getattr(im, key, None) is None:
        w, h = im.width, im.height
        xs, ys = np.meshgrid(np.arange(w, dtype=np.float32) - w / 2.0, np.arange(h, dtype=np.float32) - h / 2.0)
        r2 = (xs * xs + ys * ys) / np.float32((w / 2.0) ** 2 + (h / 2.0) ** 2)
        gain = (1.0 + 0.6 * r2 * r2).astype(np.float32)
        setattr(im, key, cv2.merge([gain] * channels))
    return getattr(im, key)


IMAGES = None
OPERATIONS.update({
    # B, G, R of the 24-bit image take the blue, green and red planes; R, G, B, A of the 64-bit one
    # red, green, blue and green.
    "dngwarp24": [("opencv-remap-cubic", lambda im: dng_warp(im.bgr8, (2, 1, 0)))],
    "dngwarp64": [("opencv-remap-cubic", lambda im: dng_warp(im.rgba16, (0, 1, 2, 1)))],
    "vignette24": [("opencv-multiply", lambda im: cv2.multiply(im.bgr8, vignette_mask(im, 3), dtype=cv2.CV_8U))],
    "vignette64": [("opencv-multiply", lambda im: cv2.multiply(im.rgba16, vignette_mask(im, 4), dtype=cv2.CV_16U))],
    "vignette64-linear": [("opencv-multiply",
                           lambda im: cv2.multiply(im.rgba16, vignette_mask(im, 4), dtype=cv2.CV_16U))],
})


def main():
    folder, threads, runs = sys.argv[1], int(sys.argv[2]), max(1, int(sys.argv[3]))
    cv2.setNumThreads(threads)
    global IMAGES
    images = Images(folder)
    IMAGES = images
    for name in sys.argv[4:]:
        for peer, run in OPERATIONS.get(name, []):
            times = []
            for _ in range(runs):
                start = time.perf_counter()
                run(images)
                times.append((time.perf_counter() - start) * 1000.0)
            times.sort()
            print("time %s %s %.2f" % (name, peer, times[len(times) // 2]), flush=True)


if __name__ == "__main__":
    main()
