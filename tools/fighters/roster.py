"""The eight fighters: proportions, shapes, palettes, weapons and how they stand and move."""

import json
import os

import numpy as np

import anatomy as A
import sdf
from anatomy import V, mixc, smooth
from fighter import Material, Part
from kit import (LEGS, TORSO, box_of, cloth_names, cloth_painter, finger_claws, leg_cover,
                 eyes_painter, face_features, locks, metal_painter, skin_painter, standard)
from paint import Chart, Plane, fbm
from poses import Poser
from rig import euler
from sdf import box, capsule, ellipsoid, sphere, union


# --- face paint, in face units (anatomy.face_coords): x across, y up from the eyes ---------


def _front(q):
    return smooth(0.2, 0.32, q[:, 2])


def morning_star(q, n, col, emis, face):
    """A four-pointed gold star on the brow, lit from within."""
    x, y = np.abs(q[:, 0]), np.abs(q[:, 1] - 0.3)
    m = smooth(0.11, 0.08, (np.sqrt(x) + np.sqrt(y)) ** 2) * face * _front(q)
    col = mixc(col, (1.0, 0.86, 0.45), m)
    return col, emis + np.array([1.0, 0.78, 0.3]) * (m * 0.8)[:, None]


def sunken(q, n, col, emis, face):
    """Bruised hollows under the eyes and in the temples."""
    m = 0.0
    for sx in (1, -1):
        m = np.maximum(m, smooth(0.16, 0.05, np.hypot((q[:, 0] - sx * 0.17) * 0.8, (q[:, 1] + 0.04) * 1.2)))
    return mixc(col, (0.12, 0.04, 0.1), (m * face * 0.55)[:, None]), emis


def beauty_mark(q, n, col, emis, face):
    m = smooth(0.018, 0.01, np.hypot(q[:, 0] - 0.15, q[:, 1] + 0.2)) * face * _front(q)
    return mixc(col, (0.08, 0.02, 0.03), m), emis


def raptor_mask(q, n, col, emis, face):
    """A teal band through the eyes, sweeping back and up like a falcon's, edged dark."""
    x = np.abs(q[:, 0])
    band = np.abs(q[:, 1] - 0.25 * x * x * 4 + 0.01)
    m = smooth(0.085, 0.06, band) * smooth(0.42, 0.3, x) * face
    edge = smooth(0.1, 0.085, band) * (1 - smooth(0.085, 0.07, band)) * smooth(0.42, 0.3, x) * face
    col = mixc(col, (0.06, 0.45, 0.48), m * 0.9)
    col = mixc(col, (0.02, 0.04, 0.05), edge)
    chev = smooth(0.018, 0.008, np.abs(q[:, 1] + 0.2 + 0.5 * (x - 0.22))) * smooth(0.06, 0.04, np.abs(x - 0.24)) * face
    return mixc(col, (0.75, 0.5, 0.22), chev), emis


# =====================================================================================
# lucifer — tall, lean fallen angel; gold armour over a torn white tunic; great wings.
# =====================================================================================


def lucifer():
    prop = {"height": 1.98, "shoulders": 1.02, "hips": 0.42, "arms": 1.02, "legs": 1.04,
            "wings": 6.4, "wing_lift": 1.8}
    def hair_strands(sk):
        c = sk.pos("Head") + V(0, 0.42 * sk.u, 0.06 * sk.u)
        return [tuple(c + V(0, -0.25 - 0.42 * j, -0.46 - 0.06 * j) * sk.u) for j in range(4)]

    prop["cloth"] = lambda sk: [
        ("Hips", A.strands_around(sk, sk.pos("Hips")[1] - 0.1, sk.pos("Hips")[1] - 2.0 * sk.u, 0.2, 0.28,
                                  [0.0, np.pi], 0.9)),
        ("Head", [[tuple(p) for p in np.array(hair_strands(sk)) + V(x * sk.u, 0, 0)] for x in (0.16, -0.16)])]
    b = {"bulk": 0.95, "chest": 0.92, "waist": 0.56, "hip": 0.62, "grips": ("fist", "grip")}
    h = {"scale": 0.98, "jaw": 1.05, "brow": 1.0, "nose": 1.12, "cheek": 1.25, "cheek_y": -0.04, "chin": 1.05,
         "eye_open": 0.03, "eye_tilt": 0.1, "lips": 0.85, "mouth": 0.09, "long": 1.05}

    def parts(skel):
        u = skel.u
        P = skel.pos
        ps = standard(skel, b, h)
        # Gold cuirass and pauldrons over the chest, one seamless shell.
        cuirass = A.bell(P("Spine01") + V(0, 0.95 * u, 0), P("Hips") + V(0, 0.15 * u, 0),
                         1.02 * u, 0.78 * u, depth=0.62, folds=0, fold_amp=0.0, thickness=0.03)
        ridge = capsule(P("Spine01") + V(0, 0.6 * u, 0.5 * u), P("Spine") + V(0, -0.2 * u, 0.45 * u), 0.05 * u)
        paul = []
        for sx in (1, -1):
            paul.append(sdf.shell(ellipsoid(P("LeftArm" if sx > 0 else "RightArm") + V(sx * 0.05 * u, 0.12 * u, 0),
                                            (0.48 * u, 0.36 * u, 0.42 * u)), 0.025))
        armour = union(cuirass, ridge, *paul, k=0.02)
        armour = sdf.intersect(armour, lambda p: -(p[:, 1] - (P("Spine01")[1] - 1.6 * u)), 0.0)
        ps.append(Part("Armour", armour, box_of(skel, (-1.8, 3.4, -1.0), (1.8, 6.6, 1.0)), 0.008, 2600,
                       "Gold", skin=TORSO + ["LeftArm", "RightArm"]))
        greave = []
        for side in ("Left", "Right"):
            kn, an = P(side + "Leg"), P(side + "Foot")
            greave.append(sdf.shell(capsule(kn + V(0, 0.25 * u, 0.02 * u), an + V(0, 0.15 * u, 0.02 * u), 0.27 * u, 0.18 * u), 0.02))
            greave.append(sdf.shell(capsule(P(side + "ForeArm") + (P(side + "Hand") - P(side + "ForeArm")) * 0.25,
                                            P(side + "Hand") - (P(side + "Hand") - P(side + "ForeArm")) * 0.05, 0.2 * u, 0.15 * u), 0.018))
        ps.append(Part("Greaves", union(*greave), box_of(skel, (-3.4, 0.2, -0.8), (3.4, 5.0, 0.8)), 0.008, 1200,
                       "Gold", skin=LEGS + ["LeftForeArm", "RightForeArm", "LeftHand", "RightHand"], follow="Body"))
        # Torn white tunic hanging under the cuirass.
        tunic = A.bell(P("Hips") + V(0, 0.6 * u, 0), P("Hips") + V(0, -2.0 * u, 0), 0.78 * u, 1.05 * u,
                       depth=0.75, folds=7, fold_amp=0.035, seed=1.3, ragged=0.55 * u, thickness=0.014)
        ps.append(Part("Tunic", tunic, box_of(skel, (-1.4, 1.5, -1.1), (1.4, 4.8, 1.1)), 0.008, 1700,
                       "Tunic", skin=["Hips", "Spine"] + cloth_names(skel, "Hips"),
                       bias={n: 0.6 for n in cloth_names(skel, "Hips")}, panels={}))
        ps.append(leg_cover(skel, b, P("Hips")[1] - 0.2 * u, P("LeftLeg")[1] - 0.1 * u, 0.01, "Hose", "Tunic", 850))
        # White-gold hair swept back to the shoulders.
        c = P("Head") + V(0, 0.42 * u, 0.06 * u)
        hair = union(ellipsoid(c + V(0, 0.12 * u, -0.08 * u), (0.46 * u, 0.5 * u, 0.52 * u)),
                     ellipsoid(c + V(0, -0.35 * u, -0.3 * u), (0.44 * u, 0.55 * u, 0.3 * u)),
                     *[capsule(c + V(x * u, 0.45 * u, 0.2 * u), c + V(x * 1.3 * u, -0.6 * u, -0.45 * u), 0.1 * u, 0.04 * u)
                       for x in (-0.3, -0.12, 0.1, 0.28)], k=0.05)
        hair = sdf.cut(hair, ellipsoid(c + V(0, -0.2 * u, 0.35 * u), (0.36 * u, 0.5 * u, 0.4 * u)), 0.02)
        ps.append(Part("Hair", hair, (c + V(-0.7, -0.9, -0.8) * u, c + V(0.7, 0.8, 0.8) * u), 0.005, 1500,
                       "Hair", parent="Head", head_copy=True))
        ps += locks(skel, "Head", 0.16, 0.018, "Hair", flat_axis=2)
        # Wings: one white, one singed dark (the painter burns the right one).
        for name, sx in (("WingL", 1), ("WingR", -1)):
            root = P(name)
            tip = skel[name].tip
            w = A.feathers(root, tip, sx, 15, 1.35, 0.075, droop=4, seed=3 if sx > 0 else 4)
            lo = np.minimum(root, tip) - 1.2
            hi = np.maximum(root, tip) + V(0.3, 0.3, 0.3)
            lo[1] = root[1] - 1.5
            ps.append(Part(name + "Mesh", w, (lo * V(1, 1, 1), hi), 0.008, 1700, "Wings", parent=name,
                           charts=[Plane(root)]))
        return ps

    def whole(skel):
        return A.body(skel, b)

    mats = lambda skel: [
        Material("Skin", skin_painter((0.93, 0.84, 0.78), (0.45, 0.34, 0.36),
                                      extra=face_features(skel, h, (0.74, 0.5, 0.46), (0.62, 0.48, 0.22),
                                                          lid=(0.7, 0.55, 0.3), liner=(0.45, 0.3, 0.08),
                                                          marks=morning_star)),
                 size=1024, glow=True),
        Material("Eyes", eyes_painter((0.85, 0.65, 0.2), glow=(1.0, 0.8, 0.35)), size=256, glow=True),
        Material("Gold", metal_painter((0.95, 0.75, 0.36), (0.35, 0.22, 0.1), trim=(1.0, 0.95, 0.7),
                                       trim_fn=lambda p, part: smooth(0.45, 0.5, A.runes(p, 40, 7, 0.1)) * 0.6),
                 metallic=0.55, roughness=0.35),
        Material("Tunic", cloth_painter((0.96, 0.95, 0.9), (0.55, 0.55, 0.6), hem_y=(0.6, 1.2), grime_amt=0.7),
                 roughness=0.9, double=True),
        Material("Hair", cloth_painter((1.0, 0.95, 0.78), (0.62, 0.5, 0.3),
                                       pattern=lambda p, n, part, col: col * (0.9 + 0.15 * np.sin(p[:, 0] * 400 + p[:, 2] * 90))[:, None]),
                 roughness=0.6),
        Material("Wings", cloth_painter((0.97, 0.96, 0.93), (0.55, 0.55, 0.62), flat=True,
                                        # The right wing is singed: charred from near its root, black
                                        # towards the tip, with embers still glowing in the char.
                                        pattern=lambda p, n, part, col: mixc(col, (0.04, 0.03, 0.03),
                                            np.clip(smooth(0.05, 0.7, -p[:, 0]) * (0.85 + 0.4 * fbm(p, 5, 1)), 0, 1)[:, None]),
                                        glow=(1.0, 0.42, 0.1),
                                        glow_fn=lambda p, part: smooth(0.3, 0.9, -p[:, 0]) * smooth(0.62, 0.8, fbm(p, 14, 8))),
                 roughness=0.8, double=True, glow=True),
        Material("Blade", metal_painter((0.9, 0.95, 1.0), (0.5, 0.6, 0.8), glow=(0.8, 0.9, 1.0),
                                        glow_fn=lambda p, part: smooth(0.0, 0.3, p[:, 1]) * 0.9), metallic=0.2,
                 roughness=0.2, glow=True),
    ]

    def weapon_parts(skel):
        blade = union(capsule(V(0, 0.12, 0), V(0, 1.05, 0), 0.018, 0.004),
                      box(V(0, 0.55, 0), (0.028, 0.45, 0.006), round_=0.003), k=0.01)
        blade = sdf.intersect(blade, lambda p: p[:, 1] - 1.08 + np.abs(p[:, 0]) * 8, 0.0)
        guard = capsule(V(-0.13, 0.1, 0), V(0.13, 0.1, 0), 0.02)
        grip = capsule(V(0, -0.12, 0), V(0, 0.1, 0), 0.017)
        pommel = sphere(V(0, -0.14, 0), 0.03)
        return [Part("Sword", union(blade, guard, grip, pommel, k=0.006), (V(-0.2, -0.2, -0.05), V(0.2, 1.12, 0.05)),
                     0.003, 1200, "Blade", parent="Weapon",
                     charts=[Chart(V(0, -0.2, 0), V(0, 1.12, 0))])]

    style = {"guard": ((0.9, 4.9, 1.2), (-0.7, 4.5, 1.0)), "lean": 2, "chest": -2, "head": -6,
             "width": 0.55, "front": 0.3, "turn": 10, "drop": 0.08, "swing": 14,
             "raised": ((1.3, 6.8, 0.8), (-0.8, 6.0, 1.4)),
             "rwrist": euler(-60, 0, 0)}
    return {"proportions": prop, "parts": lambda s: parts(s) + weapon_parts(s), "materials": mats,
            "whole": whole, "style": style,
            "weapon": {"grip": (-0.03, -0.09, 0.0), "aim": euler(63, 0, 0)}}



