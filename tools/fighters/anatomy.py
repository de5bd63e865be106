"""Shared shapes: the body, the head, robes, wings, and the painters that colour them."""

import numpy as np

import paint
import sdf
from paint import Chart, bands, fbm, smooth
from sdf import blend, capsule, ellipsoid, sphere, union


def V(*a):
    return np.array(a, float)


# --- body -----------------------------------------------------------------------------


def body(skel, b):
    """One seamless skin: torso, limbs, hands and feet blended into one field.

    b: bulk (muscle), chest, waist, hip (widths in head units), bust (0 for none),
    hoof/talon feet, arm and leg thickness.
    """
    u = skel.u
    P = skel.pos
    k = b.get("bulk", 1.0)
    cw, ww, hw = b.get("chest", 0.95) * u, b.get("waist", 0.62) * u, b.get("hip", 0.7) * u
    cd = b.get("depth", 0.55) * u
    parts = []
    chest = ellipsoid(P("Spine01") + V(0, 0.1 * u, 0.02 * u), (cw, 0.85 * u, cd))
    belly = ellipsoid(P("Spine") + V(0, 0.1 * u, 0.03 * u), (ww, 0.75 * u, cd * 0.85))
    pelvis = ellipsoid(P("Hips") + V(0, -0.12 * u, 0.0), (hw, 0.55 * u, cd * 0.95))
    torso = union(chest, belly, pelvis, k=0.09 * u)
    parts.append((ellipsoid(P("Hips") + V(0.26 * u, -0.3 * u, -0.25 * u), (0.34 * u, 0.38 * u, 0.3 * u)), 0.1 * u))
    parts.append((ellipsoid(P("Hips") + V(-0.26 * u, -0.3 * u, -0.25 * u), (0.34 * u, 0.38 * u, 0.3 * u)), 0.1 * u))
    if b.get("bust", 0) > 0:
        r = b["bust"] * u
        for sx in (1, -1):
            parts.append((sphere(P("Spine01") + V(sx * 0.3 * u, -0.05 * u, cd * 0.75), r), 0.12 * u))
    else:
        for sx in (1, -1):
            parts.append((ellipsoid(P("Spine01") + V(sx * 0.33 * u, 0.15 * u, cd * 0.55),
                                    (0.36 * u * k, 0.3 * u * k, 0.2 * u * k)), 0.1 * u))
    # Neck, trapezius, shoulders.
    parts.append((capsule(P("Spine01") + V(0, 0.4 * u, -0.05 * u), P("Head") + V(0, 0.25 * u, 0.02 * u),
                          0.3 * u * b.get("neck", 1.0), 0.26 * u * b.get("neck", 1.0)), 0.12 * u))
    for side, sx in (("Left", 1), ("Right", -1)):
        sh = P(side + "Arm")
        parts.append((capsule(P("neck") + V(sx * 0.1 * u, -0.15 * u, -0.05 * u), sh + V(-sx * 0.1 * u, 0.1 * u, 0),
                              0.22 * u * k, 0.2 * u * k), 0.1 * u))
        parts.append((sphere(sh + V(sx * 0.02 * u, 0.0, 0.0), 0.3 * u * k), 0.1 * u))
        # Arm.
        el, wr = P(side + "ForeArm"), P(side + "Hand")
        ta = b.get("arm", 1.0) * k
        parts.append((capsule(sh, el, 0.25 * u * ta, 0.18 * u * ta), 0.06 * u))
        mid = sh + (el - sh) * 0.45
        parts.append((ellipsoid(mid + V(0, 0, 0.05 * u), (0.22 * u * ta, 0.22 * u * ta, 0.22 * u * ta)), 0.08 * u))
        parts.append((capsule(el, wr, 0.18 * u * ta, 0.12 * u * ta), 0.05 * u))
        parts.append((sphere(el + (wr - el) * 0.28, 0.19 * u * ta), 0.07 * u))
        parts.append((hand(skel, side, b), 0.04 * u))
        # Leg.
        hip, kn, an = P(side + "UpLeg"), P(side + "Leg"), P(side + "Foot")
        tl = b.get("leg", 1.0) * k
        parts.append((capsule(hip + V(sx * 0.03 * u, 0.1 * u, 0), kn, 0.42 * u * tl, 0.24 * u * tl), 0.12 * u))
        parts.append((ellipsoid(hip + (kn - hip) * 0.4 + V(0, 0, 0.04 * u), (0.32 * u * tl, 0.6 * u, 0.33 * u * tl)), 0.1 * u))
        parts.append((capsule(kn, an, 0.22 * u * tl, 0.13 * u * tl), 0.06 * u))
        parts.append((ellipsoid(kn + (an - kn) * 0.3 + V(0, 0, -0.08 * u), (0.2 * u * tl, 0.45 * u, 0.2 * u * tl)), 0.08 * u))
        parts.append((foot(skel, side, b), 0.05 * u))
    return blend(torso, *parts)


