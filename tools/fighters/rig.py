"""Skeleton, skin weights and poses.

Body space: metres, y up, the fighter faces +z, its left hand is on +x. In the bind pose
every joint's frame is the body's own (identity rotation), except the tail root, whose
axes suit the tail motion (its bones run along local +Y, curl about local Z, sway about X).
"""

import numpy as np
from scipy.spatial.transform import Rotation as R

from paint import smooth

LIMBS = {
    "LeftArm": ("LeftArm", "LeftForeArm", "LeftHand"),
    "RightArm": ("RightArm", "RightForeArm", "RightHand"),
    "LeftLeg": ("LeftUpLeg", "LeftLeg", "LeftFoot"),
    "RightLeg": ("RightUpLeg", "RightLeg", "RightFoot"),
}

# Tail axes: local +Y backwards (-z), local +X up, local +Z to the right (-x).
TAIL_REST = R.from_matrix(np.array([[0.0, 0.0, -1.0], [1.0, 0.0, 0.0], [0.0, -1.0, 0.0]]))


class Joint:
    def __init__(self, name, parent, pos, rest=None, tip=None):
        self.name = name
        self.parent = parent
        self.pos = np.asarray(pos, float)  # world position in the bind pose
        self.rest = rest if rest is not None else R.identity()
        self.tip = None if tip is None else np.asarray(tip, float)


