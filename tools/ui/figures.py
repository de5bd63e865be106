"""Painted busts and portraits of the eight fighters, each readable by its silhouette alone.

A figure is drawn in a 660 x 660 design space (head near (330, 240)); a portrait draws the
same figure closer, so both come from one description.
"""

import numpy as np

from paint import (BONE, EMBER, FROST, GOLD, SOOT, Canvas, blur, cover, cut, lit, noise, polygon, smin, union)
from paint import box as _box
from paint import circle as _circle
from paint import ellipse as _ellipse
from paint import segment as _segment


class Fig:
    """Design coordinates mapped onto a canvas: p -> offset + k p."""

    def __init__(self, cv, k, ox, oy, rim, seed):
        self.cv, self.k, self.ox, self.oy, self.rim, self.seed = cv, k, ox, oy, rim, seed

    def _p(self, x, y):
        return self.ox + self.k * x, self.oy + self.k * y

    def circle(self, x, y, r):
        return _circle(self.cv, *self._p(x, y), r * self.k)

    def ellipse(self, x, y, rx, ry):
        return _ellipse(self.cv, *self._p(x, y), rx * self.k, ry * self.k)

    def box(self, x, y, hw, hh, r=0):
        return _box(self.cv, *self._p(x, y), hw * self.k, hh * self.k, r * self.k)

    def seg(self, ax, ay, bx, by, r0, r1=None):
        return _segment(self.cv, *self._p(ax, ay), *self._p(bx, by), r0 * self.k, (r0 if r1 is None else r1) * self.k)

    def poly(self, pts):
        return polygon(self.cv, [self._p(x, y) for x, y in pts])

    def taper(self, pts, r0, r1):
        """A curved horn or plume: capsules along the points, thinning from r0 to r1."""
        n = len(pts) - 1
        return union(*[self.seg(*pts[i], *pts[i + 1], r0 + (r1 - r0) * i / n, r0 + (r1 - r0) * (i + 1) / n)
                       for i in range(n)])

    def head(self, dy=40, hk=1.2, pivot=(330, 240)):
        """Draws what follows larger and lower, so that heads sit on short necks: a context."""
        fig = self

        class Head:
            def __enter__(self):
                self.saved = (fig.k, fig.ox, fig.oy)
                k, ox, oy = self.saved
                fig.ox = ox + k * pivot[0] * (1 - hk)
                fig.oy = oy + k * (pivot[1] * (1 - hk) + dy)
                fig.k = k * hk

            def __exit__(self, *exc):
                fig.k, fig.ox, fig.oy = self.saved

        return Head()

    def wing(self, side, root, angles, lengths, width, tone, tips=None):
        """A fan of overlapping pointed feathers from a shoulder blade, long ones behind short ones."""
        x0, y0 = root
        t = np.linspace(0, 1, 9)
        for layer, (scale, wide, shade) in enumerate(((1.0, 1.0, 0.75), (0.68, 1.25, 0.95), (0.4, 1.4, 1.15))):
            feathers = []
            for a, ln in zip(angles, lengths):
                r = np.radians(a)
                ux, uy = side * np.cos(r), -np.sin(r)
                nx, ny = -uy, ux
                half = width * wide * np.sin(np.pi * t) ** 0.7
                along = ln * scale * t
                pts = [(x0 + ux * d + nx * h, y0 + uy * d + ny * h) for d, h in zip(along, half)]
                pts += [(x0 + ux * d - nx * h, y0 + uy * d - ny * h) for d, h in zip(along[::-1], half[::-1])]
                feathers.append(self.poly(pts))
            d = union(*feathers)
            self.paint(d, np.asarray(tone) * shade, depth=8, grain=1)
            if layer == 0 and tips is not None:
                reach = np.hypot(self.cv.X - self._p(x0, y0)[0], self.cv.Y - self._p(x0, y0)[1]) / (min(lengths) * self.k)
                self.cv.over(np.asarray(tips), cover(d) * np.clip((reach - 0.85) / 0.2, 0, 1) * 0.8)

    def feather(self, root, tip, width, bend=0.0):
        """One pointed feather from root to tip, bowed sideways by `bend` of its length."""
        (x0, y0), (x1, y1) = root, tip
        ln = np.hypot(x1 - x0, y1 - y0)
        ux, uy = (x1 - x0) / ln, (y1 - y0) / ln
        nx, ny = -uy, ux
        t = np.linspace(0, 1, 12)
        mid = bend * ln * np.sin(np.pi * t)
        half = width * np.sin(np.pi * t) ** 0.6
        side_a = [(x0 + ux * ln * a + nx * (m + h), y0 + uy * ln * a + ny * (m + h)) for a, m, h in zip(t, mid, half)]
        side_b = [(x0 + ux * ln * a + nx * (m - h), y0 + uy * ln * a + ny * (m - h)) for a, m, h in zip(t, mid, half)]
        return self.poly(side_a + side_b[::-1])

    def mirror(self, pts):
        return [(660 - x, y) for x, y in pts]

    def paint(self, d, colour, depth=14, gloss=0.1, rim=1.0, ambient=0.4, grain=0.0):
        self.seed += 1
        g = noise(self.cv, self.seed, 8 * self.k + 1, 3) if grain else None
        # Painted light: bright above, sinking into shadow below, with the fighter's rim light.
        fall = np.clip(1.15 - 0.75 * (self.cv.Y / self.cv.h), 0.35, 1.1)[..., None]
        col = lit(self.cv, d, np.asarray(colour), depth=depth * self.k, gloss=gloss, ambient=ambient, grain=g,
                  rim=(self.rim * rim * 1.3, (0.75, -0.35))) * fall
        self.cv.over(SOOT * 0.6, cover(blur(d, 3 * self.k + 0.5) - 3 * self.k) * 0.45)
        self.cv.over(col, cover(d))

    def shine(self, d, colour, spread=10, strength=0.8):
        """A glowing part: its halo, then the part itself, bright."""
        halo = np.exp(-np.clip(d, 0, None) / (spread * self.k)) * (d > 0)
        self.cv.glow(np.asarray(colour), halo * strength * 0.6)
        self.cv.over(np.clip(np.asarray(colour) * 1.25, 0, 1), cover(d))

    def eyes(self, y, dx, colour, rx=9, ry=4, x=330, slant=0.0):
        for s in (-1, 1):
            e = self.ellipse(x + s * dx, y - s * slant, rx, ry)
            self.shine(e, colour, spread=6, strength=0.9)


