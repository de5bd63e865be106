"""Geometry for arena scenes: primitives placed with transforms, gathered per material.

A `Shape` collects triangles in one coordinate frame. Every primitive takes a 4x4 placement
matrix; texture coordinates are projected from world space along the dominant axis of each
vertex normal, so neighbouring pieces of stone or wood continue one texture instead of each
restarting it.
"""

import math

import numpy as np
from skimage import measure

from glb import Mesh


def translate(x, y, z):
    m = np.eye(4)
    m[:3, 3] = (x, y, z)
    return m


def scale(sx, sy=None, sz=None):
    sy = sx if sy is None else sy
    sz = sx if sz is None else sz
    return np.diag([sx, sy, sz, 1.0])


def rot_x(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1.0]])


def rot_y(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1.0]])


def rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1.0]])


def chain(*ms):
    out = np.eye(4)
    for m in ms:
        out = out @ m
    return out


def quat_x(a):
    return (math.sin(a / 2), 0.0, 0.0, math.cos(a / 2))


def quat_y(a):
    return (0.0, math.sin(a / 2), 0.0, math.cos(a / 2))


def quat_z(a):
    return (0.0, 0.0, math.sin(a / 2), math.cos(a / 2))


class Shape:
    def __init__(self, uv_scale=1.0, ao_floor=0.0):
        self.uv_scale = uv_scale
        self.ao_floor = ao_floor  # height over which contact darkening fades; 0 = none
        self.p, self.n, self.uv, self.idx, self.shade = [], [], [], [], []
        self.count = 0

    # -- low level --------------------------------------------------------------------------
    def add(self, positions, normals, indices, matrix=None, uvs=None, shade=1.0):
        positions = np.asarray(positions, dtype=np.float64).reshape(-1, 3)
        normals = np.asarray(normals, dtype=np.float64).reshape(-1, 3)
        if matrix is not None:
            positions = positions @ matrix[:3, :3].T + matrix[:3, 3]
            inv_t = np.linalg.inv(matrix[:3, :3]).T
            normals = normals @ inv_t.T
            if np.linalg.det(matrix[:3, :3]) < 0:
                indices = np.asarray(indices).reshape(-1, 3)[:, ::-1]
        normals = normals / np.maximum(np.linalg.norm(normals, axis=1, keepdims=True), 1e-9)
        if uvs is None:
            uvs = self.project(positions, normals)
        s = np.full(len(positions), float(shade)) if np.isscalar(shade) else np.asarray(shade, float)
        if self.ao_floor > 0:
            s = s * (0.45 + 0.55 * np.clip(positions[:, 1] / self.ao_floor, 0, 1) ** 0.6)
        self.p.append(positions)
        self.n.append(normals)
        self.uv.append(np.asarray(uvs, dtype=np.float64).reshape(-1, 2))
        self.idx.append(np.asarray(indices, dtype=np.int64).reshape(-1) + self.count)
        self.shade.append(s)
        self.count += len(positions)
        return self

    def project(self, p, n):
        a = np.abs(n)
        axis = np.argmax(a, axis=1)
        u = np.where(axis == 0, p[:, 2], p[:, 0])
        v = np.where(axis == 1, p[:, 2], p[:, 1])
        return np.stack([u, -v], axis=1) * self.uv_scale

    def mesh(self):
        if not self.p:
            return Mesh(np.zeros((0, 3)), np.zeros((0, 3)), np.zeros((0, 2)), np.zeros(0, int))
        return Mesh(np.concatenate(self.p), np.concatenate(self.n), np.concatenate(self.uv),
                    np.concatenate(self.idx), np.concatenate(self.shade))

    @property
    def triangles(self):
        return sum(len(i) for i in self.idx) // 3

    # -- primitives -------------------------------------------------------------------------
    def box(self, m, size=(1, 1, 1), shade=1.0):
        """A box of the given size centred on the origin of m."""
        hx, hy, hz = (s / 2 for s in size)
        faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
                 ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
                 ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
        pos, nor, idx = [], [], []
        h = np.array([hx, hy, hz])
        for k, (nrm, u, v) in enumerate(faces):
            nrm, u, v = np.array(nrm, float), np.array(u, float), np.array(v, float)
            c = nrm * h
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                pos.append(c + du * u * h + dv * v * h)
                nor.append(nrm)
            b = 4 * k
            idx += [b, b + 1, b + 2, b, b + 2, b + 3]
        return self.add(pos, nor, idx, m, shade=shade)

    def lathe(self, m, profile, sides=16, shade=1.0, caps=True, twist=0.0, jag=None):
        """A surface of revolution about +Y from (radius, height) pairs, bottom to top.

        `jag` = (rng, amount) pushes each vertex in or out by up to that fraction of its radius,
        for rock that should not look turned."""
        prof = np.asarray(profile, dtype=float)
        rings = len(prof)
        ang = np.linspace(0, 2 * math.pi, sides + 1)[:-1]
        pos, nor = [], []
        d = np.gradient(prof, axis=0)
        for i, (r, y) in enumerate(prof):
            dr, dy = d[i]
            for a in ang + twist * i:
                c, s = math.cos(a), math.sin(a)
                if jag is not None:
                    r_j = r * (1 + jag[1] * (2 * jag[0].random() - 1))
                    pos.append((r_j * c, y, r_j * s))
                    nor.append((dy * c, -dr, dy * s))
                    continue
                pos.append((r * c, y, r * s))
                nor.append((dy * c, -dr, dy * s))
        idx = []
        for i in range(rings - 1):
            for j in range(sides):
                a0 = i * sides + j
                a1 = i * sides + (j + 1) % sides
                b0, b1 = a0 + sides, a1 + sides
                idx += [a0, b0, a1, a1, b0, b1]
        self.add(pos, nor, idx, m, shade=shade)
        if caps:
            for (r, y), up in ((prof[0], -1.0), (prof[-1], 1.0)):
                if r <= 1e-6:
                    continue
                cp = [(0, y, 0)] + [(r * math.cos(a), y, r * math.sin(a)) for a in ang]
                cn = [(0, up, 0)] * (sides + 1)
                ci = []
                for j in range(sides):
                    a, b = 1 + j, 1 + (j + 1) % sides
                    ci += [0, a, b] if up < 0 else [0, b, a]
                self.add(cp, cn, ci, m, shade=shade)
        return self

    def cylinder(self, m, radius, height, sides=12, top=None, shade=1.0, caps=True):
        top = radius if top is None else top
        return self.lathe(m, [(radius, 0), (top, height)], sides, shade, caps)

    def sphere(self, m, radius, sides=12, stacks=8, shade=1.0):
        prof = [(radius * math.sin(math.pi * i / stacks), -radius * math.cos(math.pi * i / stacks))
                for i in range(stacks + 1)]
        return self.lathe(m, prof, sides, shade, caps=False)

    def face(self, m, radius, sides=48, stacks=0, shade=1.0):
        """A picture facing +Z: a flat disc, or with `stacks` a ball whose front shows it.

        UVs are the front view spanning [0, 1], so one texture paints the whole face."""
        if stacks:
            th = np.linspace(0, math.pi, stacks + 1)[:, None]   # from the front pole back
            ph = np.linspace(0, 2 * math.pi, sides + 1)[None, :]
            n = np.stack([np.sin(th) * np.cos(ph), np.sin(th) * np.sin(ph), np.cos(th) * np.ones_like(ph)],
                         axis=-1).reshape(-1, 3)
            rows, cols = stacks + 1, sides + 1
        else:
            ph = np.linspace(0, 2 * math.pi, sides + 1)
            n = np.concatenate([[(0.0, 0.0, 1.0)], np.zeros((sides + 1, 3))])
            ring = np.stack([np.cos(ph), np.sin(ph), np.zeros_like(ph)], axis=-1)
            rows, cols = 2, sides + 1
        pos = n * radius if stacks else np.concatenate([[(0, 0, 0)], ring * radius])
        nor = n if stacks else np.tile((0.0, 0.0, 1.0), (len(pos), 1))
        uv = np.stack([0.5 + 0.5 * pos[:, 0] / radius, 0.5 - 0.5 * pos[:, 1] / radius], axis=1)
        idx = []
        if stacks:
            for i in range(rows - 1):
                for j in range(cols - 1):
                    a, b = i * cols + j, i * cols + j + 1
                    idx += [a, a + cols, b, b, a + cols, b + cols]
        else:
            for j in range(sides):
                idx += [0, 1 + j, 2 + j]
        return self.add(pos, nor, idx, m, uvs=uv, shade=shade)

    def drum(self, m, radius, length, sides=48, uv_scale=None, shade=1.0):
        """An open cylinder about +Z whose texture V runs round it: turned, its surface streams."""
        k = self.uv_scale if uv_scale is None else uv_scale
        ph = np.linspace(0, 2 * math.pi, sides + 1)
        # A whole number of repeats round it, so that no seam turns into view.
        around = max(round(2 * math.pi * radius * k), 1)
        pos, nor, uv = [], [], []
        for z in (-length / 2, length / 2):
            for a in ph:
                pos.append((radius * math.cos(a), radius * math.sin(a), z))
                nor.append((math.cos(a), math.sin(a), 0.0))
                uv.append((z * k, a / (2 * math.pi) * around))
        idx = []
        for j in range(sides):
            a, b = j, j + sides + 1
            idx += [a, a + 1, b, a + 1, b + 1, b]
        return self.add(pos, nor, idx, m, uvs=uv, shade=shade)

    def extrude(self, m, outline, depth, shade=1.0):
        """A prism from a convex-or-star-shaped outline in XY (centre fan), depth along Z."""
        o = np.asarray(outline, dtype=float)
        k = len(o)
        c = o.mean(axis=0)
        pos, nor, idx = [], [], []
        for z, nz in ((depth / 2, 1.0), (-depth / 2, -1.0)):
            base = len(pos)
            pos.append((c[0], c[1], z))
            nor.append((0, 0, nz))
            for x, y in o:
                pos.append((x, y, z))
                nor.append((0, 0, nz))
            for j in range(k):
                a, b = base + 1 + j, base + 1 + (j + 1) % k
                idx += [base, a, b] if nz > 0 else [base, b, a]
        for j in range(k):
            p0, p1 = o[j], o[(j + 1) % k]
            e = p1 - p0
            nrm = np.array([e[1], -e[0], 0.0])
            nrm /= max(np.linalg.norm(nrm), 1e-9)
            base = len(pos)
            for (x, y), z in ((p0, depth / 2), (p1, depth / 2), (p1, -depth / 2), (p0, -depth / 2)):
                pos.append((x, y, z))
                nor.append(nrm)
            idx += [base, base + 2, base + 1, base, base + 3, base + 2]
        # Outlines are given counter-clockwise; sides wind so that they face outwards.
        return self.add(pos, nor, idx, m, shade=shade)

    def grid(self, m, size_x, size_z, nx, nz, height=None, shade=None):
        """A floor-like sheet in XZ, optionally displaced by height(x, z) in local units."""
        xs = np.linspace(-size_x / 2, size_x / 2, nx + 1)
        zs = np.linspace(-size_z / 2, size_z / 2, nz + 1)
        X, Z = np.meshgrid(xs, zs)
        Y = np.zeros_like(X) if height is None else height(X, Z)
        dzx = np.gradient(Y, xs, axis=1)
        dzz = np.gradient(Y, zs, axis=0)
        nor = np.stack([-dzx, np.ones_like(Y), -dzz], axis=-1).reshape(-1, 3)
        pos = np.stack([X, Y, Z], axis=-1).reshape(-1, 3)
        idx = []
        for i in range(nz):
            for j in range(nx):
                a = i * (nx + 1) + j
                b, c, d = a + 1, a + nx + 1, a + nx + 2
                idx += [a, c, b, b, c, d]
        s = 1.0 if shade is None else shade(X, Z).reshape(-1)
        return self.add(pos, nor, idx, m, shade=s)

    def field(self, m, sdf, lo, hi, step, shade=1.0):
        """Meshes the surface where sdf(x, y, z) < 0 inside the box lo..hi with marching cubes."""
        lo, hi = np.asarray(lo, float), np.asarray(hi, float)
        counts = np.maximum(np.ceil((hi - lo) / step).astype(int) + 1, 3)
        axes = [np.linspace(lo[i], hi[i], counts[i]) for i in range(3)]
        X, Y, Z = np.meshgrid(*axes, indexing="ij")
        F = sdf(X, Y, Z)
        # A closed surface even where the shape touches the box.
        F[0, :, :] = F[-1, :, :] = F[:, 0, :] = F[:, -1, :] = F[:, :, 0] = F[:, :, -1] = 1.0
        spacing = tuple((hi[i] - lo[i]) / (counts[i] - 1) for i in range(3))
        verts, faces, normals, _ = measure.marching_cubes(F, 0.0, spacing=spacing)
        verts = verts + lo
        faces = faces[:, ::-1]
        normals = -normals
        s = shade(verts) if callable(shade) else shade
        return self.add(verts, normals, faces, m, shade=s)


