"""Painting with signed distances: shapes, bevelled shading, grain and a PNG writer.

Every shape is a signed distance field in pixels (negative inside), so edges are
anti-aliased by their distance and bevels, rims and glows come from the same numbers.
Colours are sRGB-encoded components, as a painter picks them.
"""

import importlib.machinery
import os
import sys
import types

import numpy as np
from matplotlib.path import Path
from scipy import ndimage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from png import encode  # noqa: E402

BONE = np.array([0.851, 0.804, 0.706])
GOLD = np.array([0.69, 0.541, 0.243])
EMBER = np.array([1.0, 0.29, 0.11])
SOOT = np.array([0.043, 0.039, 0.047])
FROST = np.array([0.35, 0.55, 1.0])
IRON = np.array([0.20, 0.19, 0.20])
BLOOD = np.array([0.55, 0.03, 0.05])


def tool_preview(folder, name):
    """The `preview` module of another tools folder, loaded under its own name: the fighter
    and arena folders both have one."""
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", folder)
    if here not in sys.path:
        sys.path.append(here)
    path = os.path.join(here, "preview.py")
    module = types.ModuleType(name)
    module.__file__ = path
    importlib.machinery.SourceFileLoader(name, path).exec_module(module)
    return module


def write_png(path, rgba):
    """Writes straight-alpha RGBA floats as an 8-bit PNG with no time stamp or other varying chunk."""
    a = np.clip(np.round(np.asarray(rgba) * 255.0), 0, 255).astype(np.uint8)
    with open(path, "wb") as f:
        f.write(encode(a, 9))


class Canvas:
    """Premultiplied RGBA floats with pixel-centre coordinates X, Y (y down)."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.c = np.zeros((h, w, 4))
        self.Y, self.X = np.mgrid[0:h, 0:w] + 0.5

    def over(self, colour, alpha):
        colour = np.broadcast_to(np.asarray(colour, float), (self.h, self.w, 3)) if np.ndim(colour) == 1 else colour
        a = np.clip(alpha, 0, 1)[..., None]
        self.c[..., :3] = colour * a + self.c[..., :3] * (1 - a)
        self.c[..., 3:] = a + self.c[..., 3:] * (1 - a)

    def glow(self, colour, alpha):
        """Adds light: brightens what is there and makes the glow itself visible on clear ground."""
        colour = np.asarray(colour, float)
        a = np.clip(alpha, 0, 1)[..., None]
        self.c[..., :3] = self.c[..., :3] + colour * a
        self.c[..., 3:] = np.maximum(self.c[..., 3:], np.clip(a * 1.2, 0, 1))

    def erase(self, alpha):
        a = np.clip(alpha, 0, 1)[..., None]
        self.c *= 1 - a

    def straight(self):
        a = self.c[..., 3:]
        rgb = np.where(a > 1e-6, self.c[..., :3] / np.maximum(a, 1e-6), 0)
        return np.concatenate([np.clip(rgb, 0, 1), np.clip(a, 0, 1)], axis=2)

    def save(self, path):
        write_png(path, self.straight())


# Signed distances -----------------------------------------------------------------------

def circle(cv, cx, cy, r):
    return np.hypot(cv.X - cx, cv.Y - cy) - r


def ellipse(cv, cx, cy, rx, ry):
    return (np.hypot((cv.X - cx) / rx, (cv.Y - cy) / ry) - 1) * min(rx, ry)


def box(cv, cx, cy, hw, hh, r=0.0):
    qx = np.abs(cv.X - cx) - hw + r
    qy = np.abs(cv.Y - cy) - hh + r
    return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r


def segment(cv, ax, ay, bx, by, r0, r1=None):
    """A capsule from a to b whose radius runs from r0 to r1."""
    r1 = r0 if r1 is None else r1
    px, py = cv.X - ax, cv.Y - ay
    dx, dy = bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / max(dx * dx + dy * dy, 1e-9), 0, 1)
    return np.hypot(px - dx * t, py - dy * t) - (r0 + (r1 - r0) * t)


def polygon(cv, points, ss=2, reach=48):
    """Any closed outline (even with holes, as several lists), by a mask and its distance transform.

    Distances are exact within `reach` pixels of the outline's bounds, enough for its halo."""
    contours = points if isinstance(points[0][0], (list, tuple, np.ndarray)) else [points]
    verts, codes = [], []
    for c in contours:
        verts += [tuple(p) for p in c] + [tuple(c[0])]
        codes += [Path.MOVETO] + [Path.LINETO] * (len(c) - 1) + [Path.CLOSEPOLY]
    path = Path(np.array(verts, float) * ss, codes)
    x0, y0 = np.floor(np.min(verts, axis=0)) - reach
    x1, y1 = np.ceil(np.max(verts, axis=0)) + reach
    x0, y0 = max(int(x0), -64), max(int(y0), -64)
    x1, y1 = min(int(x1), cv.w + 64), min(int(y1), cv.h + 64)
    sub = np.full((cv.h, cv.w), 1e4)
    if x1 <= x0 or y1 <= y0:
        return sub
    gy, gx = np.mgrid[y0 * ss:y1 * ss, x0 * ss:x1 * ss] + 0.5
    inside = path.contains_points(np.column_stack([gx.ravel(), gy.ravel()])).reshape(gx.shape)
    d = (ndimage.distance_transform_edt(~inside) - ndimage.distance_transform_edt(inside)) / ss
    d = d.reshape((y1 - y0), ss, (x1 - x0), ss).mean(axis=(1, 3))
    # Outside the box the distance grows from its edge.
    cx0, cy0, cx1, cy1 = max(x0, 0), max(y0, 0), min(x1, cv.w), min(y1, cv.h)
    if cx1 > cx0 and cy1 > cy0:
        sub[cy0:cy1, cx0:cx1] = d[cy0 - y0:cy1 - y0, cx0 - x0:cx1 - x0]
    return sub


