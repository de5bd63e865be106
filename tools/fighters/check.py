"""Checks the generated fighter models: python3 check.py MODELS_DIR VALIDATOR_DIR SOURCE_DIR

Every model must pass the Khronos validator, carry the nodes, materials and clips the game
binds, keep its planted feet still while walking, and come out byte for byte the same when
generated again.
"""

import filecmp
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.spatial import cKDTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import poses  # noqa: E402
import preview  # noqa: E402
import roster  # noqa: E402

REQUIRED = ["Hips", "Spine", "Spine01", "neck", "Head", "Head_on", "Stump", "Head_loose",
            "Weapon", "LeftArm", "LeftForeArm", "LeftHand", "RightArm", "RightForeArm",
            "RightHand", "LeftUpLeg", "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg",
            "RightFoot"]
WINGED = {"lucifer", "harpy", "devil"}
TAILED = {"devil"}
# The latest clip time the game's pose table reads from each clip, in seconds.
CLIP_TIMES = {"idle": 0.0, "advance": 0.0, "retreat": 0.0, "run": 0.0, "crouch": 2.2,
              "jump": 1.35, "block": 2.2, "strangled": 2.4, "hit": 2.4, "hit_body": 1.55,
              "launch": 1.5, "get_up": 6.0, "taunt": 3.0, "fall_front": 2.95}
TRIANGLES = 25000
# What covers each fighter's thighs and shins (the Devil's and the Harpy's legs are bare).
LEG_COVER = {"lucifer": ["Hose", "Greaves"], "hel": ["Leggings", "Boots"], "lord": ["Breeches"],
             "queen": ["Hose", "Shoes"], "marquis": ["Breeches", "Stockings", "Shoes"],
             "reaper": ["Wrappings"]}
LEG_JOINTS = ("LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg")
# How far a garment may sink below the skin it covers before the skin shows (decimation
# leaves about a millimetre either way), and how far it may stand off before it no longer covers.
SINK, STAND_OFF = 0.002, 0.04
CREASE = 0.15  # metres below the hip joints where the groin's fold ends
# The skirt, robe or coat tails hung over each fighter's covered legs.
SKIRT = {"lucifer": "Tunic", "hel": "Robe", "queen": "Skirt", "marquis": "Tails", "reaper": "Robe"}
# How far a leg garment may stand out of the skirt's outer face before it shows through
# (the cloth's own thickness and the decimation's millimetre either way).
THROUGH = 0.012

failures = []


def fail(fid, msg):
    failures.append(f"{fid}: {msg}")


