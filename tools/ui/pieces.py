"""The interface's pictures: forged iron, old gold, wax and candle light."""

import math

import numpy as np

from paint import (BLOOD, BONE, EMBER, GOLD, IRON, SOOT, Canvas, blur, box, circle, cover, cut, ellipse, lit,
                   noise, polygon, segment, smin, union, vgrad)

RIM_GOLD = (GOLD * 0.6, (0.6, 0.8))


def iron(cv, d, seed, depth=5.0, tone=IRON):
    grain = noise(cv, seed, 6, 3)
    return lit(cv, d, tone * (0.8 + 0.4 * noise(cv, seed + 1, 40, 2))[..., None], depth=depth, grain=grain,
               gloss=0.12, rim=RIM_GOLD)


def gold(cv, d, seed, depth=2.5):
    return lit(cv, d, GOLD, depth=depth, ambient=0.35, gloss=0.5, grain=noise(cv, seed, 3, 2))


def stroke(d, offset, width):
    """The band of width `width` lying `offset` inside an outline."""
    return np.abs(d + offset) - width / 2


def rivets(cv, points, r, seed):
    d = union(*[circle(cv, x, y, r) for x, y in points])
    cv.over(SOOT, cover(d - 1.2) * 0.6)
    cv.over(gold(cv, d, seed, depth=r), cover(d))


def bar():
    cv = Canvas(680, 84)
    plate = union(box(cv, 330, 42, 326, 26, 6), polygon(cv, [(640, 16), (679, 42), (640, 68)]))
    cap = polygon(cv, [(0, 10), (16, 2), (34, 10), (34, 74), (16, 82), (0, 74)])
    frame = smin(plate, cap, 4)
    hole = box(cv, 329.5, 42, 322, 14.6, 2)
    shape = cut(frame, hole)
    cv.over(SOOT, cover(blur(shape, 2) - 2) * 0.7)  # cast shadow
    cv.over(iron(cv, shape, 11, depth=4), cover(shape))
    # The lip of the window darkens toward the hole, as if the trough sat deeper.
    cv.over(SOOT, cover(shape) * np.clip(1 - hole / 4, 0, 1) * 0.6)
    line = union(stroke(plate, 4, 1.6), stroke(cap, 4, 1.6))
    cv.over(gold(cv, line, 12, 1.0), cover(line) * (hole > 3))
    rivets(cv, [(x, 21.5) for x in range(60, 640, 80)] + [(x, 62.5) for x in range(60, 640, 80)], 2.6, 13)
    gem = polygon(cv, [(17, 26), (26, 42), (17, 58), (8, 42)])
    cv.over(lit(cv, gem, BLOOD * 1.6, depth=5, gloss=0.9), cover(gem))
    return cv


def trough_fill(colour, seed, glow_line):
    cv = Canvas(643, 31)
    streak = noise(cv, seed, 18, 3)
    streak = 0.7 * streak + 0.3 * np.repeat(noise(Canvas(643, 1), seed + 1, 30, 3), 31, axis=0)
    base = vgrad(cv, colour * 1.35, colour * 0.45)
    col = base * (0.75 + 0.5 * streak[..., None])
    hi = np.exp(-((cv.Y - 7) / 2.2) ** 2)[..., None]
    col = col + glow_line * hi * (0.6 + 0.4 * streak[..., None])
    cv.over(col, np.ones((cv.h, cv.w)))
    return cv


def blood():
    return trough_fill(BLOOD, 21, np.array([0.55, 0.12, 0.1]))


def hurt():
    cv = trough_fill(np.array([0.95, 0.62, 0.32]), 22, np.array([0.35, 0.3, 0.2]))
    return cv


