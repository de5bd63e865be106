"""A rough software preview of arena scenes from the fight camera, for looking at generator
output without the game: `preview.py OUT.png SCENE.glb [SCENE.glb ...]` (a contact sheet).

It is a deferred rasteriser in NumPy: base colour textures, vertex occlusion, one key light,
warm point lights at the `lamp_` nodes, a sky-ground ambient and exponential fog. Good enough
to judge composition, palette and silhouettes; the game's renderer is the judge of the rest.
"""

import io
import json
import math
import struct
import sys

import numpy as np
from skimage import io as skio

W, H = 640, 360


def read_glb(path):
    data = open(path, "rb").read()
    jlen = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + jlen])
    bin_start = 20 + jlen + 8
    blob = data[bin_start:]
    return doc, blob


def accessor(doc, blob, i):
    acc = doc["accessors"][i]
    view = doc["bufferViews"][acc["bufferView"]]
    comp = {5126: np.float32, 5121: np.uint8, 5123: np.uint16, 5125: np.uint32}[acc["componentType"]]
    n = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[acc["type"]]
    arr = np.frombuffer(blob, comp, acc["count"] * n, view["byteOffset"] + acc.get("byteOffset", 0))
    arr = arr.reshape(acc["count"], n) if n > 1 else arr
    if acc.get("normalized"):
        arr = arr.astype(np.float32) / 255.0
    return arr


def quat_matrix(q):
    x, y, z, w = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def node_matrix(n):
    m = np.eye(4)
    m[:3, :3] = quat_matrix(n.get("rotation", [0, 0, 0, 1])) * np.array(n.get("scale", [1, 1, 1]))
    m[:3, 3] = n.get("translation", [0, 0, 0])
    return m


def load_scene(path):
    doc, blob = read_glb(path)
    images = []
    for img in doc.get("images", []):
        v = doc["bufferViews"][img["bufferView"]]
        raw = blob[v["byteOffset"]:v["byteOffset"] + v["byteLength"]]
        images.append(skio.imread(io.BytesIO(raw), plugin="imageio").astype(np.float32) / 255.0)
    mats = []
    for m in doc.get("materials", []):
        pbr = m.get("pbrMetallicRoughness", {})
        base_tex = pbr.get("baseColorTexture", {}).get("index")
        emi_tex = m.get("emissiveTexture", {}).get("index")
        tex = lambda t: None if t is None else images[doc["textures"][t]["source"]][..., :3] ** 2.2
        mats.append({"name": m["name"], "base": np.array(pbr.get("baseColorFactor", [1, 1, 1, 1])[:3]),
                     "tex": tex(base_tex), "emissive": np.array(m.get("emissiveFactor", [0, 0, 0])),
                     "etex": tex(emi_tex), "rough": pbr.get("roughnessFactor", 1.0)})
    tris, lamps = [], []

    def walk(i, parent):
        n = doc["nodes"][i]
        m = parent @ node_matrix(n)
        if n.get("name", "").startswith("lamp_"):
            lamps.append(m[:3, 3].copy())
        if "mesh" in n:
            for prim in doc["meshes"][n["mesh"]]["primitives"]:
                a = prim["attributes"]
                p = accessor(doc, blob, a["POSITION"]).astype(np.float64)
                nr = accessor(doc, blob, a["NORMAL"]).astype(np.float64)
                uv = accessor(doc, blob, a["TEXCOORD_0"]).astype(np.float64)
                col = accessor(doc, blob, a["COLOR_0"])[:, 0] if "COLOR_0" in a else np.ones(len(p))
                idx = accessor(doc, blob, prim["indices"]).astype(np.int64).reshape(-1, 3)
                p = p @ m[:3, :3].T + m[:3, 3]
                nr = nr @ np.linalg.inv(m[:3, :3])
                tris.append((p, nr, uv, col, idx, prim["material"]))
        for c in n.get("children", []):
            walk(c, m)

    for r in doc["scenes"][0]["nodes"]:
        walk(r, np.eye(4))
    return tris, mats, lamps


def look_at(eye, target):
    f = np.asarray(target, float) - eye
    f /= np.linalg.norm(f)
    s = np.cross(f, [0, 1, 0])
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    return np.stack([s, u, -f])