def features(f, eye_y=240, x=330):
    """Soft shadows that turn an oval into a face: under the brow, along the nose, the far cheek."""
    cv = f.cv
    brow = f.ellipse(x, eye_y - 6, 46, 12)
    cv.over(SOOT, cover(blur(brow, 5 * f.k), 8 * f.k) * 0.35)
    nose = f.seg(x + 4, eye_y + 8, x + 6, eye_y + 34, 5, 7)
    cv.over(SOOT, cover(blur(nose, 3 * f.k), 6 * f.k) * 0.3)
    tip = f.ellipse(x - 1, eye_y + 30, 5, 3)
    cv.over(np.array([1.0, 0.95, 0.9]), cover(blur(tip, 2 * f.k), 4 * f.k) * 0.25)
    cheek = f.ellipse(x + 34, eye_y + 34, 18, 26)
    cv.over(SOOT, cover(blur(cheek, 8 * f.k), 14 * f.k) * 0.3)


def torso(f, width=205, top=420):
    return smin(f.ellipse(330, top + 150, width, 160), f.box(330, 620, width - 10, 80, 40), 30)


def neck(f, w=30):
    return f.box(330, 330, w, 50, 10)


def face(f, rx=50, ry=64, y=238):
    return f.ellipse(330, y, rx, ry)


# The eight fighters ---------------------------------------------------------------------

