"""The title emblem in three layers that the emblem material combines: thorns, the word and its glow."""

import numpy as np
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

from paint import BONE, EMBER, GOLD, SOOT, Canvas, blur, cover, lit, noise, polygon, polyline, segment, smin, union

W, H = 1250, 900  # the emblem node is 1.3888 times as wide as high


class Outline(BasePen):
    """Collects a glyph's contours as polylines, curves flattened."""

    def __init__(self, glyphs, steps=10):
        super().__init__(glyphs)
        self.contours, self.cur, self.steps = [], [], steps

    def _moveTo(self, p):
        self.cur = [p]

    def _lineTo(self, p):
        self.cur.append(p)

    def _qCurveToOne(self, p1, p2):
        p0 = self.cur[-1]
        for i in range(1, self.steps + 1):
            t = i / self.steps
            self.cur.append(((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
                             (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]))

    def _curveToOne(self, p1, p2, p3):
        p0 = self.cur[-1]
        for i in range(1, self.steps + 1):
            t = i / self.steps
            a, b, c, d = (1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3
            self.cur.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))

    def _closePath(self):
        if len(self.cur) > 2:
            self.contours.append(self.cur)
        self.cur = []

    _endPath = _closePath


def word_outline(font_path, text, height, width, cx, baseline):
    """Contours of `text` with cap height `height` (less if it would be wider than `width`), centred on cx."""
    font = TTFont(font_path)
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm
    cap = getattr(font["OS/2"], "sCapHeight", 0) or upem * 0.7
    contours, x = [], 0.0
    for ch in text:
        name = cmap[ord(ch)]
        pen = Outline(glyphs)
        glyphs[name].draw(pen)
        contours += [[(x + px, -py) for px, py in c] for c in pen.contours]
        x += font["hmtx"][name][0]
    k = min(height / cap, width / x)
    return [[(cx + (px - x / 2) * k, baseline + py * k) for px, py in c] for c in contours]


def word(font_path):
    cv = Canvas(W, H)
    letters = word_outline(font_path, "KESTRUNE", 210, 1020, W / 2, 560)
    d = polygon(cv, letters, ss=1)
    outline = d - 7
    cv.over(SOOT, cover(blur(outline, 6) - 4) * 0.85)
    cv.over(lit(cv, outline, SOOT * 3, depth=4, ambient=0.8), cover(outline))
    metal = np.clip((cv.Y - 380) / 190, 0, 1)[..., None]
    tone = BONE * (1 - metal) * 1.05 + GOLD * metal
    cv.over(lit(cv, d, tone, depth=5, ambient=0.4, gloss=0.6, grain=noise(cv, 91, 4, 2)), cover(d))
    # A rule under the word, pointed at both ends, with a seal in the middle.
    rule = polygon(cv, [(250, 626), (625, 616), (1000, 626), (625, 636)])
    cv.over(lit(cv, rule, GOLD, depth=3, gloss=0.5), cover(rule))
    return cv


def thorn():
    cv = Canvas(W, H)
    cx, cy, rx, ry = W / 2, H / 2 + 10, 470, 330
    t = np.linspace(0, 2 * np.pi, 721)
    strands = []
    for phase, wob in ((0.0, 1.0), (np.pi, 1.0), (np.pi / 2, 0.6)):
        r = 1 + 0.045 * wob * np.sin(9 * t + phase)
        xs, ys = cx + rx * r * np.cos(t), cy + ry * r * np.sin(t)
        strands.append((xs, ys))
    vine = union(*[polyline(cv, xs, ys, 12) for xs, ys in strands])
    rng = np.random.default_rng(93)
    spikes = []
    for i in range(0, 720, 16):
        xs, ys = strands[i % 2]
        a = t[i]
        nx, ny = np.cos(a) / rx, np.sin(a) / ry
        n = np.hypot(nx, ny)
        nx, ny = nx / n, ny / n
        side = 1 if (i // 16) % 2 == 0 else -1
        ln = 40 + 30 * rng.random()
        bx, by = xs[i], ys[i]
        tx, ty = -ny, nx
        tip = (bx + side * nx * ln + tx * 10, by + side * ny * ln + ty * 10)
        spikes.append(polygon(cv, [(bx - tx * 11, by - ty * 11), tip, (bx + tx * 11, by + ty * 11)], ss=1))
    crown = smin(vine, union(*spikes), 4)
    cv.over(SOOT, cover(blur(crown, 5) - 5) * 0.8)
    cv.over(lit(cv, crown, np.array([0.3, 0.16, 0.13]), depth=9, gloss=0.35, grain=noise(cv, 94, 5, 2),
                rim=(EMBER * 0.9, (0.3, 0.9))), cover(crown))
    tips = union(*spikes) + 3
    cv.over(EMBER * 0.9, cover(tips) * 0.45)
    # A pointed key behind the word, the seventh key of the gate.
    shaft = segment(cv, W / 2, 150, W / 2, 770, 13, 9)
    bow = polygon(cv, [(W / 2, 70), (W / 2 + 50, 125), (W / 2, 180), (W / 2 - 50, 125)])
    bow_hole = polygon(cv, [(W / 2, 100), (W / 2 + 24, 125), (W / 2, 150), (W / 2 - 24, 125)])
    bit = polygon(cv, [(W / 2, 700), (W / 2 + 54, 700), (W / 2 + 54, 730), (W / 2 + 30, 730), (W / 2 + 30, 750),
                       (W / 2, 750)])
    key = np.maximum(union(shaft, bow, bit), -bow_hole)
    cv.over(SOOT, cover(blur(key, 4) - 3) * 0.7)
    cv.over(lit(cv, key, GOLD * 0.85, depth=5, gloss=0.45, grain=noise(cv, 95, 4, 2)), cover(key))
    return cv


def glow():
    cv = Canvas(W, H)
    r = np.hypot((cv.X - W / 2) / 520, (cv.Y - H / 2 - 10) / 300)
    ember = np.exp(-(r ** 2) * 2.2)
    cv.over(EMBER, np.clip(ember, 0, 1) * 0.75)
    hot = np.exp(-(((cv.X - W / 2) / 380) ** 2 + ((cv.Y - 500) / 70) ** 2))
    cv.glow(np.array([1.0, 0.7, 0.35]), hot * 0.6)
    ring = np.exp(-((r - 0.95) / 0.07) ** 2)
    cv.glow(EMBER * 0.8, ring * 0.5)
    return cv
