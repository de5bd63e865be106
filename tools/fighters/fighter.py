"""Turns one fighter's description (roster.py) into a rigged, skinned, textured glb."""

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.spatial import cKDTree
from scipy.spatial.transform import Rotation as R
from scipy.spatial.transform import RotationSpline

import glb
import paint
import rig
import sdf

FPS = 30
# Joints the clips drive; wings, tail and cloth are moved by the game itself.
ANIMATED = ["Hips", "Spine", "Spine01", "neck", "Head",
            "LeftShoulder", "LeftArm", "LeftForeArm", "LeftHand",
            "RightShoulder", "RightArm", "RightForeArm", "RightHand",
            "LeftUpLeg", "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg", "RightFoot"]


class Part:
    """One mesh: a field meshed in body space (or weapon space), skinned or rigid."""

    def __init__(self, name, field, bounds, step, tris, material, skin=None, parent=None,
                 charts=None, bias=None, head_copy=False, assign=None, occluder=None, follow=None,
                 panels=None):
        self.name, self.field, self.bounds, self.step = name, field, bounds, step
        # follow: the name of a skinned part whose weights this one takes from its nearest
        # vertex, so that a tight garment moves exactly as the skin under it.
        self.occluder, self.follow = occluder, follow
        self.tris, self.material, self.skin, self.parent = tris, material, skin, parent
        self.charts, self.bias, self.head_copy, self.assign = charts, bias, head_copy, assign
        # panels: a skirt or robe over the legs, skinned by rig.Skeleton.panels with these
        # settings, so that each side of it follows its thigh.
        self.panels = panels


class Material:
    def __init__(self, name, painter, size=512, metallic=0.0, roughness=0.75, glow=False,
                 occlusion=True, double=False):
        self.name, self.painter, self.size = name, painter, size
        self.metallic, self.roughness, self.glow = metallic, roughness, glow
        self.occlusion, self.double = occlusion, double


def _ao(field, pos, nrm):
    """Occlusion from the field: how far the space beside the surface is free."""
    occ = np.zeros(len(pos))
    for i, dist in enumerate((0.012, 0.03, 0.06)):
        d = field(pos + nrm * dist)
        occ += (dist - np.clip(d, -dist, dist)) / dist * (0.5 ** i)
    return np.clip(1.0 - 0.45 * occ, 0.0, 1.0)


def build_meshes(parts, whole):
    out = []
    for part in parts:
        lo, hi = part.bounds
        v, n, f = sdf.build(part.field, lo, hi, part.step, part.tris)
        ao = _ao(part.occluder or (whole if part.parent != "Weapon" else part.field), v, n)
        out.append((part, v, n, f, ao))
    return out