def offset_foot(skel, side, amount):
    """A boot: the foot grown by a few millimetres."""
    return sdf.offset(A.foot(skel, side, {}), amount)


def head_centre(skel):
    return skel.pos("Head") + V(0, 0.42 * skel.u, 0.06 * skel.u)


def weapon_part(name, field, lo, hi, mat, tris=1200, step=0.003):
    return Part(name, field, (V(*lo), V(*hi)), step, tris, mat, parent="Weapon",
                charts=[Chart(V(0, lo[1], 0), V(0, hi[1], 0))])


def hanging(skel, anchor, lo_u, hi_u, extra=()):
    names = cloth_names(skel, anchor)
    return names, {n: 0.6 for n in names}


# =====================================================================================
# hel — queen of the frozen dead: half face bone, crown of ice, long tattered robe.
# =====================================================================================


def hel():
    prop = {"height": 1.86, "shoulders": 0.86, "hips": 0.46, "arms": 1.0, "legs": 1.04}
    def hair(sk):
        c = sk.pos("Head") + V(0, 0.42 * sk.u, 0.06 * sk.u)
        return [[tuple(c + V(x, -0.35 - 0.5 * j, -0.42 - 0.05 * j) * sk.u) for j in range(4)] for x in (0.2, -0.2)]

    prop["cloth"] = lambda sk: [
        ("Hips", A.strands_around(sk, sk.pos("Hips")[1] - 0.12, 0.12, 0.2, 0.42,
                                  [0.0, np.pi * 0.5, np.pi, np.pi * 1.5], 0.85)),
        ("Head", hair(sk))]
    b = {"bulk": 0.82, "chest": 0.8, "waist": 0.5, "hip": 0.72, "bust": 0.26, "neck": 0.85, "grips": ("open", "grip")}
    h = {"scale": 0.93, "jaw": 0.8, "brow": 0.7, "chin": 0.85, "width": 0.92, "cheek": 1.3, "cheek_y": -0.03,
         "gaunt": 0.9, "gaunt_right": 1.5, "nose": 0.9, "nose_w": 0.85, "eye_open": 0.04, "eye_tilt": 0.05,
         "lips": 0.8, "mouth": 0.085, "frown": -0.3, "long": 1.08}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h)
        robe = A.bell(P("Spine01") + V(0, 0.5 * u, 0), V(0, 0.0, 0), 0.74 * u, 1.65 * u, depth=0.92,
                      folds=11, fold_amp=0.045, seed=2.2, ragged=0.7 * u, thickness=0.016)
        sleeve = []
        for side in ("Left", "Right"):
            a, e, w_ = P(side + "Arm"), P(side + "ForeArm"), P(side + "Hand")
            sleeve.append(sdf.shell(capsule(a, e, 0.3 * u, 0.32 * u), 0.014))
            sleeve.append(sdf.shell(capsule(e, w_ - (w_ - e) * 0.05, 0.33 * u, 0.5 * u), 0.014))
        names, _ = hanging(skel, "Hips", 0, 0)
        ps.append(Part("Robe", robe, box_of(skel, (-2.0, -0.1, -1.8), (2.0, 6.0, 1.8)), 0.009, 3600, "Robe",
                       skin=TORSO + names, bias={n: 0.6 for n in names}, panels={"most": 0.93}))
        ps.append(leg_cover(skel, b, P("Hips")[1] - 0.2 * u, P("LeftFoot")[1] - 0.3 * u, 0.01, "Leggings", "Hair", 1100))
        ps.append(Part("Boots", union(*[offset_foot(skel, s_, 0.012) for s_ in ("Left", "Right")]),
                       box_of(skel, (-1.2, -0.1, -0.8), (1.2, 1.0, 1.4)), 0.005, 600, "Hair", skin=LEGS, follow="Body"))
        ps.append(Part("Sleeves", union(*sleeve), box_of(skel, (-3.4, 3.0, -1.0), (3.4, 6.5, 1.0)), 0.009, 1800,
                       "Robe", skin=["Spine01", "LeftArm", "LeftForeArm", "RightArm", "RightForeArm"]))
        c = head_centre(skel)
        hair = union(ellipsoid(c + V(0, 0.1, -0.1) * u, (0.45 * u, 0.5 * u, 0.5 * u)),
                     ellipsoid(c + V(0, -0.4, -0.35) * u, (0.5 * u, 0.6 * u, 0.22 * u)), k=0.1 * u)
        hair = sdf.cut(hair, ellipsoid(c + V(0, -0.25, 0.35) * u, (0.35 * u, 0.55 * u, 0.42 * u)), 0.03)
        spikes = [capsule(c + V(np.sin(a) * 0.4, 0.3, np.cos(a) * 0.4) * u,
                          c + V(np.sin(a) * 0.55, 0.3 + l, np.cos(a) * 0.55) * u, 0.06 * u, 0.005)
                  for a, l in zip(np.linspace(-2.2, 2.2, 9), (0.6, 0.8, 1.0, 1.25, 1.5, 1.25, 1.0, 0.8, 0.6))]
        band = sdf.shell(capsule(c + V(0, 0.28, -0.02) * u, c + V(0, 0.36, -0.02) * u, 0.44 * u), 0.02)
        ps.append(Part("Hair", hair, (c + V(-0.7, -1.8, -0.8) * u, c + V(0.7, 0.8, 0.8) * u), 0.006, 1600,
                       "Hair", parent="Head", head_copy=True))
        ps += locks(skel, "Head", 0.2, 0.016, "Hair", flat_axis=2)
        ps.append(Part("Crown", union(band, *spikes, k=0.02 * u), (c + V(-0.8, 0.0, -0.8) * u, c + V(0.8, 2.0, 0.8) * u),
                       0.005, 1500, "Ice", parent="Head", head_copy=True))
        # The key's bit reaches 1.7 m up the staff, where the look's trail ends.
        staff = union(capsule(V(0, -0.45, 0), V(0, 1.22, 0), 0.017),
                      sdf.shell(sdf.capsule(V(0, 1.34, 0), V(0, 1.34, 0), 0.1), 0.02),
                      capsule(V(0, 1.22, 0), V(0, 1.7, 0), 0.014),
                      box(V(0.045, 1.62, 0), (0.045, 0.012, 0.012)), box(V(0.03, 1.54, 0), (0.03, 0.012, 0.012)),
                      sphere(V(0, -0.47, 0), 0.03), k=0.01)
        staff = sdf.intersect(staff, lambda p: np.abs(p[:, 2]) - 0.03, 0.004)
        ps.append(weapon_part("Staff", staff, (-0.16, -0.52, -0.06), (0.16, 1.74, 0.06), "Ice", 1400))
        return ps

    def bone_half(q, n, col, emis, face):
        # Her right half is bare bone: a jagged seam, a black socket with a frost glow deep in
        # it, a nose cavity and teeth through the cheek, all large enough for a portrait.
        seam = q[:, 0] + 0.025 * np.sin(q[:, 1] * 38) + 0.012 * np.sin(q[:, 1] * 91 + 1.3)
        bonem = smooth(0.006, -0.006, seam) * face
        shade_ = A.bands(n, steps=(0.0, 0.5), levels=(0.0, 0.6, 1.0))
        bone = mixc((0.48, 0.42, 0.32), (0.95, 0.9, 0.76), shade_)
        bone = mixc(bone, (0.3, 0.25, 0.2), A.cracks(q, 9, 3, 0.05) * 0.8)
        col = mixc(col, bone, bonem)
        socket = smooth(0.13, 0.095, np.hypot(q[:, 0] + 0.165, q[:, 1] * 1.1)) * bonem
        col = mixc(col, (0.02, 0.02, 0.04), socket)
        cavity = smooth(0.05, 0.03, np.hypot((q[:, 0] + 0.025) * 1.4, q[:, 1] + 0.12)) * bonem * (q[:, 2] > 0.35)
        col = mixc(col, (0.03, 0.02, 0.02), cavity)
        my = -0.27 * h.get("long", 1.0) ** 0.5
        row = smooth(0.05, 0.035, np.abs(q[:, 1] - my)) * smooth(0.2, 0.16, -q[:, 0]) * bonem * (q[:, 2] > 0.3)
        gaps = smooth(0.25, 0.1, np.abs(((q[:, 0] * 32) % 1) - 0.5)) + smooth(0.006, 0.0, np.abs(q[:, 1] - my))
        col = mixc(col, (0.9, 0.86, 0.72), row)
        col = mixc(col, (0.05, 0.04, 0.04), row * np.clip(gaps, 0, 1))
        edge = smooth(0.01, 0.0, np.abs(seam)) * face
        col = mixc(col, (0.12, 0.2, 0.35), edge * 0.9)
        return col, emis + np.array([0.35, 0.7, 1.0]) * (edge * 0.4)[:, None]

    def skin_extra(skel):
        return face_features(skel, h, (0.18, 0.2, 0.34), (0.06, 0.07, 0.1), lid=(0.3, 0.38, 0.55),
                             liner=(0.02, 0.03, 0.06), marks=bone_half)

    mats = lambda skel: [
        Material("Skin", skin_painter((0.86, 0.88, 0.92), (0.32, 0.36, 0.5), extra=skin_extra(skel)), size=1024,
                 glow=True),
        Material("Eyes", eyes_painter((0.4, 0.75, 1.0), glow=(0.5, 0.85, 1.0), hel=True), size=256, glow=True),
        Material("Robe", cloth_painter((0.16, 0.2, 0.3), (0.02, 0.03, 0.06), hem_y=(0.2, 0.9), grime_amt=0.0,
                                       pattern=lambda p, n, part, col: mixc(col, (0.75, 0.88, 1.0),
                                           (smooth(0.5, 0.0, p[:, 1]) * fbm(p, 8, 2) * 0.9)[:, None])),
                 roughness=0.85, double=True),
        Material("Hair", cloth_painter((0.08, 0.08, 0.1), (0.01, 0.01, 0.02)), roughness=0.55),
        Material("Ice", metal_painter((0.78, 0.92, 1.0), (0.22, 0.38, 0.6), glow=(0.35, 0.7, 1.0),
                                      glow_fn=lambda p, part: 0.25 * A.cracks(p, 30, 8, 0.1)), metallic=0.1,
                 roughness=0.15, glow=True),
    ]
    style = {"guard": ((0.9, 4.6, 0.9), (-0.75, 4.4, 1.1)), "lean": -2, "chest": -3, "head": -8,
             "width": 0.42, "front": 0.2, "turn": 6, "drop": 0.05, "swing": 6, "bob": 0.02,
             "walk_lean": 1, "walk_time": 1.25, "raised": ((1.2, 6.6, 1.0), (-0.7, 5.6, 1.3)),
             "rwrist": euler(-70, 0, 0), "toe_out": 4}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": lambda s: A.body(s, b),
            "style": style, "weapon": {"grip": (-0.03, -0.09, 0.0), "aim": euler(8, 0, -6)}}


