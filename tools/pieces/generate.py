"""Writes models/pieces.glb: python3 generate.py OUT_DIR

The props that effects break out of the floor or off a body, as twelve meshes (primitive 0
each) and four materials, in the order the effects index them:
  meshes 0-2   ruby crystals and spikes (material 0), standing on the origin along +Y
  meshes 3-5   stone chunks and small ice shards' shape (material 1, or 3 for ice)
  meshes 6-8   flesh gibs (material 2)
  meshes 9-11  large ice shards (material 3)
Every face is flat shaded; the bytes depend only on this file.
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fighters"))

import glb  # noqa: E402


def flat(vertices, faces):
    """Triangles with their own corners, so each face keeps its normal."""
    v = np.asarray(vertices, np.float64)
    f = np.asarray(faces, np.int64)
    corners = v[f].reshape(-1, 3)
    a, b, c = v[f[:, 0]], v[f[:, 1]], v[f[:, 2]]
    n = np.cross(b - a, c - a)
    n /= np.maximum(np.linalg.norm(n, axis=1, keepdims=True), 1e-12)
    normals = np.repeat(n, 3, axis=0)
    uv = np.stack([corners[:, 0] + corners[:, 2], corners[:, 1]], axis=1) * 0.5 + 0.5
    tris = np.arange(len(corners)).reshape(-1, 3)
    return corners.astype(np.float32), normals.astype(np.float32), uv.astype(np.float32), tris


def prism(sides, radius, height, tip, twist, rng):
    """A pointed crystal: a ring at the base, a ring at `height`, a tip above it."""
    verts, faces = [], []
    for ring, (y, scale) in enumerate([(0.0, 1.0), (height, 0.8)]):
        for k in range(sides):
            a = 2 * np.pi * k / sides + twist * ring
            r = radius * scale * (0.85 + 0.3 * rng.random())
            verts.append((r * np.cos(a), y, r * np.sin(a)))
    top = len(verts)
    verts.append((0.0, height + tip, 0.0))
    bottom = len(verts)
    verts.append((0.0, 0.0, 0.0))
    for k in range(sides):
        a0, a1 = k, (k + 1) % sides
        b0, b1 = a0 + sides, a1 + sides
        faces += [(a0, b0, b1), (a0, b1, a1), (b0, top, b1), (a0, a1, bottom)]
    return flat(verts, faces)


def lump(radius, roughness, squash, rng, subdivisions=1):
    """A rough rock or gib: an icosahedron with pushed corners."""
    t = (1 + 5 ** 0.5) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
             (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
             (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    verts = [np.array(v, np.float64) / np.linalg.norm(v) for v in verts]
    for _ in range(subdivisions):
        cache, out = {}, []

        def middle(i, j):
            key = (min(i, j), max(i, j))
            if key not in cache:
                m = verts[i] + verts[j]
                verts.append(m / np.linalg.norm(m))
                cache[key] = len(verts) - 1
            return cache[key]

        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            out += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = out
    pts = np.array(verts) * radius * (1 + roughness * (rng.random((len(verts), 1)) - 0.5))
    pts *= np.array(squash)
    return flat(pts, faces)


def build():
    g = glb.Gltf()
    g.doc["asset"]["generator"] = "kestrune pieces"
    ruby = g.material("ruby", base=(0.75, 0.04, 0.09, 1), metallic=0.0, roughness=0.18)
    g.doc["materials"][ruby]["emissiveFactor"] = [0.6, 0.02, 0.06]
    stone = g.material("stone", base=(0.3, 0.28, 0.26, 1), roughness=0.9)
    flesh = g.material("flesh", base=(0.42, 0.05, 0.06, 1), roughness=0.45)
    ice = g.material("ice", base=(0.72, 0.86, 1.0, 1), roughness=0.1)
    rng = np.random.default_rng(18)
    meshes = []
    for i, (sides, radius, height, tip) in enumerate([(6, 0.07, 0.55, 0.2), (5, 0.05, 0.65, 0.25), (4, 0.06, 0.4, 0.35)]):
        meshes.append((f"ruby_{i}", prism(sides, radius, height, tip, 0.3 * i, rng), ruby))
    for i in range(3):
        meshes.append((f"chunk_{i}", lump(0.09 + 0.02 * i, 0.5, (1.0, 0.7 + 0.1 * i, 0.9), rng), stone))
    for i in range(3):
        meshes.append((f"gib_{i}", lump(0.05 + 0.01 * i, 0.7, (1.2, 0.8, 1.0), rng, 2), flesh))
    for i, (sides, radius, height, tip) in enumerate([(5, 0.09, 0.5, 0.3), (6, 0.12, 0.4, 0.25), (4, 0.08, 0.7, 0.35)]):
        meshes.append((f"ice_{i}", prism(sides, radius, height, tip, 0.5, rng), ice))
    for name, (pos, nrm, uv, tris), material in meshes:
        mesh = g.mesh(name, pos, nrm, uv, tris, material)
        node = g.node(name, mesh=mesh)
        g.root(node)
    return g


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    build().write(os.path.join(out, "pieces.glb"))


if __name__ == "__main__":
    main()
