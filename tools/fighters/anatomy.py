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
        if b.get("hand_mesh") is None:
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


# Bend of the three finger joints (degrees) for each way a hand is held.
GRIPS = {"fist": (80, 95, 65), "grip": (60, 80, 55), "claw": (30, 35, 30), "open": (14, 18, 12)}


def _hand_frame(skel, side):
    """Wrist, the finger direction, the spread axis (towards the thumb) and the palm's normal."""
    wr = skel.pos(side + "Hand")
    tip = skel[side + "Hand"].tip
    d = (tip - wr) / np.linalg.norm(tip - wr)
    fwd = V(0, 0, 1)
    palm = np.cross(d, fwd) * (1 if side == "Left" else -1)
    palm /= np.linalg.norm(palm)
    return wr, d, fwd, palm, np.linalg.norm(tip - wr)


def fingers(skel, side, b, grip):
    """Joint positions of the four fingers and the thumb, knuckle to tip, as held by `grip`."""
    u = skel.u
    wr, d, fwd, palm, L = _hand_frame(skel, side)
    s = b.get("hands", 1.0)
    bends = np.radians(GRIPS[grip])
    spread = 0.09 * u * s * (1.15 if grip == "claw" else 1.0)
    out = []
    for i, (off, ln) in enumerate(zip((1.5, 0.5, -0.5, -1.5), (0.47, 0.5, 0.47, 0.38))):
        fan = np.radians(off * (9 if grip in ("claw", "open") else 2))
        base = wr + d * 0.5 * L + fwd * off * spread * 0.95
        pts, ang = [base], 0.0
        axis_d = d * np.cos(fan) + fwd * np.sin(fan)
        for seg, bend in zip((0.45, 0.31, 0.24), bends):
            ang += bend
            step = axis_d * np.cos(ang) + palm * np.sin(ang)
            pts.append(pts[-1] + step * seg * ln * L * 1.15)
        out.append(pts)
    tb = wr + d * 0.2 * L + fwd * 0.11 * u * s + palm * 0.04 * u * s
    if grip in ("fist", "grip"):
        dirs = [0.55 * d + 0.6 * fwd + 0.55 * palm, 0.45 * d - 0.45 * fwd + 0.75 * palm]
    else:
        dirs = [0.6 * d + 0.75 * fwd + 0.2 * palm, 0.8 * d + 0.4 * fwd + 0.35 * palm]
    pts = [tb]
    for dd, seg in zip(dirs, (0.3, 0.24)):
        pts.append(pts[-1] + dd / np.linalg.norm(dd) * seg * L)
    out.append(pts)
    return out