def lucifer(f):
    white, gold, ash = np.array([1.0, 0.98, 0.93]), GOLD * 1.15, np.array([0.2, 0.17, 0.17])
    angles = [4, 14, 24, 34, 44, 54, 64, 74, 84]
    lengths = [290, 325, 340, 352, 342, 332, 302, 278, 238]
    f.wing(-1, (270, 420), angles, lengths, 30, white)
    f.wing(1, (390, 420), angles, lengths, 30, ash, tips=np.array([0.42, 0.1, 0.04]))
    with f.head():
        flow = union(f.taper([(300, 220), (262, 290), (248, 370), (262, 440)], 30, 12),
                     f.taper([(360, 220), (398, 290), (412, 370), (398, 440)], 30, 12))
        f.paint(smin(f.ellipse(330, 222, 74, 80), flow, 16), np.array([1.0, 0.88, 0.5]), depth=18, gloss=0.35,
                grain=1)
    f.paint(torso(f, 190), np.array([0.9, 0.88, 0.82]), depth=40, grain=1)
    plate = f.poly([(215, 440), (445, 440), (420, 620), (330, 660), (240, 620)])
    f.paint(plate, gold * 0.85, depth=16, gloss=0.6, grain=1)
    for s in (-1, 1):
        f.paint(f.ellipse(330 + s * 165, 455, 80, 50), gold, depth=22, gloss=0.7, grain=1)
    f.paint(neck(f, 28), np.array([0.93, 0.84, 0.76]) * 0.62, depth=20)
    with f.head():
        f.paint(face(f, 48, 62), np.array([0.92, 0.8, 0.7]), depth=30)
        features(f)
        hairline = cut(f.ellipse(330, 196, 58, 46), f.ellipse(330, 226, 50, 46))
        peak = f.poly([(318, 178), (330, 200), (342, 178)])
        f.paint(smin(hairline, peak, 4), np.array([1.0, 0.9, 0.55]), depth=8, gloss=0.4)
        f.eyes(240, 21, GOLD * 1.4, rx=8, ry=3)
        star = polygon(f.cv, [f._p(330 + np.cos(a) * (26 if k % 2 == 0 else 9), 120 + np.sin(a) * (26 if k % 2 == 0 else 9))
                              for k, a in enumerate(np.linspace(-np.pi / 2, 1.5 * np.pi, 16, endpoint=False))])
        f.shine(star, np.array([1.0, 0.95, 0.75]), spread=16, strength=0.9)
    blade = f.poly([(548, 660), (538, 200), (555, 110), (572, 200), (566, 660)])
    f.shine(blade, np.array([0.9, 0.95, 1.0]), spread=18, strength=1.0)
    guard = f.box(556, 560, 40, 7, 4)
    f.paint(guard, gold, depth=6, gloss=0.8)