class Skeleton:
    """Joints in parent-first order; proportions in head units u = height / 7.5."""

    def __init__(self, p):
        self.p = p
        u = p["height"] / 7.5
        self.u = u
        self.joints = []
        self.index = {}
        sw, hw = p["shoulders"] * u, p["hips"] * u
        hy = 3.95 * u * p.get("legs", 1.0) ** 0.5
        leg = p.get("legs", 1.0)
        self.add("Hips", None, (0, hy, 0))
        self.add("Spine", "Hips", (0, hy + 0.55 * u, -0.03 * u))
        self.add("Spine01", "Spine", (0, 5.3 * u, -0.04 * u))
        self.add("neck", "Spine01", (0, 6.25 * u, -0.07 * u))
        self.add("Head_on", "neck", (0, 6.6 * u, -0.04 * u))
        self.add("Head", "Head_on", (0, 6.6 * u, -0.04 * u), tip=(0, 7.5 * u, 0.0))
        arm_down = np.radians(p.get("arm_angle", 48))
        d = np.array([np.cos(arm_down), -np.sin(arm_down), 0.0])
        for side, sx in (("Left", 1), ("Right", -1)):
            dd = d * np.array([sx, 1, 1])
            sh = np.array([sx * sw, 5.95 * u, -0.08 * u])
            self.add(side + "Shoulder", "Spine01", (sx * 0.25 * u, 5.95 * u, -0.04 * u))
            self.add(side + "Arm", side + "Shoulder", sh)
            el = sh + dd * 1.45 * u * p.get("arms", 1.0)
            self.add(side + "ForeArm", side + "Arm", el)
            wr = el + dd * 1.3 * u * p.get("arms", 1.0)
            self.add(side + "Hand", side + "ForeArm", wr, tip=wr + dd * 0.8 * u * p.get("hands", 1.0))
        for side, sx in (("Left", 1), ("Right", -1)):
            hip = np.array([sx * hw, hy - 0.1 * u, 0.0])
            knee = np.array([sx * (hw + 0.04 * u), hy - 0.1 * u - 1.85 * u * leg, 0.04 * u])
            ankle = np.array([sx * (hw + 0.06 * u), 0.34 * u * p.get("feet", 1.0), -0.04 * u])
            self.add(side + "UpLeg", "Hips", hip)
            self.add(side + "Leg", side + "UpLeg", knee)
            self.add(side + "Foot", side + "Leg", ankle,
                     tip=ankle + np.array([0, -0.26 * u, 0.85 * u * p.get("feet", 1.0)]))
        if p.get("wings"):
            for name, sx in (("WingL", 1), ("WingR", -1)):
                root = np.array([sx * 0.35 * u, 5.7 * u, -0.55 * u])
                self.add(name, "Spine01", root,
                         tip=root + np.array([sx * p["wings"] * u, p.get("wing_lift", 0.6) * u, -0.3 * u]))
        if p.get("tail"):
            n, length = p["tail"]
            prev = "Hips"
            pos = np.array([0, hy - 0.15 * u, -0.45 * u])
            seg = length / n
            for i in range(n):
                # The tail droops, then its tip lifts: the bind curve follows the rest curl.
                self.add(f"Tail{i}", prev, pos, rest=TAIL_REST if i == 0 else None)
                prev = f"Tail{i}"
                ang = -0.55 + 0.16 * i
                pos = pos + seg * np.array([0, np.sin(ang), -np.cos(ang)])
            self.tail_tip = pos
        self.cloth = []
        cloth = p.get("cloth", [])
        for anchor, strands in (cloth(self) if callable(cloth) else cloth):
            for pts in strands:
                s = len(self.cloth)
                names = []
                for j, pt in enumerate(pts):
                    self.add(f"Cloth{s}_{j}", anchor, pt)
                    names.append(f"Cloth{s}_{j}")
                self.cloth.append((anchor, names))

    def add(self, name, parent, pos, rest=None, tip=None):
        self.index[name] = len(self.joints)
        self.joints.append(Joint(name, parent, pos, rest, tip))

    def __getitem__(self, name):
        return self.joints[self.index[name]]

    def pos(self, name):
        return self[name].pos

    # -- bind pose ---------------------------------------------------------------

    def world_rest(self, name):
        """World rotation of a joint in the bind pose."""
        j = self[name]
        rot = j.rest
        while j.parent is not None:
            j = self[j.parent]
            rot = j.rest * rot
        return rot

    def local_translation(self, name):
        j = self[name]
        if j.parent is None:
            return j.pos.copy()
        parent = self[j.parent]
        return self.world_rest(parent.name).inv().apply(j.pos - parent.pos)

    def inverse_bind(self, name):
        m = np.eye(4)
        m[:3, :3] = self.world_rest(name).as_matrix()
        m[:3, 3] = self[name].pos
        return np.linalg.inv(m)

    def children(self, name):
        return [j.name for j in self.joints if j.parent == name]

    def segment(self, name):
        """The bone of a joint for skinning: from it to its main child or its tip."""
        j = self[name]
        if j.tip is not None:
            return j.pos, j.tip
        kids = [c for c in self.children(name) if not c.startswith(("Cloth", "Wing", "Tail",
                                                                    "Head_on"))]
        prefer = {"Hips": "Spine", "Spine": "Spine01", "Spine01": "neck", "neck": "Head_on",
                  "Head_on": "Head"}
        if name in prefer:
            return j.pos, self.pos(prefer[name])
        if name.startswith("Cloth"):
            s, k = name[5:].split("_")
            nxt = f"Cloth{s}_{int(k) + 1}"
            if nxt in self.index:
                return j.pos, self.pos(nxt)
            prev = self.pos(f"Cloth{s}_{int(k) - 1}")
            return j.pos, j.pos + (j.pos - prev) * 0.8
        if name.startswith("Tail"):
            nxt = f"Tail{int(name[4:]) + 1}"
            return j.pos, self.pos(nxt) if nxt in self.index else self.tail_tip
        if kids:
            return j.pos, self.pos(kids[0])
        return j.pos, j.pos + np.array([0, 0.01, 0])

    # -- skinning ----------------------------------------------------------------

    def weights(self, verts, allowed, bias=None):
        """Top four joints per vertex by the inverse fourth power of the distance to each
        allowed bone; bias scales a joint's distance (below 1 pulls vertices to it), by a
        number or by a function of the vertices."""
        names = list(dict.fromkeys(allowed))
        # Fewer than four joints: pad with distinct far joints that get no weight.
        pad = [j.name for j in self.joints if j.name not in names]
        far = set(pad[:max(0, 4 - len(names))])
        names += sorted(far, key=pad.index)
        d = np.zeros((len(verts), len(names)))
        for i, n in enumerate(names):
            a, b = self.segment(n)
            ab = b - a
            t = np.clip(((verts - a) @ ab) / max(ab @ ab, 1e-12), 0, 1)
            dist = np.linalg.norm(verts - (a + t[:, None] * ab), axis=1)
            if bias and n in bias:
                dist = dist * (bias[n](verts) if callable(bias[n]) else bias[n])
            d[:, i] = np.maximum(dist, 1e-4)
        w = d ** -4.0
        for i, n in enumerate(names):
            if n in far:
                w[:, i] = 0.0
        top = np.argsort(-w, axis=1, kind="stable")[:, :4]
        tw = np.take_along_axis(w, top, axis=1)
        tw = tw / tw.sum(axis=1, keepdims=True)
        joints = np.array([self.index[names[k]] for k in range(len(names))])[top]
        tw = tw.astype(np.float32)
        # Sum to one after rounding to float32: the validator checks it.
        tw[:, 0] += np.float32(1.0) - tw.sum(axis=1, dtype=np.float32)
        tw[tw < 0] = 0
        return joints.astype(np.uint16), tw


    def panels(self, verts, base, bias=None, body=None, seam=0.04, drop=0.1, most=0.85):
        """Skin weights for a skirt or robe hung over the legs: each vertex blends the weights
        of the base joints (hips, spine, cloth) with those of the leg on its side, the leg's
        share growing from nothing at the hip joints to `most` at `drop` metres below them, so
        that a kick carries the cloth in front of the thigh instead of through it. Within `seam`
        metres of the middle, front and back, the two legs share the cloth. Where the cloth
        hugs the body (body: the joints, weights and distance of the nearest body vertex) it
        takes the body's weights instead of the base joints', so that a waist band moves with
        the waist under it."""
        bj, bw = self.weights(verts, base, bias)
        hip_y = self.pos("LeftUpLeg")[1]
        share = most * smooth(hip_y + 0.03, hip_y - drop, verts[:, 1])
        left = smooth(-seam, seam, verts[:, 0])
        dense = np.zeros((len(verts), len(self.joints)))
        rows = np.arange(len(verts))[:, None]
        hug = np.zeros(len(verts))
        if body is not None:
            nj, nw, dist = body
            hug = smooth(0.05, 0.015, dist)
            np.add.at(dense, (rows, nj.astype(int)), nw * ((1 - share) * hug)[:, None])
        np.add.at(dense, (rows, bj.astype(int)), bw * ((1 - share) * (1 - hug))[:, None])
        for side, s in (("Left", left), ("Right", 1 - left)):
            lj, lw = self.weights(verts, [side + "UpLeg", side + "Leg"])
            np.add.at(dense, (rows, lj.astype(int)), lw * (share * s)[:, None])
        top = np.argsort(-dense, axis=1, kind="stable")[:, :4]
        tw = np.take_along_axis(dense, top, axis=1)
        tw = (tw / tw.sum(axis=1, keepdims=True)).astype(np.float32)
        tw[:, 0] += np.float32(1.0) - tw.sum(axis=1, dtype=np.float32)
        tw[tw < 0] = 0
        return top.astype(np.uint16), tw


