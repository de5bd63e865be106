"""Line-up picture of fighter models, rim-lit, front and side: not part of the build.

python3 preview.py OUT.png MODEL.glb... [--clip NAME --time T] [--close] [--four]
"""

import argparse
import io
import json
import os
import struct
import sys

import numpy as np
from PIL import Image
from scipy.spatial.transform import Rotation as R

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paint  # noqa: E402


def read_glb(path):
    b = open(path, "rb").read()
    jl = struct.unpack("<I", b[12:16])[0]
    doc = json.loads(b[20:20 + jl])
    binary = b[20 + jl + 8:]
    return doc, binary


def accessor(doc, binary, i):
    a = doc["accessors"][i]
    v = doc["bufferViews"][a["bufferView"]]
    dt = {5126: "<f4", 5121: "u1", 5123: "<u2", 5125: "<u4"}[a["componentType"]]
    n = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[a["type"]]
    arr = np.frombuffer(binary, dt, a["count"] * n, v.get("byteOffset", 0))
    return arr.reshape(a["count"], n) if n > 1 else arr


def decode_png(data):
    with Image.open(io.BytesIO(data)) as img:
        return np.asarray(img.convert("RGBA")).astype(np.float64) / 255.0


def texture(doc, binary, tex):
    img = doc["images"][doc["textures"][tex]["source"]]
    v = doc["bufferViews"][img["bufferView"]]
    return decode_png(binary[v["byteOffset"]:v["byteOffset"] + v["byteLength"]])


def trs(node):
    m = np.eye(4)
    if "rotation" in node:
        m[:3, :3] = R.from_quat(node["rotation"]).as_matrix()
    if "scale" in node:
        m[:3, :3] = m[:3, :3] * np.asarray(node["scale"])
    if "translation" in node:
        m[:3, 3] = node["translation"]
    return m


def posed(doc, binary, clip, t):
    """World matrices of all nodes at time t of a clip."""
    nodes = [dict(n) for n in doc["nodes"]]
    if clip is not None:
        anim = next(a for a in doc["animations"] if a["name"] == clip)
        for ch in anim["channels"]:
            s = anim["samplers"][ch["sampler"]]
            times = accessor(doc, binary, s["input"])
            vals = accessor(doc, binary, s["output"])
            tt = np.clip(t, times[0], times[-1])
            k = int(np.clip(np.searchsorted(times, tt) - 1, 0, len(times) - 2))
            f = (tt - times[k]) / max(times[k + 1] - times[k], 1e-9)
            v = vals[k] * (1 - f) + vals[k + 1] * f
            if ch["target"]["path"] == "rotation":
                v = v / np.linalg.norm(v)
            nodes[ch["target"]["node"]][ch["target"]["path"]] = list(v)
    for n in nodes:
        # The game folds the wings at rest.
        if n.get("name") in ("WingL", "WingR"):
            a = 1.15 if n["name"] == "WingL" else -1.15
            n["rotation"] = list((R.from_quat(n.get("rotation", [0, 0, 0, 1])) * R.from_euler("y", a)).as_quat())
    world = [None] * len(nodes)
    parent = {}
    for i, n in enumerate(nodes):
        for c in n.get("children", []):
            parent[c] = i

    def w(i):
        if world[i] is None:
            world[i] = (w(parent[i]) if i in parent else np.eye(4)) @ trs(nodes[i])
        return world[i]

    for i in range(len(nodes)):
        w(i)
    return world, parent