def hel(f):
    robe, ice, bone = np.array([0.1, 0.11, 0.15]), FROST * 1.1, BONE
    f.paint(f.seg(130, 660, 118, 120, 9), np.array([0.35, 0.33, 0.36]), depth=6, gloss=0.3)
    key = union(f.circle(118, 96, 34), f.seg(118, 120, 118, 180, 8))
    key = cut(key, f.circle(118, 92, 16))
    f.paint(key, np.array([0.55, 0.6, 0.7]), depth=8, gloss=0.6)
    with f.head():
        hair = smin(f.ellipse(330, 270, 84, 110), f.box(330, 380, 96, 80, 40), 30)
        f.paint(hair, np.array([0.06, 0.06, 0.09]), depth=20, grain=1)
    collar = f.poly([(180, 470), (230, 340), (300, 420), (360, 420), (430, 340), (480, 470)])
    f.paint(smin(torso(f, 200), collar, 20), robe, depth=30, grain=1)
    lining = f.poly([(300, 430), (330, 520), (360, 430)])
    f.paint(lining, ice * 0.45, depth=8)
    f.paint(neck(f, 26), np.array([0.78, 0.82, 0.86]) * 0.62, depth=18)
    with f.head():
        living = face(f, 48, 64)
        f.paint(living, np.array([0.82, 0.86, 0.9]), depth=28)
        half = np.maximum(living, -(f.cv.X - f._p(330, 0)[0]))
        f.paint(half, bone * 0.95, depth=16)
        f.cv.over(SOOT, cover(f.ellipse(352, 240, 14, 12)))
        f.shine(f.ellipse(352, 242, 4, 4), ice, spread=8)
        f.eyes(240, 0, np.array([0.7, 0.85, 1.0]), rx=8, ry=3, x=309)
        jaw = union(*[f.box(338 + i * 9, 282, 2.5, 7, 1) for i in range(4)])
        f.cv.over(SOOT, cover(jaw) * 0.7)
        spikes = []
        for a, ln in zip(range(-70, 71, 20), (50, 75, 100, 125, 100, 75, 50, 40)):
            r = np.radians(a - 90)
            bx, by = 330 + np.cos(r) * 44, 200 + np.sin(r) * 50
            tx, ty = bx + np.cos(r) * ln, by + np.sin(r) * ln
            nx, ny = -np.sin(r) * 11, np.cos(r) * 11
            spikes.append(f.poly([(bx - nx, by - ny), (tx, ty), (bx + nx, by + ny)]))
        crown = smin(union(*spikes), f.ellipse(330, 190, 58, 16), 6)
        f.cv.glow(ice * 0.6, np.exp(-np.clip(crown, 0, None) / (14 * f.k)) * (crown > 0) * 0.5)
        f.paint(crown, np.array([0.72, 0.86, 1.0]), depth=8, gloss=0.9, rim=0.6)


def lord(f):
    black, crimson, silver = np.array([0.07, 0.05, 0.06]), np.array([0.55, 0.04, 0.07]), np.array([0.75, 0.77, 0.8])
    collar_l = [(330, 420), (130, 470), (150, 300), (190, 110), (260, 300)]
    collar = union(f.poly(collar_l), f.poly(f.mirror(collar_l)))
    f.paint(collar, black, depth=20, grain=1)
    inner_l = [(330, 420), (170, 455), (190, 300), (205, 165), (260, 320)]
    f.paint(union(f.poly(inner_l), f.poly(f.mirror(inner_l))), crimson, depth=12, gloss=0.3)
    f.paint(torso(f, 250, 400), black, depth=40, grain=1)
    vest = f.poly([(280, 420), (380, 420), (360, 660), (300, 660)])
    f.paint(vest, crimson * 0.8, depth=10, gloss=0.2)
    f.paint(f.seg(330, 440, 330, 470, 8), silver, depth=4, gloss=0.8)
    f.paint(neck(f, 34), np.array([0.78, 0.74, 0.74]) * 0.62, depth=20)
    with f.head():
        f.paint(smin(face(f, 54, 68, 236), f.box(330, 285, 40, 20, 18), 10), np.array([0.8, 0.76, 0.76]), depth=30)
        features(f, 238)
        hair = f.poly([(270, 230), (266, 180), (290, 150), (330, 142), (370, 150), (394, 180), (390, 230),
                       (370, 190), (330, 208), (290, 190)])
        f.paint(smin(hair, f.ellipse(330, 170, 64, 30), 8), np.array([0.05, 0.05, 0.07]), depth=10, gloss=0.5)
        f.eyes(238, 22, np.array([1.0, 0.1, 0.1]), rx=9, ry=3, slant=-3)
        for s in (-1, 1):
            fang = f.poly([(330 + s * 10, 284), (330 + s * 14, 300), (330 + s * 18, 284)])
            f.cv.over(BONE, cover(fang))
    claws = ((-46, 95), (-16, 120), (14, 125), (42, 105))
    fingers = union(*[f.seg(480 + dx, 620, 480 + dx * 1.3, 620 - ln, 14, 5) for dx, ln in claws])
    tips = union(*[f.seg(480 + dx * 1.3, 620 - ln, 480 + dx * 1.5, 620 - ln - 30, 5, 0.5) for dx, ln in claws])
    f.paint(smin(fingers, f.ellipse(480, 640, 64, 44), 14), np.array([0.72, 0.68, 0.68]), depth=14)
    f.paint(tips, silver * 0.9, depth=3, gloss=0.8)


