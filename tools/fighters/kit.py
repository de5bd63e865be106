"""Parts and painters the fighters are made of."""

import numpy as np

import anatomy as A
import sdf
from anatomy import V, mixc, smooth
from fighter import Part
from paint import Chart, Plane, bands, fbm
from sdf import capsule, union

BODY_JOINTS = ["Hips", "Spine", "Spine01", "neck", "LeftShoulder", "LeftArm", "LeftForeArm",
               "LeftHand", "RightShoulder", "RightArm", "RightForeArm", "RightHand", "LeftUpLeg",
               "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg", "RightFoot"]
TORSO = ["Hips", "Spine", "Spine01", "neck", "LeftShoulder", "RightShoulder", "LeftArm", "RightArm"]
LEGS = ["LeftUpLeg", "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg", "RightFoot"]
STEP = 0.009  # body voxel, metres
FINE = 0.0045  # faces, hands of bone, blades


def cloth_names(skel, anchor):
    return [n for a, names in skel.cloth if a == anchor for n in names]


def leg_cover(skel, b, top, bottom, grow, name, material, tris, step=0.007):
    """Hose, breeches or wrappings: the body's own legs between two heights, grown by `grow`
    metres and carrying the skin's own weights, so that they bend exactly as the legs do."""
    field = sdf.intersect(sdf.offset(A.body(skel, b), grow),
                          lambda p: np.maximum(p[:, 1] - top, bottom - p[:, 1]), 0.003)
    u = skel.u
    return Part(name, field, (V(-1.5 * u, bottom - 0.1, -1.0 * u), V(1.5 * u, top + 0.1, 1.6 * u)), step, tris,
                material, skin=BODY_JOINTS, follow="Body")


def box_of(skel, lo_u, hi_u):
    return np.asarray(lo_u, float) * skel.u, np.asarray(hi_u, float) * skel.u


def standard(skel, b, h, skin_mat="Skin", body_tris=7000, head_tris=2400, with_head=True,
             body_field=None, head_field=None):
    """Body, head, eyes and the neck stump every fighter has."""
    u = skel.u
    grips = b.get("grips")
    body = body_field or A.body(skel, dict(b, hand_mesh=True) if grips else b)
    parts = [Part("Body", body, box_of(skel, (-3.2, -0.1, -1.4), (3.2, 7.0, 1.6)), STEP * skel.p["height"] / 1.9,
                  body_tris - (1400 if grips else 0), skin_mat, skin=BODY_JOINTS, charts=A.body_charts(skel),
                  assign=A.body_assign(skel))]
    for side, grip in zip(("Left", "Right"), grips or ()):
        # Fingers need a finer grid than the body's: each hand is meshed on its own.
        wr, tip = skel.pos(side + "Hand"), skel[side + "Hand"].tip
        field = A.hand(skel, side, b, grip)
        back = wr - (tip - wr) * 0.4
        lo, hi = np.minimum(back, tip) - 0.12 * u, np.maximum(back, tip) + 0.12 * u
        parts.append(Part("Hand" + side[0], field, (lo, hi), 0.0024 * b.get("hands", 1.0), 1100, skin_mat,
                          skin=[side + "ForeArm", side + "Hand"], occluder=field,
                          charts=[Chart(wr - (tip - wr) * 0.4, tip, front=(0, 1, 0))]))
    if with_head:
        hf = head_field or A.head(skel, h)
        c = skel.pos("Head")
        parts.append(Part("Face", hf, (c + V(-0.62, -0.5, -0.6) * u, c + V(0.62, 1.05, 0.75) * u),
                          FINE * u / 0.25, head_tris, skin_mat, parent="Head",
                          charts=A.head_charts(skel), head_copy=True))
        e = A.eyes(skel, h)
        parts.append(Part("Eyes", e, (c + V(-0.4, 0.2, 0.2) * u, c + V(0.4, 0.65, 0.7) * u),
                          0.0025, 500, "Eyes", parent="Head", head_copy=True,
                          # Seen from the front, so that a shift of the texture moves the gaze.
                          charts=[Plane(A.eye_center(skel, h, 1)), Plane(A.eye_center(skel, h, -1))]))
    top = skel.pos("Head_on")
    stump = union(capsule(top + V(0, -0.05, -0.01), top + V(0, 0.03, 0.0), 0.3 * u * b.get("neck", 1.0) + 0.006),
                  k=0.01)
    parts.append(Part("Stump", stump, (top + V(-0.12, -0.12, -0.12) * (u / 0.25), top + V(0.12, 0.1, 0.12) * (u / 0.25)),
                      0.004, 500, skin_mat, parent="Stump"))
    return parts