# =====================================================================================
# lord — massive vampire: high-collared cape, claws, slicked-back hair; looms forward.
# =====================================================================================


def lord():
    prop = {"height": 2.08, "shoulders": 1.28, "hips": 0.48, "arms": 1.05, "legs": 1.0, "hands": 1.15}

    def cape_strands(sk):
        u = sk.u
        top = sk.pos("Spine01")[1] + 0.5 * u
        out = []
        for x in (-0.8, 0.0, 0.8):
            out.append([(x * u * (1 + 0.25 * j), top - (j + 0.5) * 1.15 * u, -0.85 * u - 0.12 * j * u) for j in range(4)])
        return [("Spine01", out)]

    prop["cloth"] = cape_strands
    b = {"bulk": 1.3, "chest": 1.12, "waist": 0.78, "hip": 0.74, "depth": 0.66, "neck": 1.2, "hands": 1.15,
         "grips": ("claw", "claw")}
    h = {"scale": 1.0, "jaw": 1.3, "brow": 1.35, "chin": 1.2, "nose": 1.2, "nose_kind": "aquiline", "frown": 0.9,
         "cheek": 1.2, "gaunt": 0.7, "eye_open": 0.024, "eye_tilt": 0.2, "lips": 0.75, "mouth": 0.11,
         "sneer": 0.6, "fangs": 1.0, "ears": "pointed", "long": 1.1, "chin_fwd": 0.5}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h)
        # Doublet over the chest and a belt; the cape falls from the shoulders.
        coat = A.bell(P("Spine01") + V(0, 0.85 * u, 0), P("Hips") + V(0, -1.3 * u, 0), 1.32 * u, 1.05 * u,
                      depth=0.72, folds=5, fold_amp=0.015, seed=4, thickness=0.03)
        sleeves = []
        for side in ("Left", "Right"):
            a, e, w_ = P(side + "Arm"), P(side + "ForeArm"), P(side + "Hand")
            # Wide enough at the top to close over the shoulder's muscle.
            sleeves.append(sdf.shell(capsule(a, e, 0.44 * u, 0.28 * u), 0.016))
            sleeves.append(sdf.shell(capsule(e, w_ - (w_ - e) * 0.05, 0.28 * u, 0.3 * u), 0.016))
        coat = union(coat, *sleeves, k=0.03)
        ps.append(Part("Doublet", coat, box_of(skel, (-3.6, 2.4, -1.3), (3.6, 6.6, 1.3)), 0.009, 3000, "Cloth",
                       skin=TORSO + ["LeftUpLeg", "RightUpLeg", "LeftForeArm", "RightForeArm"]))
        ps.append(leg_cover(skel, b, P("Hips")[1] + 0.25 * u, 0.0, 0.016, "Breeches", "Leather", 2600, 0.008))
        cape = A.bell(P("Spine01") + V(0, 0.75 * u, -0.1 * u), V(0, 0.9 * u, -0.2 * u), 1.25 * u, 2.2 * u,
                      depth=0.75, folds=7, fold_amp=0.05, seed=7.5, ragged=0.25 * u, thickness=0.02,
                      open_front=1.05)
        collar = sdf.shell(capsule(P("neck") + V(0, -0.2 * u, -0.1 * u), P("neck") + V(0, 1.6 * u, -0.45 * u),
                                   0.5 * u, 1.05 * u), 0.02)
        nz = P("neck")[2]
        collar = sdf.intersect(collar, lambda p: p[:, 2] - nz - 0.05 * u, 0.01)
        names = cloth_names(skel, "Spine01")
        ps.append(Part("Cape", union(cape, collar, k=0.03), box_of(skel, (-3.2, 0.5, -3.0), (3.2, 8.6, 1.6)), 0.01,
                       3600, "Cape", skin=["Spine01", "Spine", "neck", "Hips", "LeftArm", "RightArm"] + names,
                       bias={n: 0.55 for n in names}))
        c = head_centre(skel)
        hair = union(ellipsoid(c + V(0, 0.12, -0.12) * u, (0.44 * u, 0.46 * u, 0.52 * u)),
                     ellipsoid(c + V(0, -0.25, -0.42) * u, (0.36 * u, 0.4 * u, 0.22 * u)), k=0.08 * u)
        hair = sdf.cut(hair, ellipsoid(c + V(0, -0.22, 0.32) * u, (0.38 * u, 0.55 * u, 0.42 * u)), 0.02)
        hair = sdf.cut(hair, box(c + V(0, 0.0, 0.55) * u, (0.5 * u, 0.22 * u, 0.12 * u)), 0.05)
        ps.append(Part("Hair", hair, (c + V(-0.7, -0.9, -0.9) * u, c + V(0.7, 0.8, 0.8) * u), 0.005, 1500,
                       "Hair", parent="Head", head_copy=True))
        for side in ("Left", "Right"):
            ps.append(finger_claws(skel, side, b, "claw", 0.3, 0.03, "Silver"))
        return ps

    def whole(skel):
        return A.body(skel, b)

    mats = lambda skel: [
        Material("Skin", skin_painter((0.78, 0.76, 0.8), (0.25, 0.2, 0.3),
                                      extra=face_features(skel, h, (0.3, 0.02, 0.05), (0.04, 0.03, 0.04),
                                                          lid=(0.22, 0.08, 0.16), liner=(0.02, 0.0, 0.01),
                                                          marks=sunken)),
                 size=1024),
        Material("Eyes", eyes_painter((0.85, 0.08, 0.05), glow=(1.0, 0.1, 0.05)), size=256, glow=True),
        Material("Cloth", cloth_painter((0.32, 0.02, 0.05), (0.06, 0.0, 0.02),
                                        pattern=lambda p, n, part, col: mixc(col, (0.75, 0.75, 0.8),
                                            smooth(0.006, 0.002, np.abs(np.abs(p[:, 0]) - 0.05)) * (p[:, 2] > 0.0) * 0.8)),
                 roughness=0.6),
        Material("Cape", cloth_painter((0.06, 0.04, 0.06), (0.0, 0.0, 0.0), hem_y=(0.3, 1.0), grime_amt=0.3,
                                       pattern=lambda p, n, part, col: mixc(col, (0.5, 0.02, 0.05),
                                           (smooth(0.3, 0.8, n[:, 2]) * 0.0 + smooth(-0.2, -0.6, n[:, 2]) * 0.0 +
                                            smooth(0.05, 0.25, fbm(p, 2, 8) - 0.45))[:, None])),
                 roughness=0.5, double=True),
        Material("Hair", cloth_painter((0.05, 0.05, 0.06), (0.0, 0.0, 0.0),
                                       pattern=lambda p, n, part, col: col + 0.08 * smooth(0.8, 1.0, np.sin(p[:, 0] * 300))[:, None]),
                 roughness=0.3),
        Material("Silver", metal_painter((0.85, 0.85, 0.9), (0.2, 0.2, 0.25)), metallic=0.5, roughness=0.3),
        Material("Leather", cloth_painter((0.1, 0.08, 0.09), (0.01, 0.01, 0.01),
                                          pattern=lambda p, n, part, col: col + 0.25 * smooth(0.9, 1.0, n @ np.array([0.3, 0.8, 0.5]))[:, None]),
                 roughness=0.4),
    ]
    style = {"guard": ((1.0, 5.0, 1.4), (-1.0, 4.8, 1.3)), "lean": 18, "chest": 10, "head": -22,
             "width": 0.8, "front": 0.45, "turn": 8, "drop": 0.35, "swing": 10, "bob": 0.05,
             "walk_lean": 16, "walk_drop": 0.32, "walk_time": 1.3, "hips_z": -0.1,
             "raised": ((1.4, 6.8, 1.2), (-1.4, 6.8, 1.2)), "lwrist": euler(0, 0, 25), "rwrist": euler(0, 0, -25),
             "block": ((0.5, 6.0, 1.3), (-0.5, 5.6, 1.4)), "armed": False}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": whole, "style": style,
            "weapon": {"grip": (-0.05, -0.1, 0.02), "aim": euler(90, 0, 0)}}