def queen(f):
    red, gold, white = np.array([0.72, 0.05, 0.08]), GOLD * 1.2, np.array([0.95, 0.93, 0.9])
    f.paint(f.seg(540, 660, 555, 240, 8), gold, depth=6, gloss=0.7)
    f.shine(f.circle(555, 220, 30), np.array([1.0, 0.1, 0.2]), spread=14, strength=0.9)
    f.paint(f.ellipse(555, 262, 30, 9), gold, depth=5, gloss=0.7)
    with f.head():
        hair = smin(f.ellipse(330, 225, 80, 80), f.ellipse(330, 170, 60, 50), 20)
        f.paint(hair, np.array([0.35, 0.05, 0.05]), depth=18, grain=1)
    sleeves = union(f.ellipse(165, 470, 80, 70), f.ellipse(495, 470, 80, 70))
    f.paint(smin(torso(f, 200), sleeves, 20), red, depth=30, gloss=0.2, grain=1)
    f.paint(f.poly([(260, 440), (400, 440), (360, 660), (300, 660)]), red * 0.7, depth=10, gloss=0.3)
    for i in range(5):
        f.paint(f.circle(330, 470 + i * 38, 6), gold, depth=4, gloss=0.8)
    f.paint(neck(f, 26), np.array([0.95, 0.84, 0.78]) * 0.62, depth=18)
    ruff = [f.circle(330 + np.cos(a) * 85, 402 + np.sin(a) * 36, 22) for a in np.radians(np.arange(-180, 1, 15))]
    ruff_d = cut(union(*ruff, f.ellipse(330, 405, 92, 30)), f.ellipse(330, 380, 40, 26))
    f.paint(ruff_d, white, depth=8, grain=1)
    with f.head():
        f.paint(face(f, 46, 60, 240), np.array([0.97, 0.87, 0.8]), depth=28)
        features(f)
        f.eyes(240, 19, np.array([0.35, 0.15, 0.1]), rx=7, ry=3)
        f.cv.over(np.array([0.7, 0.05, 0.1]), cover(f.ellipse(330, 278, 11, 4)))
        points = union(*[f.poly([(330 + x - 14, 165), (330 + x, 165 - h), (330 + x + 14, 165)])
                         for x, h in ((-48, 50), (-24, 70), (0, 100), (24, 70), (48, 50))])
        f.paint(smin(f.box(330, 172, 58, 14, 4), points, 4), gold, depth=6, gloss=0.8, rim=0.6)
        for x, y, r in ((0, 110, 8), (-30, 172, 6), (0, 172, 6), (30, 172, 6)):
            f.shine(f.circle(330 + x, y, r), np.array([1.0, 0.1, 0.2]), spread=6)