def chains(size=256):
    """Two iron chains crossed over a portrait cell and a padlock where they meet: the Devil
    is not free to choose yet."""
    cv = Canvas(size, size)
    c = size / 2
    links = []
    for sign in (1, -1):
        # Links along a diagonal, every other one seen edge-on.
        for k in range(-5, 6):
            t = k * 0.2
            x, y = c + t * c * 1.05, c + sign * t * c * 1.05
            ang = math.atan2(sign, 1)
            ca, sa = math.cos(ang), math.sin(ang)
            u = (cv.X - x) * ca + (cv.Y - y) * sa
            v = -(cv.X - x) * sa + (cv.Y - y) * ca
            rx, ry = (size * 0.075, size * 0.045) if k % 2 == 0 else (size * 0.075, size * 0.014)
            ring = (np.hypot(u / rx, v / ry) - 1) * min(rx, ry)
            links.append(stroke(ring, 0, size * 0.022) if k % 2 == 0 else ring)
    d = union(*links)
    cv.over(SOOT, cover(blur(d, 3) - 2) * 0.7)
    # Brighter than the frames' iron: the chains lie over a portrait tinted nearly black.
    cv.over(iron(cv, d, 41, depth=3, tone=IRON * 2.6), cover(d))
    # The padlock: a shackle over a heavy body with a keyhole.
    shackle = stroke(ellipse(cv, c, c - size * 0.07, size * 0.075, size * 0.09), 0, size * 0.03)
    shackle = np.maximum(shackle, cv.Y - (c - size * 0.02))
    body = box(cv, c, c + size * 0.05, size * 0.11, size * 0.09, size * 0.02)
    hole = union(circle(cv, c, c + size * 0.03, size * 0.02), box(cv, c, c + size * 0.07, size * 0.009, size * 0.035))
    lock = union(shackle, body)
    cv.over(SOOT, cover(blur(lock, 4) - 3) * 0.8)
    cv.over(iron(cv, shackle, 42, depth=3, tone=IRON * 2.6), cover(shackle))
    cv.over(gold(cv, body, 43, 4), cover(body))
    cv.over(SOOT, cover(hole))
    return cv


def portrait_frame(size=300, hole=22):
    cv = Canvas(size, size)
    c = size / 2
    outer = box(cv, c, c, c - 3, c - 3, 10)
    inner = box(cv, c, c, c - hole, c - hole, 2)
    ring = cut(outer, inner)
    cv.over(SOOT, cover(blur(ring, 3) - 3) * 0.6)
    cv.over(iron(cv, ring, 31, depth=6), cover(ring))
    line = stroke(outer, 9, 2.2)
    cv.over(gold(cv, line, 32, 1.2), cover(line) * (inner > 3))
    lip = stroke(inner, -2.5, 3)
    cv.over(gold(cv, lip, 33, 1.4), cover(lip))
    # Corner bosses: a gold quatrefoil on each corner with a ruby in it.
    for sx in (-1, 1):
        for sy in (-1, 1):
            x, y = c + sx * (c - 16), c + sy * (c - 16)
            q = union(*[circle(cv, x + dx * 7, y + dy * 7, 8) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))])
            cv.over(SOOT, cover(q - 2) * 0.6)
            cv.over(gold(cv, q, 34, 4), cover(q))
            gem = circle(cv, x, y, 5)
            cv.over(lit(cv, gem, BLOOD * 1.7, depth=4, gloss=1.0), cover(gem))
    # A pointed arch crowns the top edge.
    arch = polygon(cv, [(c - 30, 8), (c, -2), (c + 30, 8), (c, 20)])
    cv.over(gold(cv, arch, 35, 3), cover(arch))
    return cv


def candle(lit_flame):
    cv = Canvas(68, 124)
    wax_tone = np.array([0.86, 0.8, 0.66]) if lit_flame else np.array([0.42, 0.4, 0.37])
    body = box(cv, 34, 84, 13, 30, 3)
    drips = union(*[segment(cv, x, 56, x, 56 + ln, 3.2, 2.4) for x, ln in ((24, 16), (31, 9), (41, 22), (45, 7))])
    top = ellipse(cv, 34, 55, 13, 4)
    wax = smin(union(body, top), drips, 2)
    holder = union(ellipse(cv, 34, 114, 27, 7), box(cv, 34, 110, 17, 5, 2))
    cv.over(SOOT, cover(blur(holder, 3) - 2) * 0.6)
    cv.over(iron(cv, holder, 41, depth=4), cover(holder))
    glow_in = np.exp(-((cv.Y - 56) / 26) ** 2)[..., None] * (0.4 if lit_flame else 0)
    cv.over(lit(cv, wax, wax_tone, depth=7, grain=noise(cv, 42, 5, 2)) + glow_in * np.array([1, 0.5, 0.15]), cover(wax))
    cup = ellipse(cv, 34, 55, 10, 2.5)
    cv.over(wax_tone * 0.55, cover(cup))
    wick = segment(cv, 34, 54, 34.5, 44, 1.3)
    cv.over(SOOT, cover(wick))
    if lit_flame:
        halo = np.exp(-(((cv.X - 34) / 22) ** 2 + ((cv.Y - 32) / 30) ** 2))
        cv.glow(np.array([1.0, 0.45, 0.12]), halo * 0.55)
        # A teardrop flame: round at the wick, pointed at the top.
        flame = smin(ellipse(cv, 34, 38, 7.5, 9.5), polygon(cv, [(28, 35), (34.6, 5), (40, 35)]), 5)
        core = smin(ellipse(cv, 34, 39, 3.6, 5), polygon(cv, [(31, 38), (34.4, 20), (37, 38)]), 3)
        heat = vgrad(cv, np.array([1.0, 0.35, 0.06]), np.array([1.0, 0.75, 0.25]), 6, 46)
        cv.over(heat, cover(flame, 1.5))
        cv.over(np.array([1.0, 0.97, 0.85]), cover(core, 2))
        blue = ellipse(cv, 34, 45, 4, 2.4)
        cv.over(np.array([0.35, 0.5, 1.0]), cover(blue, 1.5) * 0.6)
    return cv