# --- posing ---------------------------------------------------------------------------


def euler(x=0.0, y=0.0, z=0.0):
    """Degrees: x bends forward, y turns to the left, z leans to the right."""
    return R.from_euler("XYZ", [x, y, z], degrees=True)


def _frame(d, b):
    d = d / np.linalg.norm(d)
    b = b - d * (b @ d)
    nb = np.linalg.norm(b)
    if nb < 1e-9:
        b = np.array([0, 0, 1.0]) - d * d[2]
        nb = np.linalg.norm(b)
    b = b / nb
    return np.stack([d, b, np.cross(d, b)], axis=1)


def _solve(skel, chain, root_pos, target, pole, rest_bend):
    up, mid, end = chain
    a = np.linalg.norm(skel.pos(mid) - skel.pos(up))
    b = np.linalg.norm(skel.pos(end) - skel.pos(mid))
    d0 = skel.pos(mid) - skel.pos(up)
    D = np.asarray(target, float) - root_pos
    r = np.clip(np.linalg.norm(D), abs(a - b) + 1e-3, (a + b) * 0.999)
    n = D / max(np.linalg.norm(D), 1e-9)
    p = np.asarray(pole, float)
    pp = p - n * (p @ n)
    if np.linalg.norm(pp) < 1e-6:
        pp = rest_bend - n * (rest_bend @ n)
    pp = pp / np.linalg.norm(pp)
    along = (r * r + a * a - b * b) / (2 * r)
    across = np.sqrt(max(a * a - along * along, 0))
    elbow = root_pos + n * along + pp * across
    tip = root_pos + n * r
    f0 = _frame(d0, rest_bend)
    upper = R.from_matrix(_frame(elbow - root_pos, pp) @ f0.T)
    f1 = _frame(skel.pos(end) - skel.pos(mid), rest_bend)
    lower = R.from_matrix(_frame(tip - elbow, pp) @ f1.T)
    return upper, lower