def gather(path, clip, t, hidden=("Head_loose", "Stump")):
    doc, binary = read_glb(path)
    world, parent = posed(doc, binary, clip, t)
    hide = set()
    for i, n in enumerate(doc["nodes"]):
        j = i
        while True:
            if doc["nodes"][j]["name"] in hidden:
                hide.add(i)
                break
            if j not in parent:
                break
            j = parent[j]
    out = []
    for i, n in enumerate(doc["nodes"]):
        if "mesh" not in n or i in hide:
            continue
        prim = doc["meshes"][n["mesh"]]["primitives"][0]
        at = prim["attributes"]
        pos = accessor(doc, binary, at["POSITION"]).astype(np.float64)
        nrm = accessor(doc, binary, at["NORMAL"]).astype(np.float64)
        uv = accessor(doc, binary, at["TEXCOORD_0"]).astype(np.float64)
        idx = accessor(doc, binary, prim["indices"]).reshape(-1, 3)
        if "skin" in n:
            sk = doc["skins"][n["skin"]]
            ibm = accessor(doc, binary, sk["inverseBindMatrices"]).reshape(-1, 4, 4).transpose(0, 2, 1)
            mats = np.stack([world[j] @ ibm[k] for k, j in enumerate(sk["joints"])])
            J = accessor(doc, binary, at["JOINTS_0"]).astype(int)
            W = accessor(doc, binary, at["WEIGHTS_0"]).astype(np.float64)
            M = np.einsum("vk,vkij->vij", W, mats[J])
        else:
            M = np.broadcast_to(world[i], (len(pos), 4, 4))
        p = np.einsum("vij,vj->vi", M[:, :3, :3], pos) + M[:, :3, 3]
        nn = np.einsum("vij,vj->vi", M[:, :3, :3], nrm)
        nn /= np.maximum(np.linalg.norm(nn, axis=1, keepdims=True), 1e-9)
        mat = doc["materials"][prim["material"]]
        base = texture(doc, binary, mat["pbrMetallicRoughness"]["baseColorTexture"]["index"])
        emis = texture(doc, binary, mat["emissiveTexture"]["index"]) if "emissiveTexture" in mat else None
        out.append((p, nn, uv, idx, base, emis, mat.get("pbrMetallicRoughness", {}).get("metallicFactor", 0)))
    return out


def render(meshes, width, height, yaw, rim, centre_x, scale, y0, coverage=False):
    """The picture; with `coverage`, also the mask of the pixels the model covers."""
    img = np.zeros((height, width, 3))
    img[:] = np.linspace(0.09, 0.03, height)[:, None, None] * np.array([1.0, 0.95, 1.1])
    zbuf = np.full((height, width), -1e9)
    rot = R.from_euler("y", yaw).as_matrix()
    key = np.array([0.5, 0.7, 0.6])
    key /= np.linalg.norm(key)
    rim_dir = np.array([0.0, 0.45, -1.0])
    rim_dir /= np.linalg.norm(rim_dir)
    for p, n, uv, idx, base, emis, metal in meshes:
        q = p @ rot.T
        nn = n @ rot.T
        sx = centre_x + q[:, 0] * scale
        sy = y0 - q[:, 1] * scale
        tri = idx
        for t in range(len(tri)):
            a, b, c = tri[t]
            xs = np.array([sx[a], sx[b], sx[c]])
            ys = np.array([sy[a], sy[b], sy[c]])
            x0, x1 = int(max(np.floor(xs.min()), 0)), int(min(np.ceil(xs.max()), width - 1))
            y0_, y1 = int(max(np.floor(ys.min()), 0)), int(min(np.ceil(ys.max()), height - 1))
            if x1 < x0 or y1 < y0_:
                continue
            gx, gy = np.meshgrid(np.arange(x0, x1 + 1) + 0.5, np.arange(y0_, y1 + 1) + 0.5)
            den = (ys[1] - ys[2]) * (xs[0] - xs[2]) + (xs[2] - xs[1]) * (ys[0] - ys[2])
            if abs(den) < 1e-12:
                continue
            l0 = ((ys[1] - ys[2]) * (gx - xs[2]) + (xs[2] - xs[1]) * (gy - ys[2])) / den
            l1 = ((ys[2] - ys[0]) * (gx - xs[2]) + (xs[0] - xs[2]) * (gy - ys[2])) / den
            l2 = 1 - l0 - l1
            m = (l0 >= 0) & (l1 >= 0) & (l2 >= 0)
            if not m.any():
                continue
            z = l0 * q[a, 2] + l1 * q[b, 2] + l2 * q[c, 2]
            yy = (gy[m] - 0.5).astype(int)
            xx = (gx[m] - 0.5).astype(int)
            zz = z[m]
            ok = zz > zbuf[yy, xx]
            if not ok.any():
                continue
            yy, xx, zz = yy[ok], xx[ok], zz[ok]
            w = np.stack([l0[m][ok], l1[m][ok], l2[m][ok]], 1)
            u = w @ uv[[a, b, c]]
            nrm = w @ nn[[a, b, c]]
            nrm /= np.maximum(np.linalg.norm(nrm, axis=1, keepdims=True), 1e-9)
            if nrm[:, 2].mean() < 0:
                pass
            th, tw = base.shape[:2]
            ti = np.clip((u[:, 1] % 1.0 * th).astype(int), 0, th - 1)
            tj = np.clip((u[:, 0] % 1.0 * tw).astype(int), 0, tw - 1)
            col = base[ti, tj, :3]
            facing = np.abs(nrm[:, 2])
            lam = np.clip(nrm @ key, 0, 1)
            r = np.clip(nrm @ rim_dir, 0, 1) ** 1.5 + (1 - facing) ** 3 * 0.6
            shade = col * (0.22 + 0.85 * lam)[:, None] + np.asarray(rim) * r[:, None] * (0.5 + 0.5 * col)
            if metal > 0.3:
                gloss = np.clip(nrm @ (key + np.array([0, 0, 1.0])) / 1.5, 0, 1) ** 20
                shade = shade + gloss[:, None] * 0.6
            if emis is not None:
                eh, ew = emis.shape[:2]
                ei = np.clip((u[:, 1] % 1.0 * eh).astype(int), 0, eh - 1)
                ej = np.clip((u[:, 0] % 1.0 * ew).astype(int), 0, ew - 1)
                shade = shade + emis[ei, ej, :3]
            img[yy, xx] = np.clip(shade, 0, 1)
            zbuf[yy, xx] = zz
    return (img, zbuf > -1e9) if coverage else img