def check_structure(fid, doc, binary, look_clips):
    nodes = doc["nodes"]
    names = [n.get("name") for n in nodes]
    parent = {c: i for i, n in enumerate(nodes) for c in n.get("children", [])}
    for name in REQUIRED:
        if name not in names:
            fail(fid, f"no node {name}")
    if fid in WINGED and not {"WingL", "WingR"} <= set(names):
        fail(fid, "no WingL and WingR")
    if fid in TAILED and "Tail0" not in names:
        fail(fid, "no tail")
    roots = set(doc["scenes"][doc.get("scene", 0)]["nodes"])
    for i, n in enumerate(nodes):
        if "skin" in n and i not in roots:
            fail(fid, f"skinned mesh {n['name']} is not at the scene root")
    # Cloth strands: numbered without gaps, four joints, all hung from one anchor, which
    # the skin knows so that the cloth finds the body bones around it.
    joints = set()
    for sk in doc.get("skins", []):
        joints |= set(sk["joints"])
    s = 0
    while f"Cloth{s}_0" in names:
        idx = [names.index(f"Cloth{s}_{j}") if f"Cloth{s}_{j}" in names else None for j in range(4)]
        if None in idx:
            fail(fid, f"cloth strand {s} lacks a joint")
        elif len({parent.get(i) for i in idx}) != 1:
            fail(fid, f"cloth strand {s} has joints under different parents")
        elif parent.get(idx[0]) not in joints:
            fail(fid, f"cloth strand {s} hangs from a node that is not a joint of the skin")
        s += 1
    # The eyes read the head's frame from Head_loose.
    if "Head_loose" in names and "Head" in names:
        hl = names.index("Head_loose")
        if parent.get(hl) != names.index("Head") or any(k in nodes[hl] for k in ("translation", "rotation", "scale")):
            fail(fid, "Head_loose does not stand in the head's own frame")
    if any(n and n.startswith("Cloth") and not n.startswith(tuple(f"Cloth{k}_" for k in range(s)))
           for n in names):
        fail(fid, "a cloth strand after a gap in the numbering")
    mats = {m["name"]: m for m in doc["materials"]}
    eyes = mats.get("Eyes")
    if eyes is None or "occlusionTexture" not in eyes:
        fail(fid, "no Eyes material with an occlusion texture")
    for key in ("occlusionTexture", "emissiveTexture"):
        if not any(key in m for m in doc["materials"]):
            fail(fid, f"no material with {key}")
    for m in doc["materials"]:
        if "baseColorTexture" not in m.get("pbrMetallicRoughness", {}):
            fail(fid, f"material {m['name']} has no base colour texture")
        if m.get("pbrMetallicRoughness", {}).get("metallicFactor", 1.0) > 0.6:
            fail(fid, f"material {m['name']} is too metallic for a scene without image light")
    # The weapon's blade runs along its node's +Y, in centimetres.
    w = names.index("Weapon") if "Weapon" in names else None
    if w is not None:
        if not np.allclose(nodes[w].get("scale", [1, 1, 1]), 1.0):
            fail(fid, "the weapon node is not in metres")
        meshes = [c for c in nodes[w].get("children", []) if "mesh" in nodes[c]]
        for c in meshes:
            if not np.allclose(nodes[c].get("scale", [1, 1, 1]), 0.01):
                fail(fid, f"weapon mesh {nodes[c]['name']} is not scaled from centimetres")
            acc = doc["accessors"][doc["meshes"][nodes[c]["mesh"]]["primitives"][0]["attributes"]["POSITION"]]
            ext = np.subtract(acc["max"], acc["min"])
            if not (ext[1] > 2 * ext[0] and ext[1] > 2 * ext[2] and ext[1] > 20):
                fail(fid, f"weapon mesh {nodes[c]['name']} does not run along +Y in centimetres")
    tris = sum(doc["accessors"][p["indices"]]["count"] // 3
               for i, n in enumerate(nodes) if "mesh" in n and not n["name"].endswith("_loose")
               for p in doc["meshes"][n["mesh"]]["primitives"])
    if tris > TRIANGLES:
        fail(fid, f"{tris} triangles, more than {TRIANGLES}")
    clips = {a["name"]: a for a in doc.get("animations", [])}
    for name, need in list(CLIP_TIMES.items()) + [(c, 0.0) for c in look_clips]:
        if name not in clips:
            fail(fid, f"no clip {name}")
            continue
        a = clips[name]
        t = preview.accessor(doc, binary, a["samplers"][0]["input"])
        if t[-1] + 1e-4 < need:
            fail(fid, f"clip {name} lasts {t[-1]:.2f} s, the game reads it up to {need} s")
        for ch in a["channels"]:
            if names[ch["target"]["node"]].startswith(("Wing", "Tail", "Cloth")):
                fail(fid, f"clip {name} drives {names[ch['target']['node']]}, which the game moves")


def skinned(doc, binary, world, node):
    """A skinned mesh's vertices and normals in a pose (world matrices of every node)."""
    n = doc["nodes"][node]
    at = doc["meshes"][n["mesh"]]["primitives"][0]["attributes"]
    pos = preview.accessor(doc, binary, at["POSITION"]).astype(np.float64)
    nrm = preview.accessor(doc, binary, at["NORMAL"]).astype(np.float64)
    J = preview.accessor(doc, binary, at["JOINTS_0"]).astype(int)
    W = preview.accessor(doc, binary, at["WEIGHTS_0"]).astype(np.float64)
    sk = doc["skins"][n["skin"]]
    ibm = preview.accessor(doc, binary, sk["inverseBindMatrices"]).reshape(-1, 4, 4).transpose(0, 2, 1)
    mats = np.stack([world[j] @ ibm[k] for k, j in enumerate(sk["joints"])])
    M = np.einsum("vk,vkij->vij", W, mats[J])
    p = np.einsum("vij,vj->vi", M[:, :3, :3], pos) + M[:, :3, 3]
    nn = np.einsum("vij,vj->vi", M[:, :3, :3], nrm)
    return p, nn / np.maximum(np.linalg.norm(nn, axis=1, keepdims=True), 1e-9), J, W, sk["joints"]


def depth_under(body_p, body_n, cover_p, patch):
    """How far the garment's patch over each skin vertex lies outside it, and how far off."""
    g = cover_p[patch] - body_p[:, None, :]
    return np.einsum("ikj,ij->i", g, body_n) / patch.shape[1], np.linalg.norm(g, axis=2).min(1)


def creases(doc, binary, p, J, W, joints):
    """Vertices at the creases of hip, crotch and knee, where any skinned surface folds into
    itself: shared between joints (main weight below 0.9) or just below the hip joints."""
    names = [n.get("name") for n in doc["nodes"]]
    hip_y = preview.posed(doc, binary, None, 0.0)[0][names.index("LeftUpLeg")][1, 3]
    return (W.max(1) < 0.9) | (p[:, 1] > hip_y - CREASE)