def marquis(f):
    violet, ivory, rot = np.array([0.36, 0.25, 0.42]), np.array([0.93, 0.9, 0.82]), np.array([0.45, 0.55, 0.2])
    f.paint(f.seg(120, 660, 190, 450, 6), np.array([0.7, 0.72, 0.75]), depth=4, gloss=0.8)
    f.paint(cut(f.circle(170, 500, 40), f.circle(170, 500, 30)), GOLD, depth=4, gloss=0.8)
    collar_l = [(330, 440), (175, 450), (210, 330), (275, 380)]
    f.paint(smin(torso(f, 190), union(f.poly(collar_l), f.poly(f.mirror(collar_l))), 16), violet, depth=30,
            grain=1)
    lapel = union(f.poly([(330, 660), (265, 430), (300, 420)]), f.poly([(330, 660), (395, 430), (360, 420)]))
    f.paint(lapel, violet * 0.65, depth=8)
    f.paint(smin(f.ellipse(330, 440, 30, 40), f.poly([(310, 460), (330, 560), (350, 460)]), 8), ivory, depth=10,
            grain=1)
    rose = union(*[f.circle(420 + np.cos(a) * 10, 500 + np.sin(a) * 10, 12) for a in np.linspace(0, 6, 6)])
    f.paint(rose, np.array([0.75, 0.08, 0.12]), depth=8, gloss=0.3)
    f.paint(f.poly([(420, 515), (440, 540), (410, 530)]), rot * 0.8, depth=4)
    f.paint(neck(f, 24), rot * 0.9 * 0.62, depth=16)
    with f.head(dy=35, hk=1.3):
        f.paint(face(f, 46, 62, 246), np.array([0.45, 0.52, 0.26]), depth=26)
        f.paint(f.ellipse(330, 228, 50, 46), ivory, depth=12, gloss=0.6)
        for s in (-1, 1):
            f.cv.over(SOOT, cover(f.ellipse(330 + s * 20, 232, 12, 6)))
        f.eyes(232, 20, np.array([0.6, 0.9, 0.3]), rx=4, ry=2.5)
        f.cv.over(np.array([0.2, 0.2, 0.35]), cover(f.seg(310, 240, 306, 262, 2.5, 1)))
        f.cv.over(SOOT, cover(f.seg(345, 200, 362, 250, 1.3)) * 0.8)
        lips = f.seg(318, 270, 342, 268, 2.2)
        f.cv.over(SOOT, cover(lips) * 0.6)
        f.paint(f.feather((370, 150), (520, 70), 16, 0.12), ivory * 0.95, depth=6, grain=1)
        f.paint(f.feather((372, 152), (500, 118), 11, -0.1), rot * 1.1, depth=5, grain=1)
        brim = f.poly([(180, 195), (330, 120), (480, 195), (425, 208), (330, 176), (235, 208)])
        hat = smin(brim, f.ellipse(330, 150, 78, 46), 20)
        f.paint(hat, np.array([0.14, 0.09, 0.16]), depth=12, grain=1)
        f.cv.over(GOLD, cover(np.abs(brim + 3 * f.k) - 1.5 * f.k) * 0.9)


def harpy(f):
    grey, teal, bronze = np.array([0.38, 0.4, 0.44]), np.array([0.15, 0.5, 0.5]), np.array([0.7, 0.45, 0.2])
    angles = [0, 12, 24, 36, 48, 60, 72, 84]
    lengths = [240, 280, 305, 320, 315, 295, 265, 225]
    for side in (-1, 1):
        f.wing(side, (330 + side * 80, 420), angles, lengths, 26, grey, tips=teal)
    f.paint(torso(f, 180), grey * 0.8, depth=30, grain=1)
    f.paint(cut(f.ellipse(330, 410, 130, 60), f.ellipse(330, 380, 70, 40)), bronze, depth=10, gloss=0.6)
    f.paint(neck(f, 26), np.array([0.72, 0.62, 0.55]) * 0.62, depth=16)
    with f.head():
        f.paint(face(f, 44, 60, 246), np.array([0.78, 0.68, 0.6]), depth=26)
        features(f)
        f.eyes(240, 20, np.array([1.0, 0.85, 0.2]), rx=9, ry=3.5, slant=-5)
        f.cv.over(bronze * 0.7, cover(f.poly([(322, 252), (330, 282), (338, 252)])) * 0.5)
        crest = []
        for a in range(-60, 61, 15):
            r = np.radians(a - 90)
            ln = 150 - abs(a) * 1.2
            crest.append(f.seg(330 + np.cos(r) * 30, 200 + np.sin(r) * 30, 330 + np.cos(r) * (30 + ln),
                               200 + np.sin(r) * (30 + ln) - 20, 14, 3))
        f.paint(smin(union(*crest), f.ellipse(330, 200, 52, 36), 10), teal, depth=8, gloss=0.3, grain=1)
        band = union(*[f.seg(330 + np.cos(np.radians(a - 90)) * 48, 200 + np.sin(np.radians(a - 90)) * 36,
                             330 + np.cos(np.radians(a - 90)) * 80, 200 + np.sin(np.radians(a - 90)) * 62 - 10, 3)
                       for a in range(-60, 61, 30)])
        f.paint(band, bronze * 1.2, depth=3, gloss=0.6)