# =====================================================================================
# queen — crimson gown with a wide swinging skirt, tall crown, lace collar, ruby sceptre.
# =====================================================================================


def queen():
    prop = {"height": 1.84, "shoulders": 0.84, "hips": 0.44, "arms": 0.98, "legs": 1.04}
    prop["cloth"] = lambda sk: [("Hips", A.strands_around(
        sk, sk.pos("Hips")[1] - 0.1, 0.15, 0.25, 0.62, [k * np.pi / 3 for k in range(6)], 0.9))]
    b = {"bulk": 0.78, "chest": 0.78, "waist": 0.44, "hip": 0.66, "bust": 0.25, "neck": 0.82, "grips": ("open", "grip")}
    h = {"scale": 0.92, "jaw": 0.72, "brow": 0.6, "chin": 0.72, "nose": 0.8, "nose_kind": "snub", "width": 0.93,
         "cheek": 1.05, "cheek_y": -0.05, "eye_open": 0.042, "eye_tilt": 0.14, "lips": 1.35, "mouth": 0.08,
         "frown": -0.8, "long": 0.92, "crown": 1.05}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h)
        bodice = A.bell(P("Spine01") + V(0, 0.55 * u, 0), P("Hips") + V(0, 0.1 * u, 0), 0.85 * u, 0.6 * u,
                        depth=0.88, folds=0, fold_amp=0.0, thickness=0.025)
        skirt = A.bell(P("Hips") + V(0, 0.25 * u, 0), V(0, 0.0, 0), 0.62 * u, 2.6 * u, depth=0.85, folds=10,
                       fold_amp=0.05, seed=1.1, thickness=0.018)
        names = cloth_names(skel, "Hips")
        ps.append(Part("Bodice", bodice, box_of(skel, (-1.6, 3.6, -1.0), (1.6, 6.2, 1.0)), 0.008, 1600, "Gown",
                       skin=TORSO))
        ps.append(Part("Skirt", skirt, box_of(skel, (-3.0, -0.1, -2.6), (3.0, 4.4, 2.6)), 0.01, 3100, "Gown",
                       skin=["Hips", "Spine"] + names, bias={n: 0.6 for n in names}, panels={}))
        # Under the gown the legs are in hose and shoes: a kick shows cloth, not skin.
        ps.append(leg_cover(skel, b, P("Hips")[1] - 0.2 * u, P("LeftFoot")[1] - 0.1 * u, 0.01, "Hose", "Hose", 1100))
        ps.append(Part("Shoes", union(*[offset_foot(skel, s_, 0.01) for s_ in ("Left", "Right")]),
                       box_of(skel, (-1.2, -0.1, -0.8), (1.2, 1.0, 1.4)), 0.005, 600, "Hose", skin=LEGS, follow="Body"))
        puffs = [sdf.shell(ellipsoid(P(s_ + "Arm") + V(sx * 0.08 * u, 0.05 * u, 0), (0.42 * u, 0.38 * u, 0.4 * u)), 0.015)
                 for s_, sx in (("Left", 1), ("Right", -1))]
        for side in ("Left", "Right"):
            a, e, w_ = P(side + "Arm"), P(side + "ForeArm"), P(side + "Hand")
            puffs.append(sdf.shell(capsule(a, e, 0.22 * u, 0.19 * u), 0.012))
            puffs.append(sdf.shell(capsule(e, w_ - (w_ - e) * 0.02, 0.19 * u, 0.3 * u), 0.012))
        ps.append(Part("Sleeves", union(*puffs, k=0.02), box_of(skel, (-3.4, 2.8, -0.9), (3.4, 6.6, 0.9)), 0.008, 2000,
                       "Gown", skin=["Spine01", "LeftArm", "RightArm", "LeftShoulder", "RightShoulder",
                                     "LeftForeArm", "RightForeArm"]))
        nk = P("neck")
        lace = A.bell(nk + V(0, 0.22 * u, -0.04 * u), nk + V(0, -0.22 * u, 0.02 * u), 0.34 * u, 0.62 * u, depth=0.9,
                      folds=18, fold_amp=0.018, seed=3, ragged=0.05 * u, thickness=0.01)
        ps.append(Part("Lace", lace, (nk + V(-1.0, -0.6, -1.0) * u, nk + V(1.0, 1.0, 1.0) * u), 0.005, 1300,
                       "Lace", parent="neck"))
        c = head_centre(skel)
        hair = union(ellipsoid(c + V(0, 0.1, -0.08) * u, (0.44 * u, 0.5 * u, 0.5 * u)),
                     sphere(c + V(0, 0.35, -0.45) * u, 0.3 * u), k=0.1 * u)
        hair = sdf.cut(hair, ellipsoid(c + V(0, -0.25, 0.36) * u, (0.36 * u, 0.55 * u, 0.42 * u)), 0.03)
        ps.append(Part("Hair", hair, (c + V(-0.7, -0.9, -0.9) * u, c + V(0.7, 0.9, 0.8) * u), 0.005, 1300,
                       "Hair", parent="Head", head_copy=True))
        band = sdf.shell(capsule(c + V(0, 0.32, -0.02) * u, c + V(0, 0.95, -0.02) * u, 0.36 * u, 0.42 * u), 0.016)
        band = sdf.intersect(band, lambda p: np.sin(np.arctan2(p[:, 0], p[:, 2] - c[2]) * 8) * 0.02
                             + (p[:, 1] - c[1] - 0.82 * u), 0.004)
        gems = [sphere(c + V(np.sin(a) * 0.4, 0.55, np.cos(a) * 0.4) * u, 0.06 * u) for a in np.linspace(-2.4, 2.4, 5)]
        ps.append(Part("Crown", union(band, *gems, k=0.004), (c + V(-0.7, 0.1, -0.7) * u, c + V(0.7, 1.2, 0.7) * u),
                       0.004, 1500, "Gold", parent="Head", head_copy=True))
        rod = union(capsule(V(0, -0.12, 0), V(0, 0.76, 0), 0.016), sphere(V(0, 0.84, 0), 0.055),
                    *[capsule(V(0, 0.76, 0), V(np.sin(a) * 0.065, 0.92, np.cos(a) * 0.065), 0.01) for a in np.linspace(0, 2 * np.pi, 7)[:-1]],
                    sphere(V(0, -0.14, 0), 0.028), k=0.008)
        ps.append(weapon_part("Sceptre", rod, (-0.12, -0.2, -0.12), (0.12, 0.98, 0.12), "Gold", 1300))
        return ps

    mats = lambda skel: [
        Material("Skin", skin_painter((0.98, 0.88, 0.84), (0.5, 0.33, 0.36),
                                      extra=face_features(skel, h, (0.78, 0.02, 0.08), (0.16, 0.08, 0.05),
                                                          lid=(0.55, 0.3, 0.4), blush=(0.95, 0.35, 0.4),
                                                          marks=beauty_mark)), size=1024),
        Material("Eyes", eyes_painter((0.35, 0.18, 0.1)), size=256),
        Material("Gown", cloth_painter((0.75, 0.04, 0.08), (0.2, 0.0, 0.03),
                                       pattern=lambda p, n, part, col: mixc(col, (1.0, 0.8, 0.35),
                                           (smooth(0.012, 0.004, np.abs(((p[:, 1] + 0.01) * 7) % 1 - 0.5) * 0.12)
                                            * (part == "Skirt") * smooth(0.5, 0.3, p[:, 1]))[:, None])),
                 roughness=0.55, double=True),
        Material("Lace", cloth_painter((1.0, 0.98, 0.95), (0.65, 0.62, 0.6),
                                       pattern=lambda p, n, part, col: col * (0.8 + 0.2 * np.sin(p[:, 0] * 600) * np.sin(p[:, 1] * 600))[:, None]),
                 roughness=0.8, double=True),
        Material("Hair", cloth_painter((0.35, 0.12, 0.05), (0.08, 0.02, 0.01)), roughness=0.5),
        Material("Hose", cloth_painter((0.42, 0.03, 0.07), (0.08, 0.0, 0.02),
                                       parts_col={"Shoes": ((0.8, 0.6, 0.25), (0.25, 0.15, 0.05))}), roughness=0.45),
        Material("Gold", metal_painter((1.0, 0.78, 0.3), (0.35, 0.2, 0.06), glow=(1.0, 0.05, 0.1),
                                       glow_fn=lambda p, part: (part == "Sceptre") * smooth(0.62, 0.68, p[:, 1]) * 0.8
                                       + (part == "Crown") * 0.0), metallic=0.55, roughness=0.3, glow=True),
    ]
    style = {"guard": ((0.7, 4.3, 0.7), (-0.8, 4.9, 1.1)), "lean": -4, "chest": -4, "head": -10,
             "width": 0.38, "front": 0.18, "turn": 4, "drop": 0.02, "swing": 5, "bob": 0.025,
             "walk_width": 0.3, "walk_lean": -2, "walk_time": 0.95, "rwrist": euler(-80, 0, 0),
             "raised": ((0.7, 4.4, 0.8), (-0.7, 7.0, 0.9)), "toe_out": 2}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": lambda s: A.body(s, b),
            "style": style, "weapon": {"grip": (-0.02, -0.08, 0.0), "aim": euler(35, 0, 0)}}


# =====================================================================================
# marquis — a slim dandy: frock coat with tails, tricorne, porcelain mask, rapier.
# =====================================================================================


def mask_painter(skel, h):
    """Glazed porcelain: ivory with fine crazing, gilt rims round the eyes, painted lips and
    cheeks, and one black tear."""

    def paint_(p, n, ao, part):
        q = A.face_coords(skel, h, p)
        b = A.bands(n, steps=(0.0, 0.55), levels=(0.0, 0.6, 1.0))
        col = mixc((0.62, 0.58, 0.62), (0.98, 0.96, 0.9), b) * (0.6 + 0.4 * ao)[:, None]
        col = col + 0.12 * smooth(0.8, 0.95, n @ np.array([0.3, 0.75, 0.58]))[:, None]
        col = mixc(col, (0.35, 0.3, 0.3), A.cracks(q, 14, 2, 0.03) * 0.7)
        x = np.abs(q[:, 0])
        for sx in (1, -1):
            e = A.face_coords(skel, h, A.eye_center(skel, h, sx)[None])[0]
            d = np.hypot((q[:, 0] - e[0]) / 0.11, (q[:, 1] - e[1] - sx * 0.12 * (q[:, 0] - e[0])) / 0.065)
            col = mixc(col, (0.85, 0.66, 0.25), smooth(1.45, 1.25, d) * smooth(0.95, 1.1, d))
        lips = smooth(0.045, 0.03, np.hypot(np.maximum(x - 0.05, 0) * 1.5, q[:, 1] + 0.28 * h.get("long", 1.0) ** 0.5))
        col = mixc(col, (0.65, 0.03, 0.1), lips * 0.9)
        cheek = smooth(0.1, 0.0, np.hypot(x - 0.22, q[:, 1] + 0.14))
        col = mixc(col, (0.9, 0.5, 0.6), cheek * 0.35)
        tear = smooth(0.022, 0.012, np.hypot((q[:, 0] + 0.17) * 1.0, np.maximum(np.abs(q[:, 1] + 0.14) - 0.04, 0)))
        col = mixc(col, (0.03, 0.02, 0.04), tear)
        return np.clip(col, 0, 1), ao

    return paint_


