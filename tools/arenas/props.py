"""Pieces that several arenas share: columns, arches, candles, figures, bones, fire bowls."""

import math

import numpy as np

from shapes import chain, rot_x, rot_y, rot_z, scale, translate


def column(shape, x, z, height, radius, sides=14, broken=0.0, rng=None, y=0.0):
    """A column with base and capital; `broken` > 0 snaps the shaft at that fraction."""
    top = height if broken <= 0 else height * broken
    prof = [(radius * 1.45, 0), (radius * 1.45, 0.25), (radius * 1.2, 0.35), (radius * 1.05, 0.5)]
    if broken <= 0:
        prof += [(radius * 0.92, top - 0.6), (radius * 1.2, top - 0.35), (radius * 1.5, top - 0.15),
                 (radius * 1.5, top)]
    else:
        prof += [(radius * 0.97, top - 0.1), (radius * 0.75, top + 0.08), (radius * 0.3, top + 0.2)]
    shape.lathe(translate(x, y, z), prof, sides)
    if broken > 0 and rng is not None:
        # The missing drum lies at the column's foot.
        a = rng.uniform(0, math.tau)
        d = rng.uniform(1.2, 2.0)
        shape.cylinder(chain(translate(x + d * math.cos(a), y + radius, z + d * math.sin(a)),
                             rot_y(a), rot_z(math.pi / 2), translate(0, -0.6, 0)),
                       radius, 1.2, sides)


def arch(shape, m, span, y, thickness=0.6, depth=0.8, pointed=True, segments=12):
    """An arch over x in [0, span] of m's frame, springing at height y, made of wedge stones."""
    pts = []
    for i in range(segments + 1):
        t = i / segments
        if pointed:
            # Two circle arcs of radius span meeting at the apex: a lancet.
            if t <= 0.5:
                a = math.pi - t * 2 * math.radians(60)
                px, py = span + span * math.cos(a), y + span * math.sin(a)
            else:
                a = math.radians(60) * (1 - (t - 0.5) * 2)
                px, py = span * math.cos(a), y + span * math.sin(a)
        else:
            a = math.pi * (1 - t)
            px, py = span / 2 + span / 2 * math.cos(a), y + span / 2 * math.sin(a)
        pts.append((px, py))
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        mx, my = (ax + bx) / 2, (ay + by) / 2
        ang = math.atan2(by - ay, bx - ax)
        length = math.hypot(bx - ax, by - ay) * 1.04
        shape.box(chain(m, translate(mx, my, 0), rot_z(ang)), (length, thickness, depth))


def candle(wax, flame, x, y, z, height=0.25, radius=0.03, sides=6):
    wax.cylinder(translate(x, y, z), radius, height, sides, top=radius * 0.9)
    flame.lathe(translate(x, y + height + 0.005, z),
                [(0.0, 0.0), (radius * 0.55, 0.02), (radius * 0.45, 0.05), (0.0, 0.09)], 4, caps=False)


def candle_cluster(wax, flame, rng, cx, cy, cz, count, spread=0.5, tall=0.35):
    for _ in range(count):
        a = rng.uniform(0, math.tau)
        r = spread * math.sqrt(rng.uniform(0, 1))
        candle(wax, flame, cx + r * math.cos(a), cy, cz + r * math.sin(a) * 0.6,
               rng.uniform(0.08, tall), rng.uniform(0.02, 0.04))


def bone(shape, a, b, radius):
    """A long bone between two points: a shaft with knobbed ends."""
    a, b = np.asarray(a, float), np.asarray(b, float)
    d = b - a
    length = float(np.linalg.norm(d))
    if length < 1e-6:
        return
    yaw = math.atan2(d[0], d[2])
    pitch = math.acos(max(-1.0, min(1.0, d[1] / length)))
    m = chain(translate(*a), rot_y(yaw), rot_x(pitch))
    shape.lathe(m, [(radius * 1.9, 0.0), (radius * 2.1, radius * 1.2), (radius, radius * 3.2),
                    (radius * 0.85, length / 2), (radius, length - radius * 3.2),
                    (radius * 2.1, length - radius * 1.2), (radius * 1.9, length)], 7)


def skull(bonemat, dark, x, y, z, size=0.22, yaw=0.0):
    m = chain(translate(x, y, z), rot_y(yaw), scale(size))
    bonemat.sphere(chain(m, scale(1.0, 1.05, 1.15)), 1.0, 10, 7)
    bonemat.box(chain(m, translate(0, -0.75, 0.55)), (1.05, 0.6, 0.7))
    for sx in (-0.38, 0.38):
        dark.sphere(chain(m, translate(sx, 0.0, 1.0), scale(1, 1.1, 0.5)), 0.27, 6, 4)
    dark.box(chain(m, translate(0, -0.35, 1.05)), (0.18, 0.25, 0.2))


def figure(body, x, z, height=1.8, yaw=0.0, arms=0.0, dress=False, lean=0.0, head=None, y=0.0):
    """A plain standing figure built from turned pieces; `arms` lifts them (radians)."""
    s = height / 1.8
    m = chain(translate(x, y, z), rot_y(yaw), rot_x(lean), scale(s))
    if dress:
        body.lathe(m, [(0.55, 0.0), (0.48, 0.25), (0.3, 0.7), (0.17, 0.98), (0.2, 1.12), (0.22, 1.32),
                       (0.16, 1.45), (0.07, 1.5)], 12)
    else:
        for side in (-1, 1):
            body.lathe(chain(m, translate(0.11 * side, 0, 0)),
                       [(0.07, 0.0), (0.08, 0.45), (0.09, 0.55), (0.1, 0.95)], 6, caps=False)
        body.lathe(m, [(0.17, 0.9), (0.19, 1.0), (0.15, 1.15), (0.22, 1.35), (0.2, 1.45), (0.07, 1.5)], 10)
    for side in (-1, 1):
        arm = chain(m, translate(0.22 * side, 1.42, 0), rot_z(side * (0.25 + arms)), rot_x(math.pi))
        body.lathe(arm, [(0.055, 0.0), (0.05, 0.3), (0.04, 0.58), (0.03, 0.62)], 6, caps=False)
    (head or body).sphere(chain(m, translate(0, 1.62, 0), scale(1, 1.15, 1)), 0.11, 9, 6)


def fire_bowl(stone, trim, coal, x, z, height=1.1, radius=0.45, y=0.0):
    stone.lathe(translate(x, y, z), [(0.35, 0), (0.3, 0.15), (0.12, 0.3), (0.1, height - 0.25),
                                     (0.2, height - 0.15)], 10)
    trim.lathe(translate(x, y + height - 0.2, z),
               [(0.12, 0.0), (radius, 0.22), (radius * 1.08, 0.3), (radius * 0.95, 0.32)], 14, caps=False)
    coal.lathe(translate(x, y + height + 0.05, z), [(radius * 0.9, 0.0), (radius * 0.5, 0.12), (0.0, 0.16)],
               10, caps=False)


def steps(shape, x, z, width, depth, count, rise=0.18, run=0.35):
    for i in range(count):
        # Each slab sits on the one below, a little smaller: a stepped dais.
        shape.box(translate(x, rise * (i + 0.5), z - i * run / 2), (width - i * 0.4, rise, depth - i * run))