def reaper(f):
    black, bone, brass = np.array([0.06, 0.06, 0.07]), BONE, np.array([0.6, 0.48, 0.25])
    f.paint(f.seg(130, 660, 215, 30, 9), np.array([0.25, 0.18, 0.12]), depth=6, grain=1)
    blade = cut(f.circle(380, 250, 235), f.circle(405, 292, 228))
    blade = np.maximum(blade, f.cv.Y - f._p(0, 170)[1])
    blade = np.maximum(blade, -(f.cv.X - f._p(205, 0)[0]))
    f.cv.glow(np.array([0.6, 0.75, 0.8]), np.exp(-np.clip(blade, 0, None) / (8 * f.k)) * (blade > 0) * 0.35)
    f.paint(blade, np.array([0.7, 0.72, 0.74]), depth=5, gloss=0.9, rim=0.8)
    rag = [(110, 660), (140, 520), (170, 470), (230, 410), (330, 380), (430, 410), (490, 470), (520, 520)]
    hem = [(550, 660)] + [(550 - i * 55, 660 - (i % 2) * 40) for i in range(1, 9)]
    f.paint(f.poly(rag + hem), black, depth=30, grain=1)
    with f.head(dy=30, hk=1.15):
        hood = smin(f.poly([(230, 420), (250, 250), (330, 120), (410, 250), (430, 420)]),
                    f.ellipse(330, 280, 100, 120), 30)
        f.paint(hood, black * 1.4, depth=26, grain=1)
        f.cv.over(SOOT * 0.5, cover(f.ellipse(330, 270, 62, 86), 6 * f.k))
        skull = smin(f.ellipse(330, 262, 44, 52), f.box(330, 305, 26, 16, 8), 10)
        f.paint(skull, bone * 0.85, depth=18, ambient=0.25)
        for s in (-1, 1):
            f.cv.over(SOOT, cover(f.ellipse(330 + s * 18, 258, 13, 12)))
        f.eyes(260, 18, np.array([0.5, 0.9, 1.0]), rx=4, ry=4)
        f.cv.over(SOOT, cover(f.poly([(324, 290), (330, 278), (336, 290)])))
        f.cv.over(SOOT, cover(union(*[f.box(318 + i * 8, 310, 2.4, 6, 1) for i in range(4)])) * 0.7)
    glass = union(f.poly([(440, 540), (480, 540), (460, 570)]), f.poly([(440, 600), (480, 600), (460, 570)]))
    f.shine(glass, np.array([0.95, 0.75, 0.4]), spread=8, strength=0.5)
    frame = union(f.box(460, 538, 26, 4, 2), f.box(460, 602, 26, 4, 2), f.seg(436, 538, 436, 602, 2.5),
                  f.seg(484, 538, 484, 602, 2.5))
    f.paint(frame, brass, depth=3, gloss=0.7)