def sweep(doc, binary, pose, shows, crease):
    """The largest share of the watched vertices that shows, over every clip sampled every
    third frame, away from the creases and at them: ((share, where), (share, where))."""
    worst = [(0.0, ""), (0.0, "")]
    for a in doc["animations"]:
        times = preview.accessor(doc, binary, a["samplers"][0]["input"])
        for t in times[::3]:
            out = shows(*pose(a["name"], float(t)))
            for k, mask in enumerate((~crease, crease)):
                share = out[mask].mean() if mask.any() else 0.0
                if share > worst[k][0]:
                    worst[k] = (share, f"{a['name']} at {t:.2f} s")
    return worst


def report(fid, what, worst):
    """Fails on anything showing away from the creases; gives both figures."""
    (main, where), (fold, fold_where) = worst
    if main > 0:
        fail(fid, f"{main:.1%} of the {what} ({where})")
    return f"{main:.1%} at worst, at the creases {fold:.1%}" + (f" ({fold_where})" if fold else "")


def check_cover(fid, doc, binary):
    """No thigh or shin skin shows through the garment that covers it, in any clip: each patch
    of garment that lies over the skin in the bind pose stays over it, sampled every few
    frames. (Legs that cross each other in a clip are the clip's business, not the garment's:
    each skin vertex is held against its own patch.)"""
    names = [n.get("name") for n in doc["nodes"]]
    covers = [names.index(c) for c in LEG_COVER[fid] if c in names]
    if len(covers) != len(LEG_COVER[fid]):
        fail(fid, f"lacks one of its leg garments {LEG_COVER[fid]}")
        return "not measured"
    body = names.index("Body")

    def pose(clip, t):
        world, _ = preview.posed(doc, binary, clip, t)
        bp, bn, J, W, joints = skinned(doc, binary, world, body)
        cp = np.concatenate([skinned(doc, binary, world, c)[0] for c in covers])
        return bp, bn, cp, (J, W, joints)

    bp, bn, cp, (J, W, joints) = pose(None, 0.0)
    top = np.array([names[joints[j]] for j in J[np.arange(len(J)), W.argmax(1)]])
    _, patch = cKDTree(cp).query(bp, k=1)
    patch = patch[:, None]
    depth, off = depth_under(bp, bn, cp, patch)
    # Under a garment to begin with: it lies just outside the skin there.
    idx = np.nonzero(np.isin(top, LEG_JOINTS) & (depth > 0) & (off < 0.02))[0]
    crease = creases(doc, binary, bp, J, W, joints)[idx]
    if (~crease).sum() < 50:
        fail(fid, f"only {(~crease).sum()} leg vertices under {LEG_COVER[fid]} in the bind pose")
        return "not measured"
    patch = patch[idx]

    def shows(bp, bn, cp, _):
        depth, off = depth_under(bp[idx], bn[idx], cp, patch)
        return (depth < -SINK) | (off > STAND_OFF)

    return report(fid, f"covered leg skin shows through {'/'.join(LEG_COVER[fid])}",
                  sweep(doc, binary, pose, shows, crease))


def check_skirt(fid, doc, binary):
    """No covered leg garment comes out through the skirt or robe hung over it, in any clip:
    each garment vertex that the skirt's outer face covers in the bind pose (the patch at the
    same height and bearing from the hips) stays behind that patch, sampled every few frames."""
    names = [n.get("name") for n in doc["nodes"]]
    legs = [names.index(c) for c in LEG_COVER[fid] if c in names]
    if SKIRT[fid] not in names or not legs:
        fail(fid, f"lacks its {SKIRT[fid]} or its leg garments")
        return "not measured"
    skirt = names.index(SKIRT[fid])

    def pose(clip, t):
        world, _ = preview.posed(doc, binary, clip, t)
        sp, sn = skinned(doc, binary, world, skirt)[:2]
        garments = [skinned(doc, binary, world, c) for c in legs]
        return sp, sn, garments

    sp, sn, garments = pose(None, 0.0)
    gp = np.concatenate([g[0] for g in garments])
    # The outer face: normals that look away from the body's axis.
    radial = sp * [1, 0, 1]
    radial /= np.maximum(np.linalg.norm(radial, axis=1, keepdims=True), 1e-9)
    outer = np.nonzero(np.einsum("ij,ij->i", sn, radial) > 0.2)[0]

    def bearing(p):
        a = np.arctan2(p[:, 0], p[:, 2])
        return np.stack([0.4 * np.sin(a), p[:, 1], 0.4 * np.cos(a)], 1)

    dist, patch = cKDTree(bearing(sp[outer])).query(bearing(gp), k=4)
    patch = outer[patch]

    def standing_out(sp, sn, gp):
        return np.einsum("ikj,ikj->ik", gp[:, None, :] - sp[patch], sn[patch]).mean(1)

    # Covered to begin with: a patch right over the vertex, the garment behind it.
    idx = np.nonzero((dist.max(1) < 0.1) & (standing_out(sp, sn, gp) < -0.003))[0]
    crease = np.concatenate([creases(doc, binary, g[0], g[2], g[3], g[4]) for g in garments])[idx]
    if (~crease).sum() < 50:
        fail(fid, f"only {(~crease).sum()} leg garment vertices under its {SKIRT[fid]} in the bind pose")
        return "not measured"
    patch = patch[idx]

    def shows(sp, sn, garments):
        return standing_out(sp, sn, np.concatenate([g[0] for g in garments])[idx]) > THROUGH

    return report(fid, f"covered leg garment comes out through its {SKIRT[fid]}",
                  sweep(doc, binary, pose, shows, crease))