def stockinged(skel, p, part, col):
    """The legs under the stockings painted as the stockings, so that nothing green shows
    where the two surfaces meet."""
    under = (part == "Body") & (p[:, 1] < skel.pos("LeftLeg")[1] - 0.1 * skel.u)
    return np.where(under[:, None], np.array([0.85, 0.82, 0.75]), col)


def buckle(skel, p):
    """The gilt buckles on the shoes' tongues."""
    z0 = skel.pos("LeftFoot")[2] + 0.42 * skel.u
    y0 = skel.pos("LeftFoot")[1] - 0.12 * skel.u
    return (smooth(0.03 * skel.u, 0.02 * skel.u, np.abs(p[:, 2] - z0))
            * smooth(0.07 * skel.u, 0.05 * skel.u, np.abs(p[:, 1] - y0)))


def marquis():
    prop = {"height": 1.9, "shoulders": 0.9, "hips": 0.4, "arms": 1.02, "legs": 1.08}

    def tails(sk):
        u = sk.u
        y0 = sk.pos("Hips")[1] - 0.05
        return [("Hips", [[(x * u, y0 - (j + 0.5) * 0.6 * u, -0.62 * u - 0.08 * j * u) for j in range(4)]
                          for x in (0.38, -0.38)])]

    prop["cloth"] = tails
    b = {"bulk": 0.8, "chest": 0.82, "waist": 0.5, "hip": 0.58, "neck": 0.85, "grips": ("open", "grip")}
    h = {"scale": 0.95, "jaw": 0.85, "brow": 0.9, "chin": 1.05, "nose": 1.2, "width": 0.9, "cheek": 1.1,
         "gaunt": 1.2, "eye_open": 0.028, "eye_tilt": -0.05, "lips": 0.7, "mouth": 0.1, "sneer": 0.4,
         "long": 1.12, "chin_fwd": 0.6}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h)
        coat = A.bell(P("Spine01") + V(0, 0.8 * u, 0), P("Hips") + V(0, -0.2 * u, 0), 0.98 * u, 0.78 * u,
                      depth=0.62, folds=3, fold_amp=0.01, seed=5, thickness=0.025)
        # The skirts of the coat reach the knee and part in front over the breeches.
        tails_ = A.bell(P("Hips") + V(0, 0.15 * u, 0), P("Hips") + V(0, -2.15 * u, 0), 0.7 * u, 1.05 * u,
                        depth=0.85, folds=6, fold_amp=0.03, seed=2, thickness=0.016, open_front=0.5)
        sleeves = []
        for side in ("Left", "Right"):
            a, e, w_ = P(side + "Arm"), P(side + "ForeArm"), P(side + "Hand")
            sleeves.append(sdf.shell(capsule(a, e, 0.27 * u, 0.23 * u), 0.014))
            sleeves.append(sdf.shell(capsule(e, w_, 0.23 * u, 0.25 * u), 0.014))
        names = cloth_names(skel, "Hips")
        ps.append(Part("Coat", union(coat, *sleeves, k=0.02), box_of(skel, (-3.4, 3.0, -1.0), (3.4, 6.6, 1.0)),
                       0.009, 2700, "Coat", skin=TORSO + ["LeftForeArm", "RightForeArm", "LeftUpLeg", "RightUpLeg"]))
        ps.append(Part("Tails", tails_, box_of(skel, (-1.6, 1.0, -1.6), (1.6, 4.4, 1.6)), 0.009, 1600, "Coat",
                       skin=["Hips", "Spine"] + names, bias={n: 0.45 for n in names}, panels={}))
        # Breeches to below the knee, white stockings and buckled shoes: the body's own legs
        # grown by a few millimetres, so they bend exactly as the legs do.
        kn_y, an_y = P("LeftLeg")[1], P("LeftFoot")[1]
        ps.append(leg_cover(skel, b, P("Hips")[1] + 0.3 * u, kn_y - 0.35 * u, 0.012, "Breeches", "Breeches", 1600))
        ps.append(leg_cover(skel, b, kn_y - 0.2 * u, an_y - 0.1 * u, 0.009, "Stockings", "Stockings", 900, 0.006))
        shoes = []
        for side in ("Left", "Right"):
            an = P(side + "Foot")
            heel = box(an + V(0, -0.3 * u, -0.1 * u), (0.13 * u, 0.06 * u, 0.1 * u), round_=0.01)
            buckle = box(an + V(0, -0.12 * u, 0.42 * u), (0.11 * u, 0.06 * u, 0.02 * u), round_=0.005)
            shoes.append(union(offset_foot(skel, side, 0.012), heel, buckle, k=0.01))
        ps.append(Part("Shoes", union(*shoes), box_of(skel, (-1.2, -0.1, -0.8), (1.2, 1.0, 1.4)), 0.005, 900,
                       "Shoes", skin=LEGS, follow="Body"))
        c = head_centre(skel)
        def brim(p, c=c, u=u):
            # Three corners turned up: the outline and the lift follow cos(3 angle).
            q = p - c
            ang = np.arctan2(q[:, 0], q[:, 2])
            tri = np.cos(3 * ang)
            r = np.hypot(q[:, 0], q[:, 2])
            R_ = 0.95 * u * (1 + 0.18 * tri)
            lift = 0.3 * u * np.clip(r / R_, 0, 1) ** 2 * (0.6 + 0.4 * tri)
            return np.maximum(np.abs(q[:, 1] - 0.3 * u - lift) - 0.018, r - R_)

        hat = union(ellipsoid(c + V(0, 0.42, -0.02) * u, (0.48 * u, 0.3 * u, 0.5 * u)), brim, k=0.04 * u)
        hat = sdf.cut(hat, ellipsoid(c + V(0, 0.05, -0.02) * u, (0.43 * u, 0.42 * u, 0.46 * u)), 0.01)
        ps.append(Part("Hat", hat, (c + V(-1.2, 0.0, -1.2) * u, c + V(1.2, 1.1, 1.2) * u), 0.006, 1200, "Hat",
                       parent="Head", head_copy=True))
        # The porcelain mask is the face itself, cast and lifted off it, with almond eye holes;
        # its lower left has broken away over the rot.
        hf = A.head(skel, h)
        us = u * h.get("scale", 1.0)

        def region(p):
            q = A.face_coords(skel, h, p)
            broken = q[:, 0] - 0.06 - 0.5 * (q[:, 1] + 0.1) - 0.04 * np.sin(q[:, 1] * 60)
            keep = np.maximum.reduce([0.16 - q[:, 2], q[:, 1] - 0.36, -0.52 - q[:, 1], broken])
            return keep * us

        mask = sdf.intersect(sdf.shell(sdf.offset(hf, 0.006), 0.006), region, 0.002)
        for sx in (1, -1):
            ec = A.eye_center(skel, h, sx)
            mask = sdf.cut(mask, ellipsoid(ec + V(sx * 0.01 * u, 0.005 * u, 0.1 * u), (0.1 * us, 0.05 * us, 0.2 * us),
                                           rot=sdf.rot_z(sx * 0.12)), 0.004)
        ps.append(Part("Mask", mask, (c + V(-0.6, -0.62, 0.0) * u, c + V(0.6, 0.5, 0.8) * u), 0.0022, 1800,
                       "Porcelain", parent="Head", head_copy=True))
        # A rose in the buttonhole: rings of cupped petals, the outer ones opening wider.
        ch = P("Spine01")
        rc = ch + V(0.42 * u, 0.42 * u, 0.6 * u) + V(0, 0, 0.01)
        petals = []
        for i in range(4):
            r = 0.008 + 0.0065 * i
            count = 3 + i
            for k in range(count):
                ang = 2 * np.pi * k / count + i * 0.9
                axis = V(np.cos(ang), np.sin(ang), 0)

                def petal(p, r=r, axis=axis, i=i):
                    q = p - rc
                    cup = np.abs(np.sqrt(np.einsum("ij,ij->i", q + V(0, 0, r * 0.35), q + V(0, 0, r * 0.35))) - r) - 0.0012
                    across = np.abs(q @ np.cross(axis, V(0, 0, 1))) - r * 0.95
                    toward = -(q @ axis) - r * 0.25
                    rim = q[:, 2] - r * (0.55 - 0.12 * i)
                    return np.maximum.reduce([cup, across, toward, rim])

                petals.append(petal)
        bud = sphere(rc + V(0, 0, 0.004), 0.006)
        rose = union(bud, *petals, k=0.0015)
        ps.append(Part("Rose", rose, (rc - 0.045, rc + 0.045), 0.0011, 1100, "Rose", parent="Spine01"))
        leaves = union(*[ellipsoid(rc + V(sx * 0.03, -0.025, -0.012), (0.028, 0.012, 0.004), rot=sdf.rot_z(sx * 0.6))
                         for sx in (1, -1)],
                       capsule(rc + V(0, -0.01, -0.01), rc + V(0.01, -0.07, -0.012), 0.0025))
        ps.append(Part("RoseLeaves", leaves, (rc - 0.09, rc + 0.06), 0.0012, 500, "Rose", parent="Spine01"))
        blade = sdf.intersect(capsule(V(0, 0.1, 0), V(0, 1.05, 0), 0.009, 0.003),
                              lambda p: np.abs(p[:, 2]) - 0.005, 0.0)
        cup = sdf.shell(sphere(V(0, 0.06, 0), 0.06), 0.006)
        cup = sdf.intersect(cup, lambda p: -(p[:, 1] - 0.04), 0.002)
        rapier = union(blade, cup, capsule(V(0, -0.1, 0), V(0, 0.06, 0), 0.013), sphere(V(0, -0.12, 0), 0.02),
                       capsule(V(-0.08, 0.07, 0), V(0.08, 0.07, 0), 0.007), k=0.004)
        ps.append(weapon_part("Rapier", rapier, (-0.12, -0.16, -0.08), (0.12, 1.08, 0.08), "Steel", 1000, 0.0025))
        return ps

    mats = lambda skel: [
        Material("Skin", skin_painter((0.72, 0.78, 0.6), (0.22, 0.28, 0.18),
                                      extra=lambda p, n, ao, part, col, emis: (stockinged(skel, p, part, mixc(col, (0.3, 0.35, 0.12),
                                          (A.smooth(0.55, 0.75, fbm(p, 18, 4)))[:, None])), emis)), size=1024),
        Material("Eyes", eyes_painter((0.6, 0.8, 0.2), glow=(0.5, 0.9, 0.2)), size=256, glow=True),
        Material("Coat", cloth_painter((0.4, 0.24, 0.58), (0.09, 0.05, 0.15), hem_y=(1.0, 1.6), grime_amt=0.4,
                                       pattern=lambda p, n, part, col: mixc(col, (0.9, 0.85, 0.7),
                                           (smooth(0.008, 0.003, np.abs(p[:, 0]) - 0.0) * (p[:, 2] > 0.05) * (part == "Coat"))[:, None] * 0.0
                                           + (A.smooth(0.97, 0.99, np.sin(p[:, 1] * 60) * np.sin(p[:, 0] * 60 + p[:, 2] * 60)) * 0.5)[:, None])),
                 roughness=0.7, double=True),
        Material("Hat", cloth_painter((0.14, 0.1, 0.16), (0.02, 0.01, 0.03),
                                      pattern=lambda p, n, part, col: mixc(col, (0.85, 0.75, 0.45),
                                          smooth(0.01, 0.004, np.abs(p[:, 1] - p[:, 1].min() - 0.05)) * 0.0)),
                 roughness=0.8),
        Material("Porcelain", mask_painter(skel, h), roughness=0.25),
        Material("Rose", cloth_painter((0.62, 0.03, 0.09), (0.12, 0.0, 0.02),
                                       parts_col={"RoseLeaves": ((0.2, 0.35, 0.12), (0.03, 0.08, 0.02))},
                                       pattern=lambda p, n, part, col: col * (0.8 + 0.3 * fbm(p, 120, 3))[:, None]),
                 size=256, roughness=0.6),
        Material("Breeches", cloth_painter((0.3, 0.17, 0.32), (0.05, 0.02, 0.07)), roughness=0.5),
        Material("Stockings", cloth_painter((0.93, 0.9, 0.82), (0.45, 0.42, 0.45),
                                            pattern=lambda p, n, part, col: col * (0.92 + 0.08 * np.sin(p[:, 1] * 1400))[:, None]),
                 roughness=0.7),
        Material("Shoes", metal_painter((0.12, 0.1, 0.12), (0.01, 0.01, 0.02), trim=(0.9, 0.75, 0.35),
                                        trim_fn=lambda p, part: buckle(skel, p)),
                 metallic=0.2, roughness=0.35),
        Material("Steel", metal_painter((0.85, 0.85, 0.9), (0.25, 0.25, 0.3), trim=(0.85, 0.7, 0.35),
                                        trim_fn=lambda p, part: smooth(0.1, 0.08, p[:, 1])), metallic=0.5,
                 roughness=0.25),
    ]
    style = {"guard": ((0.9, 5.6, -0.3), (-0.8, 4.9, 1.4)), "lean": 2, "chest": -4, "head": -6,
             "width": 0.48, "front": 0.55, "turn": 28, "drop": 0.2, "swing": 8, "bob": 0.08,
             "walk_time": 0.85, "lwrist": euler(0, 0, 60), "rwrist": euler(-75, 0, 0), "toe_out": 25,
             "raised": ((1.5, 6.9, 0.2), (-0.9, 6.2, 1.6))}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": lambda s: A.body(s, b),
            "style": style, "weapon": {"grip": (-0.02, -0.08, 0.0), "aim": euler(75, 0, 0)}}