def devil(f):
    skin, black, ember = np.array([0.36, 0.05, 0.04]), np.array([0.06, 0.03, 0.03]), EMBER
    for s in (-1, 1):
        ribs = union(*[f.seg(330 + s * 140, 400, 330 + s * x, y, 8, 3) for x, y in ((330, 40), (330, 240), (300, 400))])
        web = f.poly([(330 + s * 140, 400), (330 + s * 330, 40), (330 + s * 290, 160), (330 + s * 330, 240),
                      (330 + s * 280, 320), (330 + s * 300, 400), (330 + s * 200, 450)])
        f.paint(web, np.array([0.22, 0.04, 0.04]), depth=10, grain=1, rim=0.6)
        f.paint(ribs, black, depth=5)
    body = smin(f.ellipse(330, 560, 300, 190), f.box(330, 640, 300, 60, 40), 30)
    f.paint(body, skin, depth=50, grain=1)
    f.paint(union(f.ellipse(260, 540, 70, 46), f.ellipse(400, 540, 70, 46)), skin * 1.15, depth=20, grain=1)
    f.paint(neck(f, 50), skin * 0.9 * 0.62, depth=22)
    with f.head(dy=25, hk=1.3):
        for s in (-1, 1):
            horn = f.taper([(330 + s * 40, 200), (330 + s * 95, 180), (330 + s * 135, 140), (330 + s * 150, 90),
                            (330 + s * 140, 40)], 22, 2)
            f.paint(horn, np.array([0.2, 0.15, 0.12]), depth=10, gloss=0.4, grain=1)
        head = smin(f.ellipse(330, 262, 62, 70), f.box(330, 312, 50, 28, 20), 14)
        f.paint(head, skin * 1.1, depth=30, grain=1)
        brow = f.poly([(268, 238), (330, 252), (392, 238), (392, 226), (330, 236), (268, 226)])
        f.paint(brow, skin * 0.7, depth=6)
        f.eyes(250, 24, np.array([1.0, 0.75, 0.2]), rx=11, ry=4, slant=-4)
        f.shine(f.poly([(300, 300), (330, 312), (360, 300), (330, 318)]), ember, spread=4, strength=0.6)
        head_d = head
    cracks = np.abs(noise(f.cv, 777, 30 * f.k + 1, 3) - 0.5) < 0.011
    inside = cover(union(body, head_d)) * cracks
    f.cv.glow(ember, blur(inside.astype(float), 1.2 * f.k + 0.3) * 1.4)


FIGHTERS = {
    "lucifer": (lucifer, np.array([1.0, 0.85, 0.5])),
    "hel": (hel, FROST),
    "lord": (lord, np.array([1.0, 0.15, 0.15])),
    "queen": (queen, GOLD * 1.4),
    "marquis": (marquis, np.array([0.6, 0.95, 0.4])),
    "harpy": (harpy, np.array([0.3, 0.95, 0.9])),
    "reaper": (reaper, np.array([0.6, 0.9, 1.0])),
    "devil": (devil, EMBER),
}


def bust(fid, size=660):
    draw, rim = FIGHTERS[fid]
    cv = Canvas(size, size)
    k = size / 660
    # A round aura that dies out well inside the picture, or its square would show on the page.
    r = np.hypot(cv.X - size / 2, cv.Y - size * 0.5) / (size * 0.47)
    cv.glow(rim * 0.35, 0.3 * np.clip(1 - r, 0, 1) ** 2)
    draw(Fig(cv, k, 0, 0, rim, sum(map(ord, fid))))
    # Fade the bottom so the name written over it stays readable and nothing looks cut off.
    fade = np.clip(1 - (cv.Y - size * 0.7) / (size * 0.3), 0, 1) ** 1.5
    cv.c *= fade[..., None]
    return cv


def portrait(fid, size=256):
    draw, rim = FIGHTERS[fid]
    cv = Canvas(size, size)
    ground = np.exp(-(((cv.X - size * 0.5) / (size * 0.55)) ** 2 + ((cv.Y - size * 0.42) / (size * 0.55)) ** 2))
    cv.over(SOOT * 1.2 + rim * 0.16 * ground[..., None], np.ones((size, size)))
    k = size / 380
    draw(Fig(cv, k, size / 2 - 330 * k, size * 0.47 - 290 * k, rim, sum(map(ord, fid))))
    vignette = np.clip(np.hypot(cv.X / size - 0.5, cv.Y / size - 0.5) * 1.6 - 0.35, 0, 1)
    cv.over(SOOT, vignette * 0.8)
    return cv