def smin(a, b, k):
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0, 1)
    return b + (a - b) * h - k * h * (1 - h)


def union(*ds):
    return np.minimum.reduce(ds)


def cut(a, b):
    return np.maximum(a, -b)


def cover(d, soft=1.0):
    return np.clip(0.5 - d / soft, 0, 1)


# Texture and light ----------------------------------------------------------------------

def noise(cv, seed, scale, octaves=4):
    """Fractal value noise in 0..1, the same for the same seed."""
    rng = np.random.default_rng(seed)
    total = np.zeros((cv.h, cv.w))
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        step = max(scale / (2 ** o), 1.0)
        gh, gw = int(cv.h / step) + 3, int(cv.w / step) + 3
        grid = rng.random((gh, gw))
        up = ndimage.zoom(grid, (step, step), order=3, mode="reflect")
        total += amp * up[: cv.h, : cv.w]
        norm += amp
        amp *= 0.5
    return np.clip(total / norm, 0, 1)


def bevel(d, depth):
    """A rounded height from an outline: 0 on the edge, 1 at `depth` inside."""
    h = np.clip(-d / depth, 0, 1)
    return np.sqrt(1 - (1 - h) ** 2)


def lit(cv, d, base, depth=6.0, light=(-0.55, -0.7, 0.45), ambient=0.45, gloss=0.0, grain=None, rim=None):
    """Colour of a raised shape lit from the upper left, with an optional rim light of (colour, direction)."""
    h = bevel(d, depth)
    gy, gx = np.gradient(h)
    n = np.stack([-gx * depth, -gy * depth, np.ones_like(h)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    L = np.array(light, float)
    L /= np.linalg.norm(L)
    diff = np.clip(n @ L, 0, 1)
    base = np.broadcast_to(np.asarray(base, float), (cv.h, cv.w, 3)) if np.ndim(base) == 1 else base
    col = base * (ambient + (1 - ambient) * 1.3 * diff[..., None])
    if gloss:
        H = L + np.array([0, 0, 1.0])
        H /= np.linalg.norm(H)
        col = col + gloss * (np.clip(n @ H, 0, 1) ** 24)[..., None]
    if grain is not None:
        col = col * (0.85 + 0.3 * grain[..., None])
    if rim is not None:
        rc, (rx, ry) = rim
        facing = np.clip(n[..., 0] * rx + n[..., 1] * ry, 0, 1)
        edge = np.clip(1 - np.clip(-d / (depth * 1.2), 0, 1), 0, 1)
        col = col + np.asarray(rc) * (facing * edge)[..., None] * 1.2
    return col


def vgrad(cv, top, bottom, y0=0.0, y1=None):
    y1 = cv.h if y1 is None else y1
    t = np.clip((cv.Y - y0) / max(y1 - y0, 1e-6), 0, 1)[..., None]
    return np.asarray(top) * (1 - t) + np.asarray(bottom) * t


def blur(a, sigma):
    return ndimage.gaussian_filter(a, sigma)


def resize(img, w, h):
    """Area-averaged resize of an HxWxC array (premultiplied) to w x h."""
    zy, zx = h / img.shape[0], w / img.shape[1]
    out = ndimage.zoom(img, (zy, zx, 1), order=1)
    return out[:h, :w]


def polyline(cv, xs, ys, r, ss=2):
    """A stroke of radius r along a path of points, by the distance to densely sampled points."""
    xs, ys = np.asarray(xs, float), np.asarray(ys, float)
    n = max(int(np.hypot(np.diff(xs), np.diff(ys)).sum() * ss * 2), 2)
    t = np.linspace(0, len(xs) - 1, n)
    px = np.interp(t, np.arange(len(xs)), xs) * ss
    py = np.interp(t, np.arange(len(ys)), ys) * ss
    marks = np.ones((cv.h * ss, cv.w * ss), bool)
    ix, iy = np.floor(px).astype(int), np.floor(py).astype(int)
    ok = (ix >= 0) & (iy >= 0) & (ix < cv.w * ss) & (iy < cv.h * ss)
    marks[iy[ok], ix[ok]] = False
    d = ndimage.distance_transform_edt(marks) / ss
    return d.reshape(cv.h, ss, cv.w, ss).mean(axis=(1, 3)) - r
