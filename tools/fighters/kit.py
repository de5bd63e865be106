"""Parts and painters the fighters are made of."""

import numpy as np

import anatomy as A
import sdf
from anatomy import V, mixc, smooth
from fighter import Part
from paint import Plane, bands, fbm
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


def box_of(skel, lo_u, hi_u):
    return np.asarray(lo_u, float) * skel.u, np.asarray(hi_u, float) * skel.u


def standard(skel, b, h, skin_mat="Skin", body_tris=7000, head_tris=2400, with_head=True,
             body_field=None, head_field=None):
    """Body, head, eyes and the neck stump every fighter has."""
    u = skel.u
    body = body_field or A.body(skel, b)
    parts = [Part("Body", body, box_of(skel, (-3.2, -0.1, -1.4), (3.2, 7.0, 1.6)), STEP * skel.p["height"] / 1.9,
                  body_tris, skin_mat, skin=BODY_JOINTS, charts=A.body_charts(skel),
                  assign=A.body_assign(skel))]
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


def face_features(skel, h, lips, brow, lid=(0.25, 0.18, 0.2), blush=None):
    """Brows, lids and lips painted where they fall on the head."""
    u = skel.u
    s = h.get("scale", 1.0)
    c = skel.pos("Head") + V(0, 0.42 * u, 0.06 * u)

    def f(p, n, ao, part, col, emis):
        face = (part == "Face")
        q = (p - c) / (u * s)
        front = n[:, 2] > 0.2
        for sx in (1, -1):
            e = np.array([sx * 0.165, 0.0, 0.34])
            d = q - e
            browm = smooth(0.05, 0.02, np.abs(d[:, 1] - 0.11 + 0.25 * d[:, 0] ** 2 * 8)) * smooth(0.16, 0.1, np.abs(d[:, 0]))
            col = mixc(col, brow, (browm * face * front)[:, None] * 0.85)
            lidm = smooth(0.14, 0.08, np.hypot(d[:, 0], d[:, 1] * 1.6)) * face
            col = mixc(col, lid, lidm[:, None] * 0.55)
            if blush is not None:
                bm = smooth(0.14, 0.0, np.hypot(d[:, 0] * 0.9, d[:, 1] + 0.17)) * face * front
                col = mixc(col, blush, bm[:, None] * 0.35)
        lm = smooth(0.05, 0.02, np.hypot(q[:, 0] * 0.55, q[:, 1] + 0.27)) * face * front
        col = mixc(col, lips, lm[:, None] * 0.8)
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