# =====================================================================================
# harpy — storm bird-woman: wings on the back, taloned bird legs, a crest of feathers.
# =====================================================================================


def harpy():
    prop = {"height": 1.8, "shoulders": 0.88, "hips": 0.44, "arms": 1.0, "legs": 1.0, "wings": 5.0,
            "feet": 1.2}

    def crest(sk):
        u = sk.u
        c = sk.pos("Head") + V(0, 0.42 * u, 0.06 * u)
        return [("Head", [[tuple(c + V(x, 0.45 - 0.1 * j, -0.25 - 0.28 * j) * u) for j in range(4)]
                          for x in (0.12, -0.12)])]

    prop["cloth"] = crest
    b = {"bulk": 0.85, "chest": 0.8, "waist": 0.5, "hip": 0.66, "bust": 0.24, "feet": "talon", "leg": 0.9,
         "grips": ("claw", "claw")}
    h = {"scale": 0.93, "jaw": 0.85, "brow": 1.15, "chin": 0.7, "nose": 1.0, "nose_kind": "beak", "width": 0.92,
         "cheek": 1.4, "cheek_y": -0.04, "gaunt": 0.6, "eye_open": 0.03, "eye_tilt": 0.3, "frown": 1.0,
         "lips": 0.8, "mouth": 0.075, "long": 0.98}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h)
        # Feathered breast and hips, the legs feathered to the knee.
        plumage = A.bell(P("Spine01") + V(0, 0.6 * u, 0), P("Hips") + V(0, -1.2 * u, 0), 0.86 * u, 1.0 * u,
                         depth=0.72, folds=14, fold_amp=0.02, seed=6, ragged=0.45 * u, thickness=0.02)
        ps.append(Part("Plumage", plumage, box_of(skel, (-1.8, 2.4, -1.2), (1.8, 6.2, 1.2)), 0.009, 2400,
                       "Feathers", skin=TORSO + ["LeftUpLeg", "RightUpLeg"]))
        c = head_centre(skel)
        hair = union(ellipsoid(c + V(0, 0.08, -0.08) * u, (0.45 * u, 0.5 * u, 0.52 * u)),
                     ellipsoid(c + V(0, -0.4, -0.3) * u, (0.42 * u, 0.5 * u, 0.28 * u)), k=0.08 * u)
        hair = sdf.cut(hair, ellipsoid(c + V(0, -0.25, 0.36) * u, (0.36 * u, 0.55 * u, 0.42 * u)), 0.03)
        ps.append(Part("Hair", hair, (c + V(-0.7, -1.0, -0.9) * u, c + V(0.7, 0.8, 0.8) * u), 0.006, 1300,
                       "Feathers", parent="Head", head_copy=True))
        for s_, (anchor, names) in enumerate(skel.cloth):
            pts = [skel.pos(n) for n in names]
            for j in range(3):
                a, bb = pts[j], pts[j + 1]
                plume = sdf.intersect(capsule(a, bb + (bb - a) * 0.15, 0.09 * u * (1 - 0.2 * j), 0.06 * u * (1 - 0.2 * j)),
                                      lambda p, x=a[0]: np.abs(p[:, 0] - x) - 0.012, 0.003)
                lo = np.minimum(a, bb) - 0.12
                hi = np.maximum(a, bb) + 0.12
                ps.append(Part(f"Crest{s_}_{j}", plume, (lo, hi), 0.004, 200, "Feathers", parent=names[j]))
        for name, sx in (("WingL", 1), ("WingR", -1)):
            root, tip = P(name), skel[name].tip
            w = A.feathers(root, tip, sx, 12, 1.0, 0.075, droop=12, seed=11 if sx > 0 else 12)
            lo = np.minimum(root, tip) - 1.2
            lo[1] = root[1] - 1.5
            hi = np.maximum(root, tip) + 0.3
            ps.append(Part(name + "Mesh", w, (lo, hi), 0.008, 1900, "Feathers", parent=name,
                           charts=[Plane(root)]))
        for side in ("Left", "Right"):
            an = P(side + "Foot")
            base = an + V(0, -0.18 * u, 0.05 * u)
            claws = [capsule(base + V(np.sin(a), -0.2, np.cos(a)) * 0.72 * u,
                             base + V(np.sin(a) * 1.0, -0.38, np.cos(a) * 1.0) * 0.9 * u, 0.04 * u, 0.004)
                     for a in (-0.45, 0.0, 0.45)]
            ps.append(Part(side + "Talons", union(*claws), (an - 0.3, an + 0.3), 0.003, 400, "Bronze",
                           parent=side + "Foot"))
            ps.append(finger_claws(skel, side, b, "claw", 0.2, 0.022, "Bronze", 500))
        return ps

    def feather_pat(p, n, part, col):
        barb = 0.85 + 0.15 * np.sin(p[:, 1] * 500 + p[:, 0] * 200)
        tipc = smooth(0.6, 0.9, fbm(p, 12, 3))
        col = col * barb[:, None]
        col = mixc(col, (0.1, 0.55, 0.55), (tipc * 0.6)[:, None])
        wing = np.char.startswith(part.astype(str), "Wing")
        col = mixc(col, (0.75, 0.5, 0.22), (wing * smooth(0.3, 0.0, np.abs(((p[:, 0] * 8) % 1) - 0.5)) * 0.25)[:, None])
        return col

    def legs(p, n, ao, part, col, emis):
        body = part == "Body"
        lower = body & (p[:, 1] < 0.5)
        col = np.where(lower[:, None], mixc((0.6, 0.45, 0.2), (0.25, 0.16, 0.08), (A.bands(n, steps=(0.0, 0.5), levels=(1.0, 0.6, 0.0)))) * (0.85 + 0.3 * fbm(p, 60, 5))[:, None], col)
        return col, emis

    mats = lambda skel: [
        Material("Skin", skin_painter((0.82, 0.78, 0.74), (0.3, 0.3, 0.34),
                                      extra=lambda p, n, ao, part, col, emis: legs(p, n, ao, part,
                                          *face_features(skel, h, (0.25, 0.3, 0.32), (0.05, 0.1, 0.12), lid=(0.1, 0.45, 0.45),
                                                        marks=raptor_mask)(p, n, ao, part, col, emis))),
                 size=1024),
        Material("Eyes", eyes_painter((0.95, 0.75, 0.1), glow=(0.6, 0.9, 0.8)), size=256, glow=True),
        Material("Feathers", cloth_painter((0.45, 0.48, 0.52), (0.08, 0.1, 0.13), pattern=feather_pat), size=1024,
                 roughness=0.8, double=True),
        Material("Bronze", metal_painter((0.8, 0.55, 0.28), (0.25, 0.14, 0.06)), metallic=0.5, roughness=0.35),
    ]
    style = {"guard": ((0.95, 4.2, 1.2), (-0.95, 4.6, 1.3)), "lean": 22, "chest": 8, "head": -24,
             "width": 0.75, "front": 0.2, "turn": 4, "drop": 0.75, "swing": 10, "bob": 0.05,
             "gait": "hop", "walk_drop": 0.6, "walk_lean": 22, "walk_time": 0.6, "run_time": 0.5,
             "lwrist": euler(0, 0, 35), "rwrist": euler(0, 0, -35), "toe_out": 14,
             "raised": ((1.6, 6.6, 0.6), (-1.6, 6.6, 0.6)), "armed": False}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": lambda s: A.body(s, b),
            "style": style, "weapon": {"grip": (-0.05, -0.1, 0.02), "aim": euler(90, 0, 0)}}