def seal(lit_wax, size=168):
    cv = Canvas(size, size)
    c = size / 2
    ang = np.arctan2(cv.Y - c, cv.X - c)
    wobble = 3.2 * np.sin(7 * ang) + 1.6 * np.sin(13 * ang + 1.3) + 1.1 * np.sin(23 * ang + 0.4)
    disc = np.hypot(cv.X - c, cv.Y - c) - (c - 10) - wobble
    wax_tone = np.array([0.85, 0.14, 0.07]) if lit_wax else np.array([0.22, 0.08, 0.08])
    if lit_wax:
        halo = np.exp(-((np.hypot(cv.X - c, cv.Y - c) / (c * 0.95)) ** 2) * 2)
        cv.glow(EMBER * 0.9, halo * 0.6)
    cv.over(SOOT, cover(blur(disc, 3) - 3) * 0.7)
    cv.over(lit(cv, disc, wax_tone, depth=10, gloss=0.35 if lit_wax else 0.12, grain=noise(cv, 51, 7, 3)), cover(disc))
    ring = stroke(circle(cv, c, c, c - 26), 0, 5)
    press = circle(cv, c, c, c - 30)
    # The pressed hollow is darker and lies under the rim.
    cv.over(wax_tone * 0.55, cover(press) * 0.7)
    ring_col = GOLD * 1.2 if lit_wax else wax_tone * 1.5
    cv.over(lit(cv, ring, ring_col, depth=2.5, gloss=0.5 if lit_wax else 0.1), cover(ring))
    # The sigil: a seven-pointed star, one point for each sin.
    pts = []
    for k in range(14):
        r = (c - 40) if k % 2 == 0 else (c - 40) * 0.45
        a = -np.pi / 2 + k * np.pi / 7
        pts.append((c + r * np.cos(a), c + r * np.sin(a)))
    star = polygon(cv, pts)
    if lit_wax:
        cv.glow(np.array([1.0, 0.7, 0.25]), cover(blur(star, 4) - 3) * 0.7)
        cv.over(lit(cv, star, np.array([1.0, 0.86, 0.5]), depth=2.5, gloss=0.8), cover(star))
    else:
        cv.over(lit(cv, star, wax_tone * 1.6, depth=2.5, light=(0.55, 0.7, 0.45)), cover(star))
    return cv


def clock(size=300):
    cv = Canvas(size, size)
    c = size / 2
    spikes = []
    for k in range(8):
        a = k * np.pi / 4
        r0, r1 = c - 40, (c - 2) if k % 2 == 0 else (c - 16)
        w = 0.17 if k % 2 == 0 else 0.12
        spikes.append(polygon(cv, [(c + r0 * np.cos(a - w), c + r0 * np.sin(a - w)), (c + r1 * np.cos(a), c + r1 * np.sin(a)),
                                   (c + r0 * np.cos(a + w), c + r0 * np.sin(a + w))]))
    ring_outer = circle(cv, c, c, c - 22)
    body = smin(ring_outer, union(*spikes), 3)
    cv.over(SOOT, cover(blur(body, 4) - 4) * 0.7)
    cv.over(iron(cv, body, 61, depth=8), cover(body))
    face = circle(cv, c, c, c - 40)
    cv.over(lit(cv, face, SOOT * 2.2, depth=14, light=(0.55, 0.7, 0.5), ambient=0.7, grain=noise(cv, 62, 9, 3)),
            cover(face))
    rim = stroke(face, -3, 3.4)
    cv.over(gold(cv, rim, 63, 1.6), cover(rim))
    ticks = []
    for k in range(12):
        a = k * np.pi / 6
        r0, r1 = c - 31, c - 24
        ticks.append(segment(cv, c + r0 * np.cos(a), c + r0 * np.sin(a), c + r1 * np.cos(a), c + r1 * np.sin(a),
                             2.6 if k % 3 == 0 else 1.5))
    t = union(*ticks)
    cv.over(gold(cv, t, 64, 1.2), cover(t))
    for k in range(0, 8, 2):
        a = k * np.pi / 4
        gem = circle(cv, c + (c - 12) * np.cos(a), c + (c - 12) * np.sin(a), 5)
        cv.over(lit(cv, gem, EMBER * 0.8, depth=4, gloss=1.0), cover(gem))
    return cv


