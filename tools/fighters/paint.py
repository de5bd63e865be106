"""Texture atlases painted in body space.

Each mesh is cut into charts (cylinders around a few axes), the charts are packed into one
square atlas, and every texel is painted by a function of the surface point it shows, so
colour runs across chart seams without a break.
"""

import struct
import zlib

import numpy as np
from scipy import ndimage


def png(rgb, alpha=None):
    """8-bit RGBA PNG bytes of an (H, W, 3) array of values 0..1."""
    h, w, _ = rgb.shape
    a = np.ones((h, w, 1)) if alpha is None else alpha[..., None]
    px = (np.clip(np.concatenate([rgb, a], axis=2), 0, 1) * 255 + 0.5).astype(np.uint8)
    raw = b"".join(b"\x00" + px[y].tobytes() for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# --- noise ---------------------------------------------------------------------------


def _hash3(i, seed):
    seed = int(round(seed * 1000)) & 0xFFFFFF
    h = (i[..., 0] * 73856093) ^ (i[..., 1] * 19349663) ^ (i[..., 2] * 83492791) ^ np.int64(seed * 2654435761 & 0x7FFFFFFFFFFF)
    h = (h ^ (h >> 13)) * 1274126177
    h = h ^ (h >> 16)
    return (h & 0xFFFFFF).astype(np.float64) / float(0xFFFFFF)


def noise(p, scale, seed=0):
    """Smooth value noise in 0..1 at points p (metres), features about 1/scale apart."""
    q = np.asarray(p, float) * scale
    i = np.floor(q).astype(np.int64)
    f = q - i
    u = f * f * (3 - 2 * f)
    out = 0.0
    for dx in (0, 1):
        for dy in (0, 1):
            for dz in (0, 1):
                w = ((u[:, 0] if dx else 1 - u[:, 0]) * (u[:, 1] if dy else 1 - u[:, 1])
                     * (u[:, 2] if dz else 1 - u[:, 2]))
                out = out + w * _hash3(i + np.array([dx, dy, dz]), seed)
    return out


def fbm(p, scale, seed=0, octaves=4):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total = total + amp * noise(p, scale * (2 ** o), seed + o * 17)
        norm += amp
        amp *= 0.5
    return total / norm


def cells(p, scale, seed=0):
    """Per-cell random value (for scales, plates, feathers): constant within a cell."""
    return _hash3(np.floor(np.asarray(p, float) * scale).astype(np.int64), seed)


def smooth(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0, 1)
    return t * t * (3 - 2 * t)


def bands(n, light=(0.35, 0.8, 0.5), steps=(0.15, 0.55), levels=(0.72, 0.9, 1.08)):
    """Painted shading: the light falls in three soft-edged bands."""
    l = np.asarray(light, float)
    l = l / np.linalg.norm(l)
    d = n @ l
    s0 = smooth(steps[0] - 0.06, steps[0] + 0.06, d)
    s1 = smooth(steps[1] - 0.06, steps[1] + 0.06, d)
    return levels[0] + (levels[1] - levels[0]) * s0 + (levels[2] - levels[1]) * s1


# --- charts ---------------------------------------------------------------------------


class Chart:
    """A cylinder: axis from a to b, seam on the side opposite to `front`."""

    def __init__(self, a, b, front=(0, 0, 1)):
        self.a = np.asarray(a, float)
        self.b = np.asarray(b, float)
        ax = self.b - self.a
        self.length = float(np.linalg.norm(ax))
        self.axis = ax / self.length
        f = np.asarray(front, float)
        f = f - self.axis * (f @ self.axis)
        if np.linalg.norm(f) < 1e-6:
            f = np.array([0.0, 0.0, 1.0]) if abs(self.axis[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
            f = f - self.axis * (f @ self.axis)
        self.front = f / np.linalg.norm(f)
        self.side = np.cross(self.axis, self.front)

    def distance(self, p):
        t = np.clip(((p - self.a) @ self.axis) / self.length, 0, 1)
        q = self.a + t[:, None] * (self.b - self.a)
        return np.linalg.norm(p - q, axis=1)

    def coords(self, p):
        q = p - self.a
        h = q @ self.axis
        r = q - h[:, None] * self.axis
        ang = np.arctan2(r @ self.side, r @ self.front)  # 0 at the front, seam behind
        u = ang / (2 * np.pi) + 0.5
        return u, h, np.linalg.norm(r, axis=1)


class Plane:
    """A flat projection for thin, flat parts (wing membranes, feathers): both faces share
    their texels."""

    wraps = False

    def __init__(self, origin, right=(1, 0, 0), up=(0, 1, 0)):
        self.a = np.asarray(origin, float)
        self.right = np.asarray(right, float)
        self.up = np.asarray(up, float)

    def distance(self, p):
        return np.linalg.norm(p - self.a, axis=1)

    def coords(self, p):
        q = p - self.a
        return q @ self.right, q @ self.up, np.full(len(p), 1.0 / (2 * np.pi))


def unwrap(pos, tris, charts, assign=None):
    """Cut a mesh along its charts.

    Each triangle goes to the nearest chart (or the one `assign` gives); vertices shared
    between charts, and those across a chart's seam, are duplicated. Returns the source
    vertex of every new vertex, its chart, its place in the chart's rectangle (0..1), the
    new triangles and each chart's size in metres (circumference by height).
    """
    cent = pos[tris].mean(axis=1)
    if assign is None:
        dist = np.stack([c.distance(cent) for c in charts], axis=1)
        which = np.argmin(dist, axis=1)
    else:
        which = assign(cent)
    corner_u = np.zeros(tris.shape)
    corner_h = np.zeros(tris.shape)
    radii = []
    for ci, c in enumerate(charts):
        sel = which == ci
        if not sel.any():
            radii.append(0.05)
            continue
        u, h, r = c.coords(pos[tris[sel]].reshape(-1, 3))
        corner_u[sel] = u.reshape(-1, 3)
        corner_h[sel] = h.reshape(-1, 3)
        radii.append(float(np.median(r)))
    # Triangles across the seam: lift their small u by one turn.
    spread = corner_u.max(axis=1) - corner_u.min(axis=1)
    wraps = np.array([getattr(c, "wraps", True) for c in charts])
    wrap = (spread > 0.5) & wraps[which]
    shift = (wrap[:, None] & (corner_u < 0.5)).astype(np.int64)
    corner_u = corner_u + shift
    key = (tris.astype(np.int64) * len(charts) + which[:, None]) * 2 + shift
    uniq, inverse = np.unique(key.reshape(-1), return_inverse=True)
    new_tris = inverse.reshape(-1, 3).astype(np.uint32)
    src = (uniq // 2) // len(charts)
    chart_of = (uniq // 2) % len(charts)
    u = np.zeros(len(uniq))
    h = np.zeros(len(uniq))
    u[inverse] = corner_u.reshape(-1)
    h[inverse] = corner_h.reshape(-1)
    local = np.zeros((len(uniq), 2))
    sizes = []
    for ci in range(len(charts)):
        sel = chart_of == ci
        if not sel.any():
            sizes.append((0.0, 0.0))
            continue
        u0, u1 = u[sel].min(), u[sel].max()
        h0, h1 = h[sel].min(), h[sel].max()
        local[sel, 0] = (u[sel] - u0) / max(u1 - u0, 1e-9)
        local[sel, 1] = 1 - (h[sel] - h0) / max(h1 - h0, 1e-9)
        circ = 2 * np.pi * max(radii[ci], 0.01)
        sizes.append(((u1 - u0) * circ, h1 - h0))
    return src, chart_of, local, new_tris, sizes


def pack(sizes):
    """Places (x, y, w, h) in the unit square for rectangles given in metres."""
    return _pack(sizes)


def _pack(sizes, gap=0.012):
    """Shelf packing of rectangles (metres) into the unit square at one shared scale."""
    def attempt(scale):
        x = y = shelf = 0.0
        out = []
        order = sorted(range(len(sizes)), key=lambda i: -sizes[i][1])
        place = {}
        for i in order:
            w, h = sizes[i][0] * scale, sizes[i][1] * scale
            if w <= 0 or h <= 0:
                place[i] = (0, 0, 0.001, 0.001)
                continue
            if x + w + gap > 1.0:
                x = 0.0
                y += shelf + gap
                shelf = 0.0
            if w + gap > 1.0 or y + h + gap > 1.0:
                return None
            place[i] = (x + gap * 0.5, y + gap * 0.5, w, h)
            x += w + gap
            shelf = max(shelf, h)
        out = [place[i] for i in range(len(sizes))]
        return out

    lo, hi = 0.01, 100.0
    best = attempt(lo)
    for _ in range(40):
        mid = (lo * hi) ** 0.5
        r = attempt(mid)
        if r is None:
            hi = mid
        else:
            lo, best = mid, r
    return best


def bake(uv, tris, attrs, size):
    """Rasterise the triangles in uv space: per covered texel, the barycentric blend of
    each per-vertex attribute array. Returns (texel indices, {name: values})."""
    px = uv * size - 0.5
    tri_px = px[tris]
    idx_list, tri_list, bary_list = [], [], []
    for t in range(len(tris)):
        a, b, c = tri_px[t]
        x0 = int(np.floor(min(a[0], b[0], c[0]))) - 1
        x1 = int(np.ceil(max(a[0], b[0], c[0]))) + 1
        y0 = int(np.floor(min(a[1], b[1], c[1]))) - 1
        y1 = int(np.ceil(max(a[1], b[1], c[1]))) + 1
        x0, y0 = max(x0, 0), max(y0, 0)
        x1, y1 = min(x1, size - 1), min(y1, size - 1)
        if x1 < x0 or y1 < y0:
            continue
        xs, ys = np.meshgrid(np.arange(x0, x1 + 1), np.arange(y0, y1 + 1))
        xs = xs.reshape(-1)
        ys = ys.reshape(-1)
        v0, v1 = b - a, c - a
        den = v0[0] * v1[1] - v1[0] * v0[1]
        if abs(den) < 1e-12:
            continue
        wx, wy = xs - a[0], ys - a[1]
        l1 = (wx * v1[1] - v1[0] * wy) / den
        l2 = (v0[0] * wy - wx * v0[1]) / den
        l0 = 1 - l1 - l2
        # Half a texel of slack so that edges shared by two triangles leave no holes.
        eps = 0.9 / max(np.sqrt(abs(den)), 1e-6)
        inside = (l0 >= -eps) & (l1 >= -eps) & (l2 >= -eps)
        if not inside.any():
            continue
        bc = np.clip(np.stack([l0, l1, l2], axis=1)[inside], 0, 1)
        bc /= bc.sum(axis=1, keepdims=True)
        idx_list.append(ys[inside] * size + xs[inside])
        tri_list.append(np.full(inside.sum(), t))
        bary_list.append(bc)
    idx = np.concatenate(idx_list)
    tri = np.concatenate(tri_list)
    bary = np.concatenate(bary_list)
    # Texels claimed twice keep the last triangle's values.
    _, last = np.unique(idx[::-1], return_index=True)
    keep = len(idx) - 1 - last
    idx, tri, bary = idx[keep], tri[keep], bary[keep]
    out = {}
    for name, arr in attrs.items():
        corners = arr[tris[tri]]  # (K, 3, C)
        out[name] = np.einsum("kj,kjc->kc", bary, corners.reshape(len(tri), 3, -1))
    return idx, out


def fill(img, covered, size):
    """Grow painted texels into the gaps so mipmaps never pull in the background: every
    empty texel takes the colour of the nearest painted one."""
    img = img.reshape(size, size, -1).copy()
    mask = covered.reshape(size, size)
    if mask.all() or not mask.any():
        return img
    _, (iy, ix) = ndimage.distance_transform_edt(~mask, return_indices=True)
    return img[iy, ix]