def pose(skel, plan):
    """Local rotations (and the hips translation) of one pose.

    plan keys: hips (offset m), root (euler of the hips), spine, chest, neck, head,
    LeftShoulder/RightShoulder (eulers); lhand/rhand: (target in body space, pole) for
    arm IK, or larm/rarm: (upper euler, elbow bend degrees) for plain rotations; lwrist,
    rwrist; lfoot/rfoot: (target, pole) or None for the bind leg; lfoot_rot/rfoot_rot.
    """
    u = skel.u
    local = {j.name: j.rest for j in skel.joints}
    world = {}
    pos = {}
    hips_t = skel.pos("Hips") + np.asarray(plan.get("hips", (0, 0, 0)), float) * u
    local["Hips"] = plan.get("root", R.identity())
    for name, key in (("Spine", "spine"), ("Spine01", "chest"), ("neck", "neck"),
                      ("Head", "head"), ("LeftShoulder", "lsh"), ("RightShoulder", "rsh")):
        if key in plan:
            local[name] = plan[key]

    def fk(name):
        j = skel[name]
        if j.parent is None:
            world[name] = local[name]
            pos[name] = hips_t
            return
        if j.parent not in world:
            fk(j.parent)
        pw = world[j.parent]
        pos[name] = pos[j.parent] + pw.apply(skel.local_translation(name))
        world[name] = pw * local[name]

    for j in skel.joints:
        if j.name.startswith(("Left", "Right")) and j.name not in ("LeftShoulder", "RightShoulder"):
            continue
        fk(j.name)
    for side, k in (("Left", "l"), ("Right", "r")):
        sx = 1 if side == "Left" else -1
        # Arms.
        chain = LIMBS[side + "Arm"]
        parent_rot = world[side + "Shoulder"]
        root = pos[side + "Shoulder"] + parent_rot.apply(skel.local_translation(chain[0]))
        if k + "hand" in plan:
            target, pole = plan[k + "hand"]
            target = np.asarray(target, float) * u
            up, lo = _solve(skel, chain, root, target, np.asarray(pole, float),
                            np.array([0.0, 0.0, -1.0]))
        else:
            e_up, bend = plan.get(k + "arm", ((0, 0, 0), 0))
            up = parent_rot * euler(*e_up)
            # Elbow bend about the arm's own hinge, so the forearm folds forward.
            d0 = skel.pos(chain[1]) - skel.pos(chain[0])
            hinge = np.cross(d0, [0, 0, -1.0])
            hinge /= np.linalg.norm(hinge)
            lo = up * R.from_rotvec(hinge * np.radians(-bend))
        local[chain[0]] = parent_rot.inv() * up
        local[chain[1]] = up.inv() * lo
        wrist = plan.get(k + "wrist", euler())
        local[chain[2]] = wrist
        # Legs: feet planted where asked, knees forward.
        chain = LIMBS[side + "Leg"]
        hips_rot = world["Hips"]
        root = hips_t + hips_rot.apply(skel.local_translation(chain[0]))
        if k + "leg" in plan:
            # Plain rotations for poses off the floor (lying, flying).
            e_up, bend = plan[k + "leg"]
            up = hips_rot * euler(*e_up)
            lo = up * euler(bend, 0, 0)
            local[chain[0]] = hips_rot.inv() * up
            local[chain[1]] = euler(bend, 0, 0)
            local[chain[2]] = plan.get(k + "foot_rot", euler())
            continue
        ft = plan.get(k + "foot")
        if ft is None:
            ft = ((skel.pos(chain[2]) + np.array([0, 0, 0])) / u, (0, 0, 1))
        target, pole = ft
        target = np.asarray(target, float) * u
        up, lo = _solve(skel, chain, root, target, np.asarray(pole, float) + [0.15 * sx, 0, 0],
                        np.array([0.0, 0.0, 1.0]))
        local[chain[0]] = hips_rot.inv() * up
        local[chain[1]] = up.inv() * lo
        foot_world = plan.get(k + "foot_rot", euler())
        local[chain[2]] = lo.inv() * foot_world
    return local, hips_t


def feet(skel):
    """Bind positions of the ankles in head units (for planting feet in poses)."""
    return skel.pos("LeftFoot") / skel.u, skel.pos("RightFoot") / skel.u