def hand(skel, side, b, grip="open"):
    """Palm, jointed fingers and thumb, with a short piece of wrist to meet the arm."""
    u = skel.u
    wr, d, fwd, palm, L = _hand_frame(skel, side)
    s = b.get("hands", 1.0)
    rf = 0.036 * u * s * b.get("fingers", 1.0)
    base = capsule(wr + d * 0.1 * L, wr + d * 0.42 * L, 0.14 * u * s, 0.15 * u * s)
    across = np.cross(palm, d)
    slab = sdf.intersect(lambda p: np.abs((p - wr - palm * 0.01 * u) @ palm) - 0.06 * u * s,
                         lambda p: np.abs((p - wr) @ across) - 0.17 * u * s, 0.02 * u)
    body_ = sdf.intersect(base, slab, 0.015 * u)
    ta = b.get("arm", 1.0) * b.get("bulk", 1.0)
    wrist = capsule(wr - d * 0.35 * L, wr + d * 0.1 * L, 0.12 * u * ta - 0.002, 0.1 * u * s)
    digits = []
    for k, pts in enumerate(fingers(skel, side, b, grip)):
        r0 = rf * (1.25 if k == 4 else 1.0) * (0.85 if k == 3 else 1.0)
        for j in range(len(pts) - 1):
            digits.append(capsule(pts[j], pts[j + 1], r0 * (1 - 0.12 * j), r0 * (1 - 0.12 * (j + 1))))
    return blend(union(body_, wrist, k=0.03 * u), *[(g, 0.004) for g in digits])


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
    """Skull and face, rigid on Head: every fighter's own skull, brow, cheekbones, nose, jaw,
    mouth and lidded eyes, from the shape keys in h (1.0 is an average face)."""
    u = skel.u
    s = h.get("scale", 1.0)
    us = u * s
    c = skel.pos("Head") + V(0, 0.42 * u, 0.06 * u)

    def at(x, y, z):
        return c + V(x, y, z) * us

    w = h.get("width", 1.0)
    jaw_w = h.get("jaw", 1.0)
    chin = h.get("chin", 1.0)
    long_ = h.get("long", 1.0)  # face length below the eyes
    cy = -0.42 * long_
    skull = ellipsoid(at(0, 0.06 + 0.04 * (h.get("crown", 1.0) - 1), -0.04),
                      V(0.4 * w, 0.5 * h.get("crown", 1.0), 0.5) * us)
    face = ellipsoid(at(0, -0.13 - 0.03 * (long_ - 1), 0.12), V(0.3 * w, 0.4 * long_, 0.36) * us)
    f = union(skull, face, k=0.12 * u)
    # The jaw line runs from below each ear to the chin: square, heavy or pointed by its keys.
    for sx in (1, -1):
        f = blend(f, (capsule(at(sx * 0.24 * jaw_w * w, -0.2, 0.02), at(sx * 0.08 * chin, cy + 0.04, 0.27),
                              0.1 * jaw_w ** 0.5 * us, 0.07 * chin * us), 0.08 * u))
    f = blend(f, (ellipsoid(at(0, cy, 0.3 + 0.03 * h.get("chin_fwd", 0.0)), V(0.11 * chin, 0.1, 0.1) * chin * us), 0.07 * u),
              (capsule(at(0, -0.2, -0.1), at(0, -0.75, -0.12), 0.24 * us), 0.08 * u))
    cheek, cheek_y = h.get("cheek", 1.0), h.get("cheek_y", -0.08)
    tilt = h.get("frown", 0.0)  # brows lower at the nose: stern, 0 level, negative arched
    for sx in (1, -1):
        f = blend(f, (ellipsoid(at(sx * 0.22 * w, cheek_y, 0.28), V(0.11, 0.06, 0.09) * cheek * us), 0.06 * u))
        brow = capsule(at(sx * 0.05, 0.115 - 0.035 * tilt, 0.44), at(sx * 0.29 * w, 0.125 + 0.02 * tilt, 0.34),
                       0.05 * us * h.get("brow", 1.0), 0.04 * us * h.get("brow", 1.0))
        f = blend(f, (brow, 0.05 * u))
        ear = ellipsoid(at(sx * 0.38 * w, -0.02, -0.02), V(0.05, 0.14, 0.09) * us)
        if h.get("ears") == "pointed":
            ear = union(ear, capsule(at(sx * 0.4 * w, 0.02, -0.04), at(sx * 0.55 * w, 0.3, -0.2), 0.05 * us, 0.006 * us),
                        k=0.03 * u)
        f = blend(f, (ear, 0.03 * u))
    gaunt = h.get("gaunt", 0.0)
    if gaunt:
        for sx in (1, -1):
            g = gaunt * h.get("gaunt_right", 1.0) if sx < 0 else gaunt
            f = sdf.cut(f, ellipsoid(at(sx * 0.27 * w, cheek_y - 0.19, 0.37), V(0.09, 0.1, 0.08) * g * us), 0.06 * u)
    f = blend(f, (nose(h, at, us), 0.035 * u))
    for sx in (1, -1):
        f = sdf.cut(f, sphere(eye_center(skel, h, sx) + V(0, 0, 0.04 * u), 0.1 * us), 0.035 * u)
    f = blend(f, (eyelids(skel, h), 0.022 * u))
    # Lips round and parted by a slit; the corners drop in a sneer.
    mw, full, my = h.get("mouth", 0.1), h.get("lips", 1.0), -0.27 * long_ ** 0.5
    drop = h.get("sneer", 0.0) * 0.03
    lips = union(capsule(at(-mw, my + 0.012 - drop, 0.43), at(0, my + 0.018, 0.455), 0.012 * us, 0.022 * full * us),
                 capsule(at(mw, my + 0.012 - drop, 0.43), at(0, my + 0.018, 0.455), 0.012 * us, 0.022 * full * us),
                 capsule(at(-mw * 0.8, my - 0.02 - drop * 0.5, 0.43), at(mw * 0.8, my - 0.02 - drop * 0.5, 0.43),
                         0.026 * full * us), k=0.02 * u)
    f = blend(f, (lips, 0.02 * u))
    slit = union(capsule(at(-mw * 1.05, my - drop, 0.46), at(0, my, 0.5), 0.007 * us),
                 capsule(at(mw * 1.05, my - drop, 0.46), at(0, my, 0.5), 0.007 * us), k=0.005 * u)
    f = sdf.cut(f, slit, 0.008 * u)
    if h.get("fangs"):
        f = blend(f, (fangs(h, at, us), 0.004 * u))
    return f