def hand(skel, side, b):
    u = skel.u
    wr = skel.pos(side + "Hand")
    tip = skel[side + "Hand"].tip
    d = (tip - wr) / np.linalg.norm(tip - wr)
    fwd = V(0, 0, 1)
    across = np.cross(d, fwd)
    across /= np.linalg.norm(across)
    L = np.linalg.norm(tip - wr)
    s = b.get("hands", 1.0)
    palm = capsule(wr + d * 0.12 * L, wr + d * 0.45 * L, 0.13 * u * s, 0.14 * u * s)
    palm = sdf.intersect(palm, sdf.offset(lambda p: np.abs((p - wr) @ across), 0.075 * u * s), 0.01 * u)
    fingers = []
    for i, t in enumerate((-0.6, -0.2, 0.2, 0.6)):
        base = wr + d * 0.45 * L + fwd * t * 0.11 * u * s
        ln = (0.5 - 0.08 * abs(t + 0.1)) * L
        ftip = base + d * ln - across * 0.0
        fingers.append(capsule(base, ftip, 0.045 * u * s, 0.035 * u * s))
    thumb = capsule(wr + d * 0.2 * L + fwd * 0.12 * u * s, wr + d * 0.5 * L + fwd * 0.25 * u * s,
                    0.05 * u * s, 0.04 * u * s)
    return union(palm, *fingers, thumb, k=0.02 * u)


def foot(skel, side, b):
    u = skel.u
    an = skel.pos(side + "Foot")
    kind = b.get("feet", "foot")
    if kind == "hoof":
        return union(capsule(an, an + V(0, -0.22 * u, 0.15 * u), 0.16 * u, 0.22 * u),
                     sdf.box(an + V(0, -0.3 * u, 0.18 * u), (0.2 * u, 0.06 * u, 0.22 * u), round_=0.04 * u),
                     k=0.05 * u)
    if kind == "talon":
        toes = []
        base = an + V(0, -0.18 * u, 0.05 * u)
        for ang in (-0.45, 0.0, 0.45):
            d = V(np.sin(ang), -0.2, np.cos(ang))
            toes.append(capsule(base, base + d * 0.75 * u, 0.07 * u, 0.045 * u))
        toes.append(capsule(base, base + V(0, -0.1, -0.5 * u), 0.06 * u, 0.04 * u))
        return union(sphere(base, 0.11 * u), *toes, k=0.04 * u)
    heel = sphere(an + V(0, -0.14 * u, -0.08 * u), 0.15 * u)
    ball = ellipsoid(an + V(0, -0.2 * u, 0.55 * u) * [1, 1, b.get("feet_len", 1.0)], (0.19 * u, 0.1 * u, 0.25 * u))
    arch = capsule(an + V(0, -0.08 * u, 0.0), an + V(0, -0.16 * u, 0.5 * u), 0.14 * u, 0.12 * u)
    f = union(heel, arch, ball, k=0.06 * u)
    return sdf.intersect(f, lambda p: -(p[:, 1] - 0.005), 0.01)


# --- head ----------------------------------------------------------------------------


def head(skel, h):
    """Skull and face with deep sockets, brow, cheekbones, jaw and nose; rigid on Head."""
    u = skel.u
    c = skel.pos("Head") + V(0, 0.42 * u, 0.06 * u)
    s = h.get("scale", 1.0)
    w = h.get("width", 1.0)
    jaw_w = h.get("jaw", 1.0)
    skull = ellipsoid(c + V(0, 0.06 * u, -0.04 * u) * s, V(0.4 * w, 0.5, 0.5) * u * s)
    face = ellipsoid(c + V(0, -0.15 * u, 0.12 * u) * s, V(0.31 * w, 0.4, 0.36) * u * s)
    jaw = capsule(c + V(-0.2 * jaw_w, -0.3, 0.1) * u * s, c + V(0.2 * jaw_w, -0.3, 0.1) * u * s, 0.14 * u * s)
    chin = sphere(c + V(0, -0.42, 0.3) * u * s, 0.12 * u * s * h.get("chin", 1.0))
    neck = capsule(c + V(0, -0.2, -0.1) * u * s, c + V(0, -0.75, -0.12) * u * s, 0.24 * u * s)
    f = union(skull, face, k=0.12 * u)
    f = blend(f, (jaw, 0.12 * u), (chin, 0.08 * u), (neck, 0.08 * u))
    for sx in (1, -1):
        cheek = sphere(c + V(sx * 0.2, -0.1, 0.3) * u * s, 0.11 * u * s)
        brow = capsule(c + V(sx * 0.06, 0.1, 0.44) * u * s, c + V(sx * 0.28, 0.1, 0.36) * u * s,
                       0.055 * u * s * h.get("brow", 1.0))
        ear = ellipsoid(c + V(sx * 0.38 * w, -0.02, -0.02) * u * s, V(0.05, 0.14, 0.09) * u * s)
        f = blend(f, (cheek, 0.08 * u), (brow, 0.05 * u), (ear, 0.03 * u))
    nose = capsule(c + V(0, 0.04, 0.46) * u * s, c + V(0, -0.13, 0.47 + 0.04 * h.get("nose", 1.0)) * u * s,
                   0.035 * u * s, 0.058 * u * s)
    f = blend(f, (nose, 0.04 * u))
    for sx in (1, -1):
        f = sdf.cut(f, sphere(eye_center(skel, h, sx) + V(0, 0, 0.04 * u), 0.1 * u * s), 0.04 * u)
    mouth = capsule(c + V(-0.1, -0.27, 0.46) * u * s, c + V(0.1, -0.27, 0.46) * u * s, 0.018 * u * s)
    f = sdf.cut(f, mouth, 0.02 * u)
    return f