def finger_claws(skel, side, b, grip, length, radius, material, tris=700):
    """A hooked claw on every finger and the thumb, rigid on the hand, rooted in the fingertip."""
    u = skel.u
    wr, d, fwd, palm, L = A._hand_frame(skel, side)
    claws = []
    for pts in A.fingers(skel, side, b, grip):
        tip = pts[-1]
        last = (tip - pts[-2]) / np.linalg.norm(tip - pts[-2])
        mid = tip + last * length * 0.55 * u
        end = mid + (last * 0.6 + palm * 0.8) / np.linalg.norm(last * 0.6 + palm * 0.8) * length * 0.45 * u
        claws.append(union(capsule(tip - last * radius * u, mid, radius * u, radius * 0.55 * u),
                           capsule(mid, end, radius * 0.55 * u, 0.0015), k=0.003))
    lo = np.minimum(wr, skel[side + "Hand"].tip) - (0.15 + length) * u
    hi = np.maximum(wr, skel[side + "Hand"].tip) + (0.15 + length) * u
    return Part(side + "Claws", union(*claws), (lo, hi), 0.0018, tris, material, parent=side + "Hand")


def eyes_painter(iris, glow=None, sclera=(0.92, 0.9, 0.86), pupil=(0.02, 0.02, 0.02), hel=False):
    """Iris and pupil where the eye faces forward; `hel` lights only the bone side's eye."""

    def paint(p, n, ao, part):
        lat = np.sqrt(n[:, 0] ** 2 + n[:, 1] ** 2)  # off the front axis, 0 at the pupil
        col = mixc(iris, sclera, smooth(0.42, 0.5, lat))
        col = mixc(col, pupil, smooth(0.2, 0.14, lat))
        ring = smooth(0.35, 0.45, lat) * smooth(0.52, 0.45, lat)
        col = col * (1 - 0.5 * ring[:, None])
        emis = np.zeros_like(col)
        if glow is not None:
            emis = np.asarray(glow) * smooth(0.5, 0.2, lat)[:, None]
            if hel:
                emis = emis * (p[:, 0] < 0)[:, None]
        return col, np.clip(0.6 + 0.4 * n[:, 2], 0, 1), emis

    return paint


def skin_painter(tone, shadow, extra=None):
    """Skin with painted bands; `extra` adds what a face or a body of its own needs."""

    def paint_(p, n, ao, part):
        col = mixc(shadow, tone, bands(n, steps=(0.05, 0.5), levels=(0.0, 0.55, 1.0)))
        col = col * (0.62 + 0.38 * ao)[:, None]
        col = col * (0.94 + 0.1 * fbm(p, 30, 2))[:, None]
        stump = part == "Stump"
        # The cut neck: flesh around a white bone.
        col = np.where(stump[:, None], mixc((0.35, 0.02, 0.03), (0.85, 0.78, 0.7),
                                             smooth(0.05, 0.03, np.hypot(p[:, 0], p[:, 2] - p[:, 2].mean()))), col)
        emis = np.zeros_like(col)
        if extra is not None:
            col, emis = extra(p, n, ao, part, col, emis)
        return col, ao * 0.9 + 0.1, emis

    return paint_


def face_features(skel, h, lips, brow, lid=(0.25, 0.18, 0.2), blush=None, liner=(0.05, 0.03, 0.04),
                  marks=None):
    """Brows, lids, lash lines, lips and cheeks painted where the head's shape puts them, so
    that they read at portrait size; `marks(q, n, col, emis, face)` adds a fighter's own paint in
    face units (anatomy.face_coords)."""
    mw, my = h.get("mouth", 0.1), -0.27 * h.get("long", 1.0) ** 0.5
    tilt, frown = h.get("eye_tilt", 0.08), h.get("frown", 0.0)
    opening = h.get("eye_open", 0.034)
    us = skel.u * h.get("scale", 1.0)
    c = skel.pos("Head") + V(0, 0.42 * skel.u, 0.06 * skel.u)
    teeth = A.fangs(h, lambda x, y, z: c + V(x, y, z) * us, us) if h.get("fangs") else None

    def f(p, n, ao, part, col, emis):
        face = (part == "Face")
        q = A.face_coords(skel, h, p)
        front = smooth(0.0, 0.3, n[:, 2])
        for sx in (1, -1):
            e = np.array([sx * 0.165 * h.get("eye_apart", 1.0), h.get("eye_y", 0.0), 0.34])
            a = sx * (q[:, 0] - e[0])
            b = q[:, 1] - e[1] - tilt * a
            # The brow follows the ridge: lower at the nose when stern, an arch when negative.
            ridge = 0.13 - 0.035 * frown * smooth(0.2, 0.0, a + 0.12) + 0.03 * (frown < 0) * (1 - (a / 0.14) ** 2)
            browm = smooth(0.028, 0.012, np.abs(q[:, 1] - e[1] - ridge + 0.02 * a)) * smooth(0.15, 0.11, np.abs(a - 0.01))
            col = mixc(col, brow, (browm * face * front)[:, None] * 0.9)
            shape = np.clip(1 - (a / 0.085) ** 2, 0, 1)
            above = smooth(0.0, 0.02, b - opening * 0.75 * shape) * smooth(0.09, 0.04, b) * smooth(0.1, 0.07, np.abs(a))
            col = mixc(col, lid, (above * face)[:, None] * 0.6)
            lash = smooth(0.014, 0.004, np.abs(b - opening * 0.75 * shape - 0.006)) * smooth(0.1, 0.08, np.abs(a))
            col = mixc(col, liner, (lash * face * front)[:, None] * 0.9)
            if blush is not None:
                bm = smooth(0.13, 0.0, np.hypot(a - 0.04, q[:, 1] + 0.15)) * face * front
                col = mixc(col, blush, bm[:, None] * 0.45)
        lm = smooth(0.012, 0.0, np.hypot(np.maximum(np.abs(q[:, 0]) - mw * 0.75, 0) * 1.6, (q[:, 1] - my) * 0.9) - 0.03)
        col = mixc(col, lips, (lm * face * front)[:, None] * 0.85)
        if teeth is not None:
            tm = smooth(0.006 * skel.u, 0.0, teeth(p)) * face
            col = mixc(col, (0.95, 0.92, 0.82), tm[:, None])
        if marks is not None:
            col, emis = marks(q, n, col, emis, face)
        return col, emis

    return f