def nose(h, at, us):
    """The nose by kind: straight, aquiline (a bump and a low tip), snub, broad or a beak."""
    kind, ln, nw = h.get("nose_kind", "straight"), h.get("nose", 1.0), h.get("nose_w", 1.0)
    tip = at(0, -0.13 * ln, 0.47 + 0.04 * ln)
    parts = []
    if kind == "beak":
        tip = at(0, -0.17 * ln, 0.58)
        parts += [capsule(at(0, 0.06, 0.45), tip, 0.045 * us, 0.022 * us),
                  capsule(tip, at(0, -0.24 * ln, 0.53), 0.02 * us, 0.005 * us)]
    else:
        if kind == "snub":
            tip = at(0, -0.1 * ln, 0.5 + 0.03 * ln)
        if kind == "aquiline":
            tip = at(0, -0.15 * ln, 0.49 + 0.04 * ln)
            parts.append(sphere(at(0, -0.03, 0.47 + 0.02 * ln), 0.035 * us))
        parts.append(capsule(at(0, 0.05, 0.44), tip, 0.028 * us, 0.05 * us * (1.15 if kind == "broad" else 1.0)))
        for sx in (1, -1):
            parts.append(sphere(at(sx * 0.05 * nw, -0.125 * ln, 0.44 + 0.02 * ln), 0.036 * nw * us))
    return union(*parts, k=0.025 * us)


def fangs(h, at, us):
    mw, my = h.get("mouth", 0.1), -0.27 * h.get("long", 1.0) ** 0.5
    x = min(0.045, mw * 0.5)
    return union(*[capsule(at(sx * x, my + 0.01, 0.45), at(sx * x * 0.9, my - 0.07 * h.get("fangs", 1.0), 0.455),
                           0.013 * us, 0.002 * us) for sx in (1, -1)])


def eyelids(skel, h):
    """Upper and lower lids over each eyeball: an almond opening, tilted up at the outer corner
    by `eye_tilt` and as open as `eye_open`."""
    us = skel.u * h.get("scale", 1.0)
    r = 0.066 * us
    opening = h.get("eye_open", 0.034) * us
    tilt = h.get("eye_tilt", 0.08)
    half = 0.085 * us
    lids = []
    for sx in (1, -1):
        e = eye_center(skel, h, sx)

        def lid(p, e=e, sx=sx):
            a = sx * (p[:, 0] - e[0])
            b = p[:, 1] - e[1] - tilt * a
            shape = np.clip(1 - (a / half) ** 2, 0, 1)
            ball = np.sqrt(np.einsum("ij,ij->i", p - e, p - e)) - (r + 0.014 * us)
            # The upper lid hides the top of the iris, as a living eye's does.
            upper = np.maximum(ball, -(b - opening * 0.75 * shape - 0.003 * us))
            lower = np.maximum(ball, b + opening * 0.5 * shape + 0.003 * us)
            return np.minimum(upper, lower)

        lids.append(lid)
    return union(*lids)


def eye_center(skel, h, sx):
    u = skel.u
    s = h.get("scale", 1.0)
    c = skel.pos("Head") + V(0, 0.42 * u, 0.06 * u)
    return c + V(sx * 0.165 * h.get("eye_apart", 1.0), h.get("eye_y", 0.0), 0.34) * u * s


def face_coords(skel, h, p):
    """Positions in the face's own units (eyes at y 0, nose tip near z 0.5)."""
    c = skel.pos("Head") + V(0, 0.42 * skel.u, 0.06 * skel.u)
    return (p - c) / (skel.u * h.get("scale", 1.0))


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
    """A wing of feathers in three overlapping rows along its arm from root to tip: long
    primaries behind, then secondaries, then short coverts over the arm. Each row is its own
    thin vane, and the vanes curve back towards their tips, so the wing keeps a body when
    seen edge-on."""
    root, tip = np.asarray(root, float), np.asarray(tip, float)
    arm = union(capsule(root, root + (tip - root) * 0.45, 0.06, 0.045),
                capsule(root + (tip - root) * 0.45, tip, 0.045, 0.022), k=0.02)
    rng = np.random.default_rng(seed)
    zc = root[2] - 0.05
    rows = []
    for row, (reach, wide, lift, many) in enumerate(((1.0, 1.0, 0.0, 1.0), (0.62, 1.15, 0.03, 0.8),
                                                     (0.32, 1.3, 0.055, 0.6))):
        fs = []
        n = max(int(count * many), 4)
        for i in range(n):
            t = i / (n - 1)
            base = root + (tip - root) * (0.08 + 0.92 * t)
            L = length * (0.45 + 0.75 * t ** 0.8) * reach
            ang = np.radians(droop + 55 * t + rng.uniform(-5, 5))
            d = np.array([span_dir * np.sin(ang) * 0.5, -np.cos(ang), -0.25 - 0.2 * t])
            d /= np.linalg.norm(d)
            fs.append(capsule(base, base + d * L, width * wide * (1.1 - 0.4 * t), width * wide * 0.4))
        vane = union(*fs, k=0.008)

        def sheet(p, vane=vane, lift=lift, row=row):
            # Each row a vane 2.4 cm thick, bowed backwards by up to 12 cm at the tips.
            below = np.clip((root[1] - p[:, 1]) / length, 0.0, 1.5)
            mid = zc + lift - 0.12 * below ** 2 - 0.01 * row
            return np.maximum(vane(p), np.abs(p[:, 2] - mid) - 0.012)

        rows.append(sheet)
    return union(arm, *rows, k=0.01)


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