def eye_center(skel, h, sx):
    u = skel.u
    s = h.get("scale", 1.0)
    c = skel.pos("Head") + V(0, 0.42 * u, 0.06 * u)
    return c + V(sx * 0.165, 0.0, 0.34) * u * s


def eyes(skel, h):
    r = 0.066 * skel.u * h.get("scale", 1.0)
    return union(sphere(eye_center(skel, h, 1), r), sphere(eye_center(skel, h, -1), r))


def head_charts(skel):
    u = skel.u
    c = skel.pos("Head") + V(0, 0.42 * u, 0.06 * u)
    return [Chart(c + V(0, -1.0 * u, 0), c + V(0, 0.7 * u, 0))]


def body_charts(skel):
    P = skel.pos
    ch = [Chart(P("Hips") + V(0, -0.6 * skel.u, 0), P("Head") + V(0, 0.5 * skel.u, 0))]
    for side in ("Left", "Right"):
        ch.append(Chart(P(side + "Arm"), skel[side + "Hand"].tip, front=(0, 1, 0)))
        ch.append(Chart(P(side + "UpLeg"), P(side + "Foot") + V(0, -0.4 * skel.u, 0)))
    return ch


def body_assign(skel):
    """Chart of a triangle: the torso, an arm or a leg, by the nearest bone."""
    P = skel.pos
    segs = [(0, P("Hips") + V(0, -0.3 * skel.u, 0), P("neck")), (0, P("neck"), P("Head"))]
    for i, side in enumerate(("Left", "Right")):
        segs.append((1 + 2 * i, P(side + "Arm") + (P(side + "ForeArm") - P(side + "Arm")) * 0.25,
                     P(side + "ForeArm")))
        segs.append((1 + 2 * i, P(side + "ForeArm"), skel[side + "Hand"].tip))
        segs.append((2 + 2 * i, P(side + "UpLeg") + V(0, -0.3 * skel.u, 0), P(side + "Leg")))
        segs.append((2 + 2 * i, P(side + "Leg"), skel[side + "Foot"].tip))

    def f(p):
        d = []
        for _, a, b in segs:
            ab = b - a
            t = np.clip(((p - a) @ ab) / (ab @ ab), 0, 1)
            d.append(np.linalg.norm(p - (a + t[:, None] * ab), axis=1))
        return np.array([s[0] for s in segs])[np.argmin(np.stack(d, 1), 1)]

    return f


# --- cloth shapes --------------------------------------------------------------------


def bell(top, bottom, r_top, r_bottom, depth=0.8, folds=9, fold_amp=0.02, seed=0, ragged=0.0,
         thickness=0.012, open_front=None):
    """A hanging robe or skirt: a flared tube with asymmetric folds and a torn hem."""
    top, bottom = np.asarray(top, float), np.asarray(bottom, float)
    h = top[1] - bottom[1]

    def f(p):
        q = p - bottom
        t = np.clip(q[:, 1] / h, 0, 1)  # 0 at the hem, 1 at the top
        ang = np.arctan2(q[:, 0], q[:, 2])
        sag = 1 - t
        r = r_bottom + (r_top - r_bottom) * t ** 0.8
        wob = (np.sin(folds * ang + 1.7 * np.sin(2 * ang + seed) + seed) * 0.7
               + 0.5 * np.sin(folds * 1.7 * ang + seed * 2.3)) * fold_amp * sag ** 0.7
        wob += (paint.noise(np.stack([np.cos(ang) * 3, t * 4, np.sin(ang) * 3], 1), 1.5, seed) - 0.5) * fold_amp * 1.5 * sag
        rr = np.sqrt(q[:, 0] ** 2 + (q[:, 2] / depth) ** 2)
        d = np.abs(rr - (r + wob)) - thickness * 0.5
        hem = ragged * (paint.noise(np.stack([np.cos(ang) * 6, np.sin(ang) * 6, np.zeros_like(ang)], 1), 2.0, seed + 5) - 0.3)
        d = np.maximum(d, -(q[:, 1] - hem))
        d = np.maximum(d, q[:, 1] - h)
        if open_front is not None:
            d = np.maximum(d, -(np.abs(ang) - open_front))
        return d

    return f