def band(w=1024, h=160):
    """A smoky strip with gold rules; light enough that a tint colours it, dark enough for bone text."""
    cv = Canvas(w, h)
    x = (cv.X - w / 2) / (w / 2)
    ends = np.clip((1 - np.abs(x)) / 0.3, 0, 1) ** 1.5
    y = (cv.Y - h / 2) / (h / 2)
    body = np.clip(1 - np.abs(y) ** 3, 0, 1)
    smoke = noise(cv, 71, 40, 4)
    tone = np.array([0.26, 0.22, 0.21]) * (0.75 + 0.5 * smoke[..., None])
    cv.over(tone, body * ends * (0.5 + 0.3 * smoke))
    for yy in (h * 0.12, h * 0.88):
        cv.over(GOLD * 1.15, cover(np.abs(cv.Y - yy) - 1.4) * ends)
    for yy in (h * 0.12 + 6, h * 0.88 - 6):
        cv.over(GOLD * 0.8, cover(np.abs(cv.Y - yy) - 0.6) * ends * 0.6)
    return cv


def frame(size=256, inset=44):
    cv = Canvas(size, size)
    c = size / 2
    outer = box(cv, c, c, c - 2, c - 2, 8)
    field = box(cv, c, c, c - inset + 6, c - inset + 6, 3)
    parchment = vgrad(cv, np.array([0.10, 0.085, 0.075]), np.array([0.065, 0.055, 0.05]))
    cv.over(parchment * (0.85 + 0.3 * noise(cv, 81, 30, 3)[..., None]), cover(outer) * 0.93)
    band_d = cut(outer, box(cv, c, c, c - 20, c - 20, 4))
    cv.over(iron(cv, band_d, 82, depth=6), cover(band_d))
    line = stroke(box(cv, c, c, c - 27, c - 27, 3), 0, 2.0)
    cv.over(gold(cv, line, 83, 1.0), cover(line))
    cv.over(SOOT, (1 - cover(field + 14, 14)) * cover(box(cv, c, c, c - 20, c - 20, 4)) * 0.35)
    for sx in (-1, 1):
        for sy in (-1, 1):
            x, y = c + sx * (c - 18), c + sy * (c - 18)
            petals = union(*[circle(cv, x + dx * 6.5, y + dy * 6.5, 7) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))])
            point = polygon(cv, [(x - sx * 2, y - sy * 2), (x - sx * 26, y - sy * 10), (x - sx * 10, y - sy * 26)])
            orn = smin(petals, point, 3)
            cv.over(SOOT, cover(orn - 2) * 0.6)
            cv.over(gold(cv, orn, 84, 4), cover(orn))
            gem = circle(cv, x, y, 4.5)
            cv.over(lit(cv, gem, BLOOD * 1.7, depth=4, gloss=1.0), cover(gem))
    return cv


def arrow(size=64):
    cv = Canvas(size, size)
    s = size / 64
    head = polygon(cv, [(60 * s, 32 * s), (30 * s, 10 * s), (36 * s, 26 * s), (6 * s, 26 * s), (12 * s, 32 * s),
                        (6 * s, 38 * s), (36 * s, 38 * s), (30 * s, 54 * s)])
    cv.over(SOOT, cover(head - 3.5 * s, 2) * 0.9)
    cv.over(lit(cv, head, BONE * 1.05, depth=4 * s, gloss=0.4), cover(head))
    spine = segment(cv, 12 * s, 32 * s, 52 * s, 32 * s, 1.2 * s)
    cv.over(GOLD * 0.9, cover(spine) * 0.8)
    return cv