# =====================================================================================
# reaper — a hooded skeleton in a ragged robe with an hourglass and a great scythe.
# =====================================================================================


def skull(skel):
    u = skel.u
    c = head_centre(skel)
    cran = ellipsoid(c + V(0, 0.08, -0.04) * u, V(0.39, 0.47, 0.5) * u)
    face = ellipsoid(c + V(0, -0.12, 0.14) * u, V(0.3, 0.36, 0.34) * u)
    jaw = capsule(c + V(-0.2, -0.38, 0.12) * u, c + V(0.2, -0.38, 0.12) * u, 0.09 * u)
    neck = capsule(c + V(0, -0.3, -0.1) * u, c + V(0, -0.8, -0.12) * u, 0.12 * u)
    f = union(cran, face, k=0.1 * u)
    f = union(f, jaw, neck, k=0.05 * u)
    for sx in (1, -1):
        f = union(f, sphere(c + V(sx * 0.24, -0.1, 0.26) * u, 0.1 * u), k=0.06 * u)
        f = sdf.cut(f, sphere(c + V(sx * 0.16, 0.0, 0.44) * u, 0.13 * u), 0.02 * u)
    f = sdf.cut(f, ellipsoid(c + V(0, -0.16, 0.5) * u, V(0.06, 0.09, 0.12) * u), 0.01 * u)
    f = sdf.cut(f, box(c + V(0, -0.3, 0.48) * u, V(0.22, 0.02, 0.2) * u), 0.01 * u)
    return f


def reaper():
    prop = {"height": 2.02, "shoulders": 0.96, "hips": 0.42, "arms": 1.08, "legs": 1.0, "hands": 1.1}
    prop["cloth"] = lambda sk: [("Hips", A.strands_around(
        sk, sk.pos("Hips")[1] - 0.12, 0.1, 0.22, 0.5, [0.0, np.pi * 0.5, np.pi, np.pi * 1.5], 0.85))]
    b = {"bulk": 0.62, "chest": 0.7, "waist": 0.42, "hip": 0.55, "arm": 0.62, "leg": 0.7, "neck": 0.6,
         "hands": 1.1, "grips": ("claw", "grip"), "fingers": 0.7}
    h = {"scale": 1.0}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h, head_field=skull(skel), head_tris=2200)
        robe = A.bell(P("Spine01") + V(0, 0.9 * u, 0), V(0, 0.05, 0), 1.0 * u, 1.8 * u, depth=0.8, folds=9,
                      fold_amp=0.06, seed=9.3, ragged=1.0 * u, thickness=0.018)
        sleeves = []
        for side in ("Left", "Right"):
            a, e, w_ = P(side + "Arm"), P(side + "ForeArm"), P(side + "Hand")
            sleeves.append(sdf.shell(capsule(a, e, 0.32 * u, 0.36 * u), 0.016))
            sleeves.append(sdf.shell(capsule(e, w_ - (w_ - e) * 0.1, 0.36 * u, 0.55 * u), 0.016))
        names = cloth_names(skel, "Hips")
        ps.append(Part("Robe", robe, box_of(skel, (-2.2, -0.1, -2.0), (2.2, 6.8, 2.0)), 0.01, 3800, "Robe",
                       skin=TORSO + names, bias={n: 0.55 for n in names}, panels={}))
        # The leg bones are bound in black wrappings to the ankle, so a kick out of the robe
        # stays dark.
        ps.append(leg_cover(skel, b, P("Hips")[1] - 0.2 * u, P("LeftFoot")[1] + 0.05 * u, 0.01, "Wrappings", "Robe", 1100))
        ps.append(Part("Sleeves", union(*sleeves), box_of(skel, (-3.6, 3.0, -1.0), (3.6, 6.6, 1.0)), 0.009, 1800,
                       "Robe", skin=["Spine01", "LeftArm", "LeftForeArm", "RightArm", "RightForeArm"]))
        c = head_centre(skel)
        hood = sdf.shell(ellipsoid(c + V(0, 0.05, -0.12) * u, (0.62 * u, 0.7 * u, 0.72 * u)), 0.02)
        hood = sdf.intersect(hood, lambda p: p[:, 2] - c[2] - 0.42 * u + 0.25 * (p[:, 1] - c[1]), 0.02)
        hood = union(hood, sdf.shell(capsule(c + V(0, -0.6, -0.2) * u, c + V(0, -1.0, -0.3) * u, 0.6 * u, 0.95 * u), 0.02), k=0.04)
        hood = sdf.intersect(hood, lambda p: p[:, 2] - c[2] - 0.42 * u + 0.25 * (p[:, 1] - c[1]), 0.02)
        ps.append(Part("Hood", hood, (c + V(-1.1, -1.4, -1.0) * u, c + V(1.1, 0.9, 0.9) * u), 0.008, 2000, "Robe",
                       parent="Head", head_copy=True))
        hp = P("Hips") + V(0.75 * u, -0.15 * u, 0.35 * u)
        glass = union(sdf.shell(sphere(hp + V(0, 0.1 * u, 0), 0.1 * u), 0.006),
                      sdf.shell(sphere(hp - V(0, 0.1 * u, 0), 0.1 * u), 0.006),
                      box(hp + V(0, 0.22 * u, 0), (0.13 * u, 0.02 * u, 0.13 * u)),
                      box(hp - V(0, 0.22 * u, 0), (0.13 * u, 0.02 * u, 0.13 * u)),
                      *[capsule(hp + V(np.sin(a) * 0.11 * u, -0.22 * u, np.cos(a) * 0.11 * u),
                                hp + V(np.sin(a) * 0.11 * u, 0.22 * u, np.cos(a) * 0.11 * u), 0.012 * u)
                        for a in (0.5, 2.6, 4.7)], k=0.004)
        ps.append(Part("Hourglass", glass, (hp - 0.1, hp + 0.1), 0.0025, 900, "Brass", parent="Hips"))
        # Held low on the snath; the blade's edge runs to 1.9 m, where the look's trail ends.
        top = 1.72
        shaft = capsule(V(0, -0.3, 0), V(0, top + 0.05, 0), 0.02)
        blade = sdf.intersect(
            lambda p: np.abs(np.hypot(p[:, 0] - 0.35, p[:, 1] - top + 0.55) - 0.62) - 0.06 * smooth(0.95, 0.0, -(p[:, 0] - 0.1) / 0.8),
            lambda p: np.maximum(np.abs(p[:, 2]) - 0.008, -(p[:, 1] - top)), 0.004)
        blade = sdf.intersect(blade, lambda p: -(p[:, 0]) - 0.02 + 0 * p[:, 1], 0.01)
        scythe = union(shaft, blade, capsule(V(0, top + 0.01, 0), V(-0.12, top + 0.05, 0), 0.03),
                       capsule(V(0, 0.5, 0), V(0.14, 0.56, 0), 0.015), k=0.01)
        ps.append(weapon_part("Scythe", scythe, (-0.9, -0.35, -0.05), (0.2, 1.95, 0.05), "Blade", 1600, 0.004))
        return ps

    def bone(p, n, ao, part, col, emis):
        return col, emis

    mats = lambda skel: [
        Material("Skin", skin_painter((0.9, 0.86, 0.74), (0.35, 0.3, 0.24),
                                      extra=lambda p, n, ao, part, col, emis: (mixc(col, (0.1, 0.08, 0.06),
                                          (smooth(0.6, 0.2, ao) * (part == "Face"))[:, None] * 0.9), emis)), size=1024),
        Material("Eyes", eyes_painter((0.3, 0.9, 0.5), glow=(0.5, 1.0, 0.55), sclera=(0.02, 0.03, 0.02)), size=256,
                 glow=True),
        # A cold blue-black, so that warm candlelight does not turn it khaki.
        Material("Robe", cloth_painter((0.035, 0.04, 0.07), (0.0, 0.0, 0.01), hem_y=(0.1, 1.0), grime_amt=0.5,
                                       pattern=lambda p, n, part, col: col + 0.05 * smooth(0.6, 0.8, fbm(p, 10, 6))[:, None]),
                 size=1024, roughness=0.9, double=True),
        Material("Brass", metal_painter((0.72, 0.58, 0.3), (0.2, 0.15, 0.06), glow=(0.9, 0.75, 0.4),
                                        glow_fn=lambda p, part: 0.0 * p[:, 0]), metallic=0.5, roughness=0.45),
        Material("Blade", metal_painter((0.72, 0.74, 0.7), (0.12, 0.12, 0.12), glow=(0.4, 1.0, 0.6),
                                        glow_fn=lambda p, part: 0.6 * A.runes(p, 30, 5, 0.1) * (p[:, 1] > 0.5)),
                 metallic=0.45, roughness=0.4, glow=True),
    ]
    style = {"guard": ((0.9, 5.4, 1.3), (-1.1, 4.7, 0.8)), "lean": 10, "chest": 6, "head": -10,
             "width": 0.4, "front": 0.15, "turn": 10, "drop": -0.45, "swing": 6, "bob": 0.04,
             "gait": "glide", "walk_time": 1.6, "run_time": 1.0, "rwrist": euler(-10, 0, 0),
             "raised": ((1.3, 6.6, 0.9), (-0.8, 6.2, 1.2))}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": lambda s: A.body(s, b),
            # Leaning towards the opponent, so that the blade stays in the fight's frame.
            "style": style, "weapon": {"grip": (-0.02, -0.1, 0.0), "aim": euler(62, 90, 0)}}


# =====================================================================================
# devil — the boss: huge, horned, hooved, bat-winged, tailed; skin cracked with embers.
# =====================================================================================


def wing_frame(skel, name, sx):
    """The Devil's wing: its root, elbow and the four finger tips the membrane spans."""
    root = skel.pos(name)
    elbow = root + (skel[name].tip - root) * 0.45 + V(0, 0.25, 0)
    fingers = [elbow + V(sx * 0.9, 0.25, -0.2), elbow + V(sx * 1.0, -0.3, -0.25),
               elbow + V(sx * 0.8, -0.8, -0.25), elbow + V(sx * 0.4, -1.1, -0.2)]
    return root, elbow, fingers


def wing_bones(skel, p):
    """How near each point lies to the Devil's wing bones, seen square to the wing (the
    membrane's plane): 1 on a bone and the band of membrane along it, 0 between them."""
    near = np.zeros(len(p))
    q = p[:, :2]
    for name, sx in (("WingL", 1), ("WingR", -1)):
        root, elbow, fingers = wing_frame(skel, name, sx)
        for a, b_, r in [(root, elbow, 0.06)] + [(elbow, f, 0.04) for f in fingers]:
            a, ab = a[:2], (b_ - a)[:2]
            t = np.clip(((q - a) @ ab) / (ab @ ab), 0, 1)
            d = np.linalg.norm(q - (a + t[:, None] * ab), axis=1)
            near = np.maximum(near, smooth(r, r * 0.5, d))
    return near