def check_timing(fid, doc, binary):
    """Every clip lasts as long as the looks read it."""
    clips = {a["name"]: a for a in doc.get("animations", [])}
    for name, info in roster.TIMING.get(fid, {}).items():
        if name in clips:
            t = preview.accessor(doc, binary, clips[name]["samplers"][0]["input"])
            if t[-1] + 1e-4 < info.get("end", 0.0):
                fail(fid, f"clip {name} lasts {t[-1]:.2f} s, its look reads it up to {info['end']} s")


def check_feet(fid, path, doc, binary):
    """A planted foot moves back exactly as far as the fighter moves forward."""
    if roster.describe(fid)["style"].get("gait") == "glide":
        return
    names = [n.get("name") for n in doc["nodes"]]
    foot = names.index("LeftFoot")
    for clip, dist, stance in (("advance", -poses.ADVANCE, 0.62), ("retreat", poses.RETREAT, 0.62),
                               ("run", -poses.RUN, 0.42)):
        a = next(x for x in doc["animations"] if x["name"] == clip)
        dur = float(preview.accessor(doc, binary, a["samplers"][0]["input"])[-1])
        p0, p1 = 0.1 * stance, 0.8 * stance
        w0, _ = preview.posed(doc, binary, clip, p0 * dur)
        w1, _ = preview.posed(doc, binary, clip, p1 * dur)
        moved = w1[foot][2, 3] - w0[foot][2, 3]
        want = dist * (p1 - p0)
        if abs(moved - want) > 0.03:
            fail(fid, f"{clip}: planted foot moves {moved:.3f} m, the body {want:.3f} m")
        if abs(w1[foot][1, 3] - w0[foot][1, 3]) > 0.02:
            fail(fid, f"{clip}: planted foot lifts off the floor")


def main():
    models, validator, source = sys.argv[1:4]
    ids = list(roster.ROSTER)
    paths = [os.path.join(models, f"{fid}.glb") for fid in ids]
    # The clips the looks name: their own list where the looks are in this tree, else the
    # timings the generator keys its strikes to.
    look_names = {fid: sorted(t) for fid, t in roster.TIMING.items()}
    clips_file = os.path.join(source, "assets", "looks", "clips.json")
    if os.path.exists(clips_file):
        with open(clips_file) as f:
            for fid, names in json.load(f).items():
                look_names[fid] = sorted(set(look_names.get(fid, [])) | set(names))
    for fid, path in zip(ids, paths):
        if not os.path.exists(path):
            fail(fid, f"cannot read {path}")
            continue
        doc, binary = preview.read_glb(path)
        check_structure(fid, doc, binary, look_names.get(fid, []))
        check_timing(fid, doc, binary)
        check_feet(fid, path, doc, binary)
        if fid in LEG_COVER:
            print(f"{fid}: leg skin through its garments: {check_cover(fid, doc, binary)}")
        if fid in SKIRT:
            print(f"{fid}: leg garments through its {SKIRT[fid]}: {check_skirt(fid, doc, binary)}")
    runner = os.path.join(HERE, "..", "validate_gltf.mjs")
    if not os.path.isdir(os.path.join(validator, "gltf-validator")):
        fail("validator", f"not installed in {validator}: run scripts/setup.sh")
    else:
        out = subprocess.run(["node", runner, validator] + [p for p in paths if os.path.exists(p)],
                             capture_output=True, text=True, check=True).stdout
        for r in json.loads(out):
            fid = os.path.basename(r["file"])
            if r["errors"]:
                fail(fid, f"{r['errors']} validation errors: " + "; ".join(r["messages"][:5]))
            for m in r["messages"]:
                if m.startswith("NODE_SKINNED_MESH_NON_ROOT"):
                    fail(fid, m)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), tmp], check=True,
                       capture_output=True)
        for fid, path in zip(ids, paths):
            again = os.path.join(tmp, f"{fid}.glb")
            if os.path.exists(path) and not filecmp.cmp(path, again, shallow=False):
                fail(fid, "a second run gives different bytes")
    for f in failures:
        print(f)
    print(f"fighter models: {len(failures)} problems in {len(ids)} models")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