RIMS = {"lucifer": (1.0, 0.85, 0.45), "hel": (0.5, 0.8, 1.0), "lord": (1.0, 0.2, 0.2),
        "queen": (1.0, 0.45, 0.4), "marquis": (0.7, 0.5, 1.0), "harpy": (0.4, 1.0, 0.9),
        "reaper": (0.7, 0.85, 0.6), "devil": (1.0, 0.45, 0.1)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("models", nargs="+")
    ap.add_argument("--clip", default="idle")
    ap.add_argument("--time", type=float, default=0.0)
    ap.add_argument("--close", action="store_true", help="heads and shoulders")
    ap.add_argument("--height", type=int, default=560)
    ap.add_argument("--behead", action="store_true", help="show the stump, not the head")
    ap.add_argument("--four", action="store_true", help="front, left, back and right, not front and side")
    a = ap.parse_args()
    cols = []
    for path in a.models:
        fid = os.path.basename(path).split(".")[0]
        hidden = ("Head_loose", "Head_on") if a.behead else ("Head_loose", "Stump")
        meshes = gather(path, None if a.clip == "bind" else a.clip, a.time, hidden)
        rim = RIMS.get(fid, (1, 1, 1))
        h = a.height
        if a.close:
            doc, binary = read_glb(path)
            world, _ = posed(doc, binary, None if a.clip == "bind" else a.clip, a.time)
            head = [n["name"] for n in doc["nodes"]].index("Head")
            top = world[head][1, 3] + 0.42
            scale = h / 0.75
            y0 = h * 0.08 + top * scale
        else:
            scale = h / 2.7
            y0 = h * 0.96
        w = int(h * 0.55) if not a.close else int(h * 0.8)
        turns = (0.0, np.pi / 2, np.pi, -np.pi / 2) if a.four else (0.0, np.pi / 2)
        cols.append(np.concatenate([render(meshes, w, h, yaw, rim, w / 2, scale, y0) for yaw in turns], axis=1))
    img = np.concatenate(cols, axis=1)
    with open(a.out, "wb") as f:
        f.write(paint.png(img))


if __name__ == "__main__":
    main()