def devil():
    prop = {"height": 2.42, "shoulders": 1.55, "hips": 0.56, "arms": 1.08, "legs": 1.0, "hands": 1.2,
            "wings": 5.0, "tail": (8, 1.6)}
    b = {"bulk": 1.5, "chest": 1.35, "waist": 0.95, "hip": 0.85, "depth": 0.72, "neck": 1.45, "hands": 1.25,
         "feet": "hoof", "arm": 1.15, "leg": 1.15, "grips": ("claw", "claw"), "fingers": 1.2}
    h = {"scale": 0.98, "jaw": 1.5, "brow": 1.7, "chin": 1.35, "nose": 1.0, "nose_kind": "broad", "nose_w": 1.35,
         "width": 1.08, "cheek": 1.35, "frown": 1.2, "eye_open": 0.024, "eye_tilt": 0.3, "mouth": 0.15,
         "lips": 0.9, "sneer": 0.8, "fangs": 1.3, "ears": "pointed", "chin_fwd": 0.4}

    def parts(skel):
        u, P = skel.u, skel.pos
        ps = standard(skel, b, h, body_tris=7500)
        c = head_centre(skel)
        horns = []
        for sx in (1, -1):
            pts = [c + V(sx * 0.3, 0.35, 0.1) * u, c + V(sx * 0.65, 0.55, -0.05) * u,
                   c + V(sx * 0.85, 0.95, -0.1) * u, c + V(sx * 0.75, 1.35, 0.1) * u]
            rad = (0.13, 0.1, 0.06, 0.01)
            for i in range(3):
                horns.append(capsule(pts[i], pts[i + 1], rad[i] * u, rad[i + 1] * u))
        ps.append(Part("Horns", union(*horns, k=0.03 * u), (c + V(-1.1, 0.0, -0.5) * u, c + V(1.1, 1.6, 0.5) * u),
                       0.005, 1300, "Horn", parent="Head", head_copy=True))
        # A tail of eight bones, tapering to a spade.
        names = [f"Tail{i}" for i in range(8)]
        pts = [P(n) for n in names] + [skel.tail_tip]
        segs = [capsule(pts[i], pts[i + 1], 0.14 * u * (1 - i / 9) + 0.02, 0.14 * u * (1 - (i + 1) / 9) + 0.02)
                for i in range(8)]
        tip = pts[-1]
        spade = sdf.intersect(ellipsoid(tip + V(0, 0.02, -0.12), (0.12, 0.03, 0.18)), lambda p: np.abs(p[:, 1] - tip[1] - 0.02) - 0.015, 0.005)
        tail = union(*segs, spade, k=0.03)
        lo = np.minimum.reduce(pts) - 0.3
        hi = np.maximum.reduce(pts) + 0.3
        ps.append(Part("Tail", tail, (lo, hi), 0.008, 1500, "Skin", skin=["Hips"] + names,
                       charts=[Chart(pts[0], tip, front=(0, 1, 0))]))
        loin = A.bell(P("Hips") + V(0, 0.3 * u, 0), P("Hips") + V(0, -1.3 * u, 0), 0.92 * u, 1.05 * u, depth=0.72,
                      folds=6, fold_amp=0.03, seed=3.7, ragged=0.6 * u, thickness=0.02)
        ps.append(Part("Loincloth", loin, box_of(skel, (-1.8, 2.2, -1.4), (1.8, 4.6, 1.4)), 0.01, 1600, "Cloth",
                       skin=["Hips", "Spine", "LeftUpLeg", "RightUpLeg"]))
        for name, sx in (("WingL", 1), ("WingR", -1)):
            root, elbow, fingers = wing_frame(skel, name, sx)
            bones = [capsule(root, elbow, 0.05, 0.04)] + [capsule(elbow, f, 0.03, 0.01) for f in fingers]
            poly = [root + V(0, -0.35, 0), elbow] + fingers + [root + V(sx * 0.2, -0.9, -0.1)]
            zc = root[2] - 0.15

            def membrane(p, poly=poly, zc=zc, sx=sx):
                # Inside the wing outline (a fan of triangles from the elbow), scalloped between fingers.
                x, y = p[:, 0], p[:, 1]
                inside = np.full(len(p), 1e3)
                for i in range(len(poly) - 1):
                    a, bb = poly[i], poly[i + 1]
                    e = elbow
                    tri = [e, a, bb]
                    area = (a[0] - e[0]) * (bb[1] - e[1]) - (a[1] - e[1]) * (bb[0] - e[0])
                    if abs(area) < 1e-6:
                        continue
                    d = -1e3 * np.ones(len(p))
                    for j in range(3):
                        p0, p1 = tri[j], tri[(j + 1) % 3]
                        nx, ny = p1[1] - p0[1], -(p1[0] - p0[0])
                        ln = np.hypot(nx, ny) + 1e-9
                        side = ((x - p0[0]) * nx + (y - p0[1]) * ny) / ln
                        orient = np.sign(((tri[(j + 2) % 3][0] - p0[0]) * nx + (tri[(j + 2) % 3][1] - p0[1]) * ny)) or 1
                        d = np.maximum(d, -side * orient)
                    inside = np.minimum(inside, d)
                tips = poly[2:]
                for i in range(len(tips) - 1):
                    # Scallops between the finger tips, as a bat's membrane sags.
                    a, bb = tips[i][:2], tips[i + 1][:2]
                    mid = (a + bb) / 2
                    out = mid - elbow[:2]
                    out = out / (np.linalg.norm(out) + 1e-9)
                    rad = 0.5 * np.linalg.norm(a - bb)
                    cc = mid + out * rad * 0.75
                    inside = np.maximum(inside, rad - np.hypot(x - cc[0], y - cc[1]))
                return np.maximum(inside, np.abs(p[:, 2] - zc) - 0.008)

            wing = union(membrane, *bones, k=0.02)
            lo = np.minimum.reduce(poly) - 0.2
            hi = np.maximum.reduce(poly) + 0.2
            lo[2], hi[2] = zc - 0.3, zc + 0.3
            ps.append(Part(name + "Mesh", wing, (lo, hi), 0.007, 3400, "Wings", parent=name,
                           charts=[Plane(root)]))
        for side in ("Left", "Right"):
            ps.append(finger_claws(skel, side, b, "claw", 0.28, 0.035, "Horn", 500))
        return ps

    def embers(p, n, ao, part, col, emis):
        cr = A.cracks(p, 9, 4, 0.06)
        cr = cr * smooth(0.3, 0.6, fbm(p, 3, 7))
        col = mixc(col, (0.03, 0.005, 0.0), (smooth(0.35, 0.8, fbm(p, 5, 2)) * 0.8)[:, None])
        col = mixc(col, (1.0, 0.45, 0.1), cr * 0.8)
        emis = emis + np.array([1.0, 0.42, 0.08]) * cr[:, None]
        return col, emis

    mats = lambda skel: [
        # Red-black, far darker than the lava of his own arena, so that he stands against it
        # as a dark mass and the embers in his cracks carry the red.
        Material("Skin", skin_painter((0.26, 0.03, 0.025), (0.03, 0.0, 0.005),
                                      extra=lambda p, n, ao, part, col, emis: face_features(
                                          skel, h, (0.12, 0.0, 0.0), (0.04, 0.0, 0.0), lid=(0.03, 0.0, 0.0),
                                          marks=sunken)(p, n, ao, part, *embers(p, n, ao, part, col, emis))),
                 size=1024, glow=True),
        Material("Eyes", eyes_painter((1.0, 0.6, 0.1), glow=(1.0, 0.6, 0.1), sclera=(0.9, 0.4, 0.05)), size=256,
                 glow=True),
        Material("Horn", metal_painter((0.2, 0.16, 0.14), (0.02, 0.02, 0.02), trim=(0.9, 0.85, 0.7),
                                       trim_fn=lambda p, part: smooth(0.4, 0.9, np.sin(p[:, 1] * 90) * 0.5 + 0.5) * 0.15),
                 metallic=0.1, roughness=0.5),
        Material("Cloth", cloth_painter((0.12, 0.06, 0.05), (0.01, 0.0, 0.0), hem_y=(1.0, 1.6), grime_amt=0.3,
                                        glow=(1.0, 0.4, 0.05), glow_fn=lambda p, part: 0.7 * smooth(1.1, 0.95, p[:, 1]) * fbm(p, 10, 3)),
                 roughness=0.9, glow=True, double=True),
        # A thin red membrane between black finger bones with a pale horn ridge, so that the
        # bones read against the membrane from either side.
        Material("Wings", cloth_painter((0.42, 0.06, 0.04), (0.04, 0.0, 0.0), flat=True,
                                        pattern=lambda p, n, part, col: mixc(
                                            mixc(col * (0.75 + 0.35 * fbm(p, 6, 2))[:, None], (0.6, 0.12, 0.05),
                                                 smooth(0.55, 0.8, fbm(p * V(4, 4, 0), 3, 9)) * 0.5),
                                            mixc((0.03, 0.02, 0.02), (0.55, 0.45, 0.35),
                                                 smooth(0.6, 1.0, wing_bones(skel, p))[:, None] * 0.7),
                                            wing_bones(skel, p)[:, None])),
                 roughness=0.7, double=True),
    ]
    style = {"guard": ((1.3, 4.6, 1.3), (-1.3, 4.4, 1.2)), "lean": 8, "chest": 6, "head": -12,
             "width": 0.85, "front": 0.35, "turn": 6, "drop": 0.25, "swing": 12, "bob": 0.1,
             "walk_time": 1.5, "run_time": 0.9, "walk_drop": 0.3, "lwrist": euler(0, 0, 30), "rwrist": euler(0, 0, -30),
             "raised": ((1.8, 6.9, 0.8), (-1.8, 6.9, 0.8)), "toe_out": 12, "sway": 2.5, "armed": False}
    return {"proportions": prop, "parts": parts, "materials": mats, "whole": lambda s: A.body(s, b),
            "style": style, "weapon": {"grip": (-0.05, -0.1, 0.02), "aim": euler(90, 0, 0)}}


ROSTER = {"lucifer": lucifer, "hel": hel, "lord": lord, "queen": queen, "marquis": marquis,
          "harpy": harpy, "reaper": reaper, "devil": devil}


with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "strikes.json")) as _f:
    # When each look reads each clip: its hit times, its last time and where it reaches.
    TIMING = json.load(_f)


def describe(fid):
    d = ROSTER[fid]()
    style = d["style"]
    d["clips"] = lambda skel: Poser(skel, style).all_clips(TIMING.get(fid, {}))
    return d