def metal_painter(base, dark, trim=None, trim_fn=None, glow=None, glow_fn=None, rough=0.35):
    def paint_(p, n, ao, part):
        b = bands(n, steps=(0.0, 0.6), levels=(0.0, 0.5, 1.0))
        col = mixc(dark, base, b)
        # A bright edge where the surface turns to the light, as a painter would pick it out.
        rim = smooth(0.75, 0.95, n @ np.array([0.3, 0.75, 0.58]))
        col = col + 0.18 * rim[:, None]
        col = col * (0.55 + 0.45 * ao)[:, None] * (0.9 + 0.2 * fbm(p, 25, 9))[:, None]
        if trim_fn is not None:
            col = mixc(col, trim, trim_fn(p, part)[:, None])
        emis = np.zeros_like(col)
        if glow_fn is not None:
            g = glow_fn(p, part)
            emis = np.asarray(glow) * g[:, None]
            col = mixc(col, glow, g[:, None] * 0.7)
        return np.clip(col, 0, 1), ao, emis

    return paint_


def cloth_painter(base, dark, hem=None, hem_y=None, grime_amt=0.5, pattern=None, glow=None,
                  glow_fn=None, parts_col=None, flat=False):
    def paint_(p, n, ao, part):
        if flat:
            # Thin sheets are lit from either face: no painted light on them.
            b = np.full(len(p), 0.8)
        else:
            b = bands(n, steps=(0.1, 0.55), levels=(0.0, 0.55, 1.0))
        base_c = np.broadcast_to(np.asarray(base, float), p.shape).copy()
        dark_c = np.broadcast_to(np.asarray(dark, float), p.shape).copy()
        if parts_col:
            for name, (bc, dc) in parts_col.items():
                m = part == name
                base_c[m] = bc
                dark_c[m] = dc
        col = dark_c + (base_c - dark_c) * b[:, None]
        col = col * (0.45 + 0.55 * ao)[:, None]
        weave = 0.93 + 0.07 * np.sin(p[:, 1] * 900) * np.sin(p[:, 0] * 900 + p[:, 2] * 900)
        col = col * weave[:, None] * (0.85 + 0.3 * fbm(p, 6, 4))[:, None]
        if pattern is not None:
            col = pattern(p, n, part, col)
        if hem_y is not None:
            col = A.grime(p, col, grime_amt, hem_y[0], hem_y[1])
        emis = np.zeros_like(col)
        if glow_fn is not None:
            g = glow_fn(p, part)
            emis = np.asarray(glow) * g[:, None]
            col = mixc(col, glow, g[:, None] * 0.6)
        return np.clip(col, 0, 1), ao, emis

    return paint_


def locks(skel, anchor, width, thickness, material, flat_axis=0, tris=220, prefix="Lock"):
    """Rigid pieces of hair or plumes, one per segment of each strand hung from anchor, so
    the strand's joints swing them."""
    u = skel.u
    out = []
    for s, (a_name, names) in enumerate(skel.cloth):
        if a_name != anchor:
            continue
        pts = [skel.pos(n) for n in names]
        for j in range(3):
            a, b = pts[j], pts[j + 1]
            w = width * u * (1 - 0.22 * j)
            piece = sdf.intersect(capsule(a, b + (b - a) * 0.2, w, w * 0.7),
                                  lambda p, c=a[flat_axis], ax=flat_axis: np.abs(p[:, ax] - c) - thickness, 0.003)
            lo = np.minimum(a, b) - w - 0.1
            hi = np.maximum(a, b) + w + 0.1
            out.append(Part(f"{prefix}{s}_{j}", piece, (lo, hi), 0.004, tris, material, parent=names[j]))
    return out