def texture(material, items):
    """Unwraps the meshes of one material into a shared atlas and paints it."""
    unwrapped, sizes, owner = [], [], []
    for k, (part, v, n, f, ao) in enumerate(items):
        charts = part.charts or [paint.Chart(v.min(0) * [0, 1, 0] + [0, 0, 0],
                                             v.max(0) * [0, 1, 0] + [0, 0, 0])]
        if part.charts is None:
            c = v.mean(0)
            charts = [paint.Chart([c[0], v[:, 1].min(), c[2]], [c[0], v[:, 1].max(), c[2]])]
        src, chart_of, local, tris, csz = paint.unwrap(v, f, charts, part.assign)
        unwrapped.append((src, chart_of, local, tris, len(sizes)))
        sizes += csz
        owner += [k] * len(csz)
    layout = paint.pack(sizes)
    size = material.size
    meshes = []
    all_uv, all_tris, attrs = [], [], {"p": [], "n": [], "ao": [], "part": []}
    base = 0
    for k, ((part, v, n, f, ao), (src, chart_of, local, tris, first)) in enumerate(
            zip(items, unwrapped)):
        uv = np.zeros((len(src), 2))
        for ci in np.unique(chart_of):
            x, y, w, h = layout[first + ci]
            sel = chart_of == ci
            uv[sel, 0] = x + local[sel, 0] * w
            uv[sel, 1] = y + local[sel, 1] * h
        meshes.append((part, v[src], n[src], uv, tris))
        all_uv.append(uv)
        all_tris.append(tris + base)
        attrs["p"].append(v[src])
        nn = n[src]
        if any(isinstance(c, paint.Plane) for c in (part.charts or [])):
            # Both faces share their texels: paint them as the face turned to the front.
            nn = nn * np.where(nn[:, 2:3] < 0, -1.0, 1.0)
        attrs["n"].append(nn)
        a = ao[src]
        if any(isinstance(c, paint.Plane) for c in (part.charts or [])) and part.material != "Eyes":
            a = np.maximum(a, 0.9)  # and one face's shadow must not darken the other's
        attrs["ao"].append(a[:, None])
        attrs["part"].append(np.full((len(src), 1), float(k)))
        base += len(src)
    uv = np.concatenate(all_uv)
    tris = np.concatenate(all_tris)
    attrs = {k: np.concatenate(a) for k, a in attrs.items()}
    idx, vals = paint.bake(uv, tris, attrs, size)
    nn = vals["n"] / np.maximum(np.linalg.norm(vals["n"], axis=1, keepdims=True), 1e-9)
    part_ids = np.rint(vals["part"][:, 0]).astype(int)
    names = np.array([it[0].name for it in items])
    result = material.painter(vals["p"], nn, vals["ao"][:, 0], names[part_ids])
    rgb, occ = result[0], result[1]
    emis = result[2] if len(result) > 2 else None
    covered = np.zeros(size * size, bool)
    covered[idx] = True

    def image(values, channels):
        img = np.zeros((size * size, channels))
        img[idx] = values.reshape(len(idx), channels)
        return paint.fill(img, covered, size)

    def half(img):
        # Occlusion and glow vary slowly: half the size loads faster and looks the same.
        if size <= 256:
            return img
        return img.reshape(size // 2, 2, size // 2, 2, -1).mean(axis=(1, 3))

    base_img = image(rgb, 3)
    occ_img = half(image(np.repeat(occ[:, None], 3, axis=1), 3)) if material.occlusion else None
    emis_img = half(image(emis, 3)) if (material.glow and emis is not None) else None
    return meshes, base_img, occ_img, emis_img


def _key_poses(skel, keys):
    times = np.array([k[0] for k in keys], float)
    rots = {j: [] for j in ANIMATED}
    hips = []
    for _, plan in keys:
        local, hips_t = rig.pose(skel, plan)
        for j in ANIMATED:
            rots[j].append(local[j])
        hips.append(hips_t)
    return times, rots, np.array(hips)


def sample_clip(skel, clip):
    """Dense samples of a clip from its key poses, through smooth splines."""
    keys, loop = clip["keys"], clip.get("loop", False)
    duration = clip.get("duration", keys[-1][0])
    if loop:
        # Pad with the keys of the neighbouring cycles so the spline joins itself.
        keys = ([(t - duration, s) for t, s in keys[-3:-1]] + keys
                + [(t + duration, s) for t, s in keys[1:3]])
    if len(keys) == 1:
        keys = [keys[0], (keys[0][0] + max(duration, 0.1), keys[0][1])]
    times, rots, hips = _key_poses(skel, keys)
    n = max(int(round(duration * FPS)), 1)
    out_t = np.linspace(0.0, duration, n + 1)
    tracks = {}
    for j in ANIMATED:
        q = R.concatenate(rots[j])
        if len(times) >= 3:
            spline = RotationSpline(times, q)
            s = spline(np.clip(out_t, times[0], times[-1])).as_quat()
        else:
            s = R.concatenate([q[0], q[-1]])
            from scipy.spatial.transform import Slerp
            s = Slerp(times, s)(np.clip(out_t, times[0], times[-1])).as_quat()
        for i in range(1, len(s)):
            if s[i] @ s[i - 1] < 0:
                s[i] = -s[i]
        if loop:
            s[-1] = s[0] if s[0] @ s[-1] >= 0 else -s[0]
        tracks[j] = s
    if len(times) >= 3:
        hs = CubicSpline(times, hips, axis=0)(np.clip(out_t, times[0], times[-1]))
    else:
        hs = np.array([np.interp(out_t, times, hips[:, c]) for c in range(3)]).T
    if loop:
        hs[-1] = hs[0]
    return out_t, tracks, hs


def nearest_weights(skel, built, name, v):
    """The skin weights of a built part and, for each of the vertices v, the distance to its
    nearest vertex and that vertex's index."""
    src = next(it for it in built if it[0].name == name)
    sj, sw = skel.weights(src[1], src[0].skin, src[0].bias)
    dist, near = cKDTree(src[1]).query(v)
    return sj, sw, dist, near


def assemble(desc, path):
    skel = rig.Skeleton(desc["proportions"])
    parts = desc["parts"](skel)
    mats = desc["materials"]
    materials = {m.name: m for m in (mats(skel) if callable(mats) else mats)}
    whole = desc["whole"](skel)
    built = build_meshes(parts, whole)
    g = glb.Gltf()
    # Skeleton nodes, parent first.
    node_of = {}
    for j in skel.joints:
        node_of[j.name] = g.node(j.name, translation=skel.local_translation(j.name),
                                 rotation=j.rest.as_quat())
        if j.parent is not None:
            g.add_child(node_of[j.parent], node_of[j.name])
    armature = g.node("Armature", children=[node_of["Hips"]])
    g.root(armature)
    head_loose = g.node("Head_loose")
    g.add_child(node_of["Head"], head_loose)
    stump_at = skel.pos("Head_on") - skel.pos("neck")
    stump = g.node("Stump", translation=stump_at)
    g.add_child(node_of["neck"], stump)
    node_of["Stump"] = stump
    w = desc["weapon"]
    wrot = w.get("rotation", R.identity())
    clips = desc["clips"](skel)
    if "aim" in w:
        # The weapon sits in the hand so that it points the given way in the idle pose.
        local, _ = rig.pose(skel, clips["idle"]["keys"][0][1])
        hand = R.identity()
        j = "RightHand"
        chain = []
        while j is not None:
            chain.append(j)
            j = skel[j].parent
        for j in reversed(chain):
            hand = hand * local[j]
        wrot = hand.inv() * w["aim"]
    wpos = skel.pos("RightHand") + np.asarray(w["grip"], float)
    # The weapon node is in metres (the looks give its length so); its meshes are in
    # centimetres under a 0.01 scale, as the thrown copy of the weapon expects them.
    weapon = g.node("Weapon", translation=wpos - skel.pos("RightHand"), rotation=wrot.as_quat())
    g.add_child(node_of["RightHand"], weapon)
    node_of["Weapon"] = weapon
    joint_list = [node_of[j.name] for j in skel.joints]
    skin = g.skin(joint_list, [skel.inverse_bind(j.name) for j in skel.joints], armature)
    # Meshes, grouped by material so each material shares one atlas.
    by_mat = {}
    for item in built:
        by_mat.setdefault(item[0].material, []).append(item)
    for mname in sorted(by_mat, key=lambda m: list(materials).index(m)):
        mat = materials[mname]
        meshes, base_img, occ_img, emis_img = texture(mat, by_mat[mname])
        mi = g.material(mname, paint.png(base_img),
                        paint.png(occ_img) if occ_img is not None else None,
                        paint.png(emis_img) if emis_img is not None else None,
                        metallic=mat.metallic, roughness=mat.roughness, double=mat.double)
        for part, v, n, uv, tris in meshes:
            if part.follow is not None:
                sj, sw, _, near = nearest_weights(skel, built, part.follow, v)
                m = g.mesh(part.name, v, n, uv, tris, mi, sj[near], sw[near])
                g.root(g.node(part.name, mesh=m, skin=skin))
                continue
            if part.skin is not None:
                if part.panels is not None:
                    sj, sw, dist, near = nearest_weights(skel, built, "Body", v)
                    joints, weights = skel.panels(v, part.skin, part.bias, (sj[near], sw[near], dist),
                                                  **part.panels)
                else:
                    joints, weights = skel.weights(v, part.skin, part.bias)
                m = g.mesh(part.name, v, n, uv, tris, mi, joints, weights)
                g.root(g.node(part.name, mesh=m, skin=skin))
                continue
            if part.parent == "Weapon":
                m = g.mesh(part.name, v * 100.0, n, uv, tris, mi)
                g.add_child(weapon, g.node(part.name, mesh=m, scale=[0.01, 0.01, 0.01]))
                continue
            if part.parent == "Stump":
                origin = skel.pos("Head_on")
                rot = R.identity()
            else:
                origin = skel.pos(part.parent)
                rot = skel.world_rest(part.parent)
            lv = rot.inv().apply(v - origin)
            ln = rot.inv().apply(n)
            m = g.mesh(part.name, lv, ln, uv, tris, mi)
            g.add_child(node_of[part.parent], g.node(part.name, mesh=m))
            if part.head_copy:
                g.add_child(head_loose, g.node(part.name + "_loose", mesh=m))
    # Clips.
    for name, clip in clips.items():
        t, tracks, hips = sample_clip(skel, clip)
        chans = [(node_of["Hips"], "translation", hips)]
        for j in ANIMATED:
            chans.append((node_of[j], "rotation", tracks[j]))
        g.animation(name, t, chans)
    g.write(path)
    return sum(len(it[3]) for it in built)