def strands_around(skel, anchor_y, hem_y, radius_top, radius_bottom, angles, depth=0.8):
    """Cloth strands hanging from the hips: four joints from waist to hem per angle."""
    out = []
    for a in angles:
        pts = []
        for j in range(4):
            t = (j + 0.5) / 4.0
            y = anchor_y + (hem_y - anchor_y) * t
            r = radius_top + (radius_bottom - radius_top) * t
            pts.append((np.sin(a) * r, y, np.cos(a) * r * depth))
        out.append(pts)
    return out


def feathers(root, tip, span_dir, count, length, width, droop, seed=0, burnt=False):
    """A wing of layered feathers along its arm from root to tip."""
    root, tip = np.asarray(root, float), np.asarray(tip, float)
    arm = union(capsule(root, root + (tip - root) * 0.45, 0.045, 0.035),
                capsule(root + (tip - root) * 0.45, tip, 0.035, 0.018), k=0.02)
    fs = []
    rng = np.random.default_rng(seed)
    for i in range(count):
        t = i / (count - 1)
        base = root + (tip - root) * (0.1 + 0.9 * t)
        L = length * (0.45 + 0.75 * t ** 0.8)
        ang = np.radians(droop + 55 * t + rng.uniform(-4, 4))
        d = np.array([span_dir * np.sin(ang) * 0.5, -np.cos(ang), -0.25 - 0.2 * t])
        d /= np.linalg.norm(d)
        fs.append(capsule(base, base + d * L, width * (1.1 - 0.4 * t), width * 0.35))
        if i % 2 == 0:
            cov = base + d * L * 0.3 + np.array([0, 0.03, 0.02])
            fs.append(capsule(base + np.array([0, 0.02, 0.01]), cov, width * 0.9, width * 0.5))
    flat = union(*fs, k=0.01)
    # Feathers are flat: squash the field across the wing plane.
    return union(arm, lambda p: np.maximum(flat(p), np.abs(p[:, 2] - (root[2] - 0.05) + 0.05 * (p[:, 0] - root[0]) * 0) - 0.028), k=0.02)


# --- painters ------------------------------------------------------------------------


def mixc(a, b, t):
    a, b = np.asarray(a, float), np.asarray(b, float)
    t = np.asarray(t, float)
    if t.ndim == 1:
        t = t[:, None]
    return a + (b - a) * t


def shade(col, n, ao, dark=0.55):
    """A colour with painted bands and its occlusion darkening the creases."""
    col = np.broadcast_to(np.asarray(col, float), n.shape)
    return col * bands(n)[:, None] * (dark + (1 - dark) * ao)[:, None]


def grime(p, col, amount, y0, y1, tint=(0.12, 0.1, 0.09), seed=3):
    t = smooth(y1, y0, p[:, 1]) * amount * (0.6 + 0.8 * fbm(p, 9, seed))
    return mixc(col, np.asarray(tint), np.clip(t, 0, 1))


def runes(p, scale, seed, width=0.12):
    """Glowing glyph strokes: short bars in a jittered grid, 0..1 intensity."""
    q = p * scale
    cell = np.floor(q)
    f = q - cell
    h = paint._hash3(cell.astype(np.int64), seed)
    h2 = paint._hash3(cell.astype(np.int64) + 7, seed)
    a = np.where(h > 0.5, np.abs(f[:, 0] - 0.5), np.abs(f[:, 1] - 0.5))
    b = np.where(h2 > 0.5, np.abs(f[:, 1] - 0.3), np.abs(f[:, 2] - 0.6))
    line = np.minimum(a, b)
    on = h2 < 0.55
    return np.where(on, smooth(width, width * 0.4, line), 0.0)


def cracks(p, scale, seed, width=0.05):
    """Cell-edge lava cracks (Worley F2 - F1 style), 0..1."""
    q = p * scale
    base = np.floor(q).astype(np.int64)
    d1 = np.full(len(p), 9.0)
    d2 = np.full(len(p), 9.0)
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dz in (-1, 0, 1):
                c = base + np.array([dx, dy, dz])
                jit = np.stack([paint._hash3(c, seed + i) for i in range(3)], 1)
                d = np.linalg.norm(q - (c + jit), axis=1)
                d2 = np.where(d < d1, d1, np.minimum(d2, d))
                d1 = np.minimum(d1, d)
    return smooth(width, 0.0, d2 - d1)