# -- signed distance helpers (NumPy arrays in, arrays out) ---------------------------------------
def smin(a, b, k):
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0, 1)
    return b * (1 - h) + a * h - k * h * (1 - h)


def sd_capsule(x, y, z, a, b, r):
    pa = np.stack([x - a[0], y - a[1], z - a[2]], axis=-1)
    ba = np.asarray(b, float) - np.asarray(a, float)
    h = np.clip((pa @ ba) / (ba @ ba), 0, 1)
    d = pa - h[..., None] * ba
    return np.linalg.norm(d, axis=-1) - r


def sd_sphere(x, y, z, c, r):
    return np.sqrt((x - c[0]) ** 2 + (y - c[1]) ** 2 + (z - c[2]) ** 2) - r


def sd_ellipsoid(x, y, z, c, r):
    k0 = np.sqrt(((x - c[0]) / r[0]) ** 2 + ((y - c[1]) / r[1]) ** 2 + ((z - c[2]) / r[2]) ** 2)
    k1 = np.sqrt(((x - c[0]) / r[0] ** 2) ** 2 + ((y - c[1]) / r[1] ** 2) ** 2 + ((z - c[2]) / r[2] ** 2) ** 2)
    return k0 * (k0 - 1.0) / np.maximum(k1, 1e-9)