def render(path, eye=(0, 1.7, 7.5), target=(0, 1.3, 0), fov=48, key=(4, 9, 6), key_col=(1.0, 0.95, 0.85),
           fog=(0.1, 0.1, 0.12, 0.01), sky=((0.1, 0.12, 0.2), (0.02, 0.02, 0.03)), fire=(1.0, 0.6, 0.25),
           size=(W, H), exposure=1.0):
    W, H = size  # noqa: N806
    tris, mats, lamps = load_scene(path)
    eye = np.asarray(eye, float)
    R = look_at(eye, target)
    fy = 1 / math.tan(math.radians(fov) / 2)
    fx = fy * H / W
    depth = np.full((H, W), np.inf)
    g_mat = np.full((H, W), -1, np.int32)
    g_uv = np.zeros((H, W, 2))
    g_n = np.zeros((H, W, 3))
    g_p = np.zeros((H, W, 3))
    g_s = np.ones((H, W))
    near = 0.2
    for p, nr, uv, col, idx, mi in tris:
        c = (p - eye) @ R.T
        behind = -c[idx, 2] < near
        cut = behind.any(axis=1) & ~behind.all(axis=1)
        if cut.any():
            # Triangles crossing the near plane are clipped there and fanned out again.
            extra_p, extra_nr, extra_uv, extra_col, extra_idx = [], [], [], [], []
            base = len(p)
            for t in idx[cut]:
                poly = []
                for k in range(3):
                    a, b = t[k], t[(k + 1) % 3]
                    za, zb = -c[a, 2], -c[b, 2]
                    if za >= near:
                        poly.append((a, None, 0.0))
                    if (za >= near) != (zb >= near):
                        poly.append((a, b, (near - za) / (zb - za)))
                verts = []
                for a, b, f in poly:
                    if b is None:
                        verts.append((p[a], nr[a], uv[a], col[a]))
                    else:
                        verts.append(tuple(x[a] + (x[b] - x[a]) * f for x in (p, nr, uv, col)))
                start = base + sum(len(e) for e in extra_p)
                extra_p.append([v[0] for v in verts])
                extra_nr.append([v[1] for v in verts])
                extra_uv.append([v[2] for v in verts])
                extra_col.append([v[3] for v in verts])
                extra_idx += [(start, start + k, start + k + 1) for k in range(1, len(verts) - 1)]
            if extra_idx:
                p = np.concatenate([p] + [np.asarray(e) for e in extra_p])
                nr = np.concatenate([nr] + [np.asarray(e) for e in extra_nr])
                uv = np.concatenate([uv] + [np.asarray(e) for e in extra_uv])
                col = np.concatenate([col] + [np.asarray(e) for e in extra_col])
                idx = np.concatenate([idx[~behind.any(axis=1)], np.asarray(extra_idx)])
                c = (p - eye) @ R.T
        z = -c[:, 2]
        sx = (c[:, 0] / np.maximum(z, 1e-6) * fx * 0.5 + 0.5) * W
        sy = (0.5 - c[:, 1] / np.maximum(z, 1e-6) * fy * 0.5) * H
        for t in idx:
            if (z[t] < near * 0.999).any():
                continue
            x0, x1 = int(max(0, np.floor(sx[t].min()))), int(min(W - 1, np.ceil(sx[t].max())))
            y0, y1 = int(max(0, np.floor(sy[t].min()))), int(min(H - 1, np.ceil(sy[t].max())))
            if x0 > x1 or y0 > y1:
                continue
            ax, ay = sx[t[0]], sy[t[0]]
            bx, by = sx[t[1]], sy[t[1]]
            cx, cy = sx[t[2]], sy[t[2]]
            area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
            if abs(area) < 1e-9:
                continue
            ys, xs = np.mgrid[y0:y1 + 1, x0:x1 + 1] + 0.5
            w0 = ((bx - xs) * (cy - ys) - (by - ys) * (cx - xs)) / area
            w1 = ((cx - xs) * (ay - ys) - (cy - ys) * (ax - xs)) / area
            w2 = 1 - w0 - w1
            inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
            if not inside.any():
                continue
            iz = w0 / z[t[0]] + w1 / z[t[1]] + w2 / z[t[2]]
            d = 1 / iz
            sub = depth[y0:y1 + 1, x0:x1 + 1]
            win = inside & (d < sub)
            if not win.any():
                continue
            pw = np.stack([w0 / z[t[0]], w1 / z[t[1]], w2 / z[t[2]]], -1) * d[..., None]
            sub[win] = d[win]
            g_mat[y0:y1 + 1, x0:x1 + 1][win] = mi
            g_uv[y0:y1 + 1, x0:x1 + 1][win] = (pw @ uv[t])[win]
            g_n[y0:y1 + 1, x0:x1 + 1][win] = (pw @ nr[t])[win]
            g_p[y0:y1 + 1, x0:x1 + 1][win] = (pw @ p[t])[win]
            g_s[y0:y1 + 1, x0:x1 + 1][win] = (pw @ col[t])[win]
    # Shading.
    img = np.zeros((H, W, 3))
    vy = np.linspace(1, -1, H)[:, None, None]
    img[:] = np.asarray(sky[1]) + (np.asarray(sky[0]) - np.asarray(sky[1])) * np.clip(vy + 0.3, 0, 1)
    n = g_n / np.maximum(np.linalg.norm(g_n, axis=-1, keepdims=True), 1e-9)
    L = np.asarray(key, float) - np.array([0, 1, 0])
    L /= np.linalg.norm(L)
    for mi, m in enumerate(mats):
        sel = g_mat == mi
        if not sel.any():
            continue
        base = np.broadcast_to(m["base"], (sel.sum(), 3)).copy()
        if m["tex"] is not None:
            th, tw = m["tex"].shape[:2]
            uv = g_uv[sel]
            tu = (np.mod(uv[:, 0], 1) * tw).astype(int) % tw
            tv = (np.mod(uv[:, 1], 1) * th).astype(int) % th
            base = base * m["tex"][tv, tu]
        nn = n[sel]
        pos = g_p[sel]
        lam = np.clip(nn @ L, 0, 1)[:, None] * np.asarray(key_col)
        amb = (0.25 + 0.15 * nn[:, 1:2]) * np.asarray(sky[0]) * 2.2 + 0.02
        pl = np.zeros_like(base)
        for lp in lamps:
            dv = lp - pos
            dist = np.linalg.norm(dv, axis=1, keepdims=True)
            att = np.clip(1 - dist / 9, 0, 1) ** 2 / np.maximum(dist ** 2, 0.3)
            pl += np.clip(np.sum(nn * dv / np.maximum(dist, 1e-6), axis=1, keepdims=True), 0, 1) * att * 2.5 \
                * np.asarray(fire)
        col = base * (lam * 0.9 + amb + pl) * g_s[sel][:, None]
        em = m["emissive"]
        if m["etex"] is not None:
            th, tw = m["etex"].shape[:2]
            uv = g_uv[sel]
            em = m["etex"][(np.mod(uv[:, 1], 1) * th).astype(int) % th, (np.mod(uv[:, 0], 1) * tw).astype(int) % tw] \
                * em
        col = col + em
        dist = np.linalg.norm(pos - eye, axis=1, keepdims=True)
        f = np.exp(-(fog[3] * dist) ** 2)
        col = col * f + np.asarray(fog[:3]) * (1 - f)
        img[sel] = col
    img = img * exposure
    img = img / (1 + img)  # a plain tonemap
    return np.clip(img ** (1 / 2.2), 0, 1)


def main(argv):
    out = argv[1]
    pics = [render(p) for p in argv[2:]]
    cols = 2 if len(pics) > 1 else 1
    rows = (len(pics) + cols - 1) // cols
    sheet = np.zeros((rows * H, cols * W, 3))
    for i, pic in enumerate(pics):
        r, c = divmod(i, cols)
        sheet[r * H:(r + 1) * H, c * W:(c + 1) * W] = pic
    skio.imsave(out, (sheet * 255).astype(np.uint8), check_contrast=False)


if __name__ == "__main__":
    main(sys.argv)
