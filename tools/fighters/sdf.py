"""Signed distance volumes, meshed by marching cubes and decimated by meshoptimizer.

A field is a function from an (N, 3) array of points (metres) to N distances, negative
inside. Fields are built from primitives and combined with polynomial smooth unions, so a
body made of many volumes has one seamless surface.
"""

import ctypes
import ctypes.util

import numpy as np
from skimage import measure


def _length(v):
    return np.sqrt(np.einsum("ij,ij->i", v, v))


def sphere(c, r):
    c = np.asarray(c, float)
    return lambda p: _length(p - c) - r


def ellipsoid(c, radii, rot=None):
    """Approximate distance to an ellipsoid (exact on its axes, good enough near it)."""
    c = np.asarray(c, float)
    radii = np.asarray(radii, float)
    inv = None if rot is None else np.asarray(rot, float).T

    def f(p):
        q = p - c
        if inv is not None:
            q = q @ inv.T
        k0 = _length(q / radii)
        k1 = _length(q / (radii * radii))
        return k0 * (k0 - 1.0) / np.maximum(k1, 1e-9)

    return f


def capsule(a, b, ra, rb=None):
    """Round cone between a and b with radii ra and rb (a tapered capsule)."""
    a = np.asarray(a, float)
    b = np.asarray(b, float)
    rb = ra if rb is None else rb
    ab = b - a
    l2 = max(float(ab @ ab), 1e-12)

    def f(p):
        t = np.clip(((p - a) @ ab) / l2, 0.0, 1.0)
        d = _length(p - (a + t[:, None] * ab))
        return d - (ra + (rb - ra) * t)

    return f


def box(c, half, rot=None, round_=0.0):
    c = np.asarray(c, float)
    half = np.asarray(half, float) - round_
    inv = None if rot is None else np.asarray(rot, float).T

    def f(p):
        q = p - c
        if inv is not None:
            q = q @ inv.T
        q = np.abs(q) - half
        outside = _length(np.maximum(q, 0.0))
        inside = np.minimum(np.max(q, axis=1), 0.0)
        return outside + inside - round_

    return f


def smin(a, b, k):
    if k <= 0:
        return np.minimum(a, b)
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0.0, 1.0)
    return b + (a - b) * h - k * h * (1.0 - h)


def smax(a, b, k):
    return -smin(-a, -b, k)


def union(*fields, k=0.0):
    """Smooth union of fields; k is the blend radius in metres."""

    def f(p):
        d = fields[0](p)
        for g in fields[1:]:
            d = smin(d, g(p), k)
        return d

    return f


def blend(base, *parts):
    """base smoothly joined with (field, k) pairs, each with its own radius."""

    def f(p):
        d = base(p)
        for g, k in parts:
            d = smin(d, g(p), k)
        return d

    return f


def cut(base, tool, k=0.0):
    return lambda p: smax(base(p), -tool(p), k)


def intersect(a, b, k=0.0):
    return lambda p: smax(a(p), b(p), k)


def shell(f, thickness):
    """A hollow skin of the given thickness around the surface of f."""
    return lambda p: np.abs(f(p)) - thickness * 0.5


def offset(f, amount):
    return lambda p: f(p) - amount


def displaced(f, g):
    """f plus a small displacement field g (folds, wrinkles); g must stay below a few mm."""
    return lambda p: f(p) + g(p)


def transformed(f, rot, origin):
    """f evaluated in a frame turned by rot about origin (rot maps frame to world)."""
    rot = np.asarray(rot, float)
    origin = np.asarray(origin, float)
    return lambda p: f((p - origin) @ rot + origin)


def rot_x(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])


def rot_y(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])


def rot_z(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


# --- meshing -------------------------------------------------------------------------


def sample(field, lo, hi, step):
    """The field on a grid from lo to hi; evaluated exactly only near the surface.

    A coarse pass three voxels apart finds the band around the surface; far from it the
    coarse values, interpolated, are close enough to decide inside and outside.
    """
    lo = np.asarray(lo, float)
    hi = np.asarray(hi, float)
    shape = np.maximum(np.ceil((hi - lo) / step).astype(int) + 1, 4)
    coarse_shape = (shape + 2) // 3 + 1
    cs = step * 3
    axes = [lo[i] + cs * np.arange(coarse_shape[i]) for i in range(3)]
    g = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, 3)
    coarse = field(g).reshape(coarse_shape)
    # Far from the surface only the sign matters: the nearest coarse value stands in there.
    approx = coarse
    for axis in range(3):
        approx = np.repeat(approx, 3, axis=axis)
    approx = approx[1:shape[0] + 1, 1:shape[1] + 1, 1:shape[2] + 1]
    near = np.abs(approx) < cs * 2.2
    fine_axes = [lo[i] + step * np.arange(shape[i]) for i in range(3)]
    idx = np.nonzero(near)
    pts = np.stack([fine_axes[i][idx[i]] for i in range(3)], axis=1)
    vol = approx.astype(np.float32)
    if len(pts):
        vol[idx] = field(pts)
    # Closed meshes: the border is always outside.
    vol[0, :, :] = vol[-1, :, :] = step
    vol[:, 0, :] = vol[:, -1, :] = step
    vol[:, :, 0] = vol[:, :, -1] = step
    return vol


def mesh_field(field, lo, hi, step):
    vol = sample(field, lo, hi, step)
    if vol.min() >= 0:
        raise ValueError("empty volume")
    verts, faces, _, _ = measure.marching_cubes(vol, 0.0, spacing=(step, step, step))
    verts = verts + np.asarray(lo, float)
    faces = faces[:, ::-1].copy()  # the field is negative inside: turn the faces outward
    return verts.astype(np.float64), faces.astype(np.uint32)


_lib = None


def _meshopt():
    global _lib
    if _lib is None:
        name = ctypes.util.find_library("meshoptimizer") or "libmeshoptimizer.so"
        _lib = ctypes.CDLL(name)
        _lib.meshopt_simplify.restype = ctypes.c_size_t
        _lib.meshopt_simplify.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
            ctypes.c_size_t, ctypes.c_size_t, ctypes.c_float, ctypes.c_uint, ctypes.c_void_p,
        ]
        _lib.meshopt_simplifySloppy.restype = ctypes.c_size_t
        _lib.meshopt_simplifySloppy.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
            ctypes.c_size_t, ctypes.c_size_t, ctypes.c_float, ctypes.c_void_p,
        ]
        _lib.meshopt_optimizeVertexCache.restype = None
        _lib.meshopt_optimizeVertexCache.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
        ]
    return _lib


def decimate(verts, faces, target_tris):
    """Simplify to about target_tris triangles; drops vertices no face uses."""
    lib = _meshopt()
    v = np.ascontiguousarray(verts, dtype=np.float32)
    idx = np.ascontiguousarray(faces.reshape(-1), dtype=np.uint32)
    if len(faces) > target_tris:
        out = np.zeros_like(idx)
        err = ctypes.c_float(0)
        # Thin, long shapes stop early under a tight error bound: loosen it until the
        # budget is met.
        for bound in (0.05, 0.2, 1.0):
            n = lib.meshopt_simplify(out.ctypes.data, idx.ctypes.data, idx.size, v.ctypes.data,
                                     len(v), 12, target_tris * 3, ctypes.c_float(bound), 0,
                                     ctypes.byref(err))
            if n <= target_tris * 3 * 1.1:
                break
        if n > target_tris * 3 * 1.5:
            # Still locked by its topology: fall back on clustering.
            n = lib.meshopt_simplifySloppy(out.ctypes.data, idx.ctypes.data, idx.size,
                                           v.ctypes.data, len(v), 12, target_tris * 3,
                                           ctypes.c_float(1.0), ctypes.byref(err))
        idx = out[:n].copy()
    opt = np.zeros_like(idx)
    lib.meshopt_optimizeVertexCache(opt.ctypes.data, idx.ctypes.data, idx.size, len(v))
    used, remap = np.unique(opt, return_inverse=True)
    return verts[used], remap.reshape(-1, 3).astype(np.uint32)


def gradient(field, p, h=1e-3):
    g = np.zeros_like(p)
    for i in range(3):
        e = np.zeros(3)
        e[i] = h
        g[:, i] = field(p + e) - field(p - e)
    n = _length(g)
    return g / np.maximum(n, 1e-12)[:, None]


def settle(field, verts, steps=3):
    """Pull vertices back onto the surface and take normals from the field's gradient."""
    v = verts.copy()
    for _ in range(steps):
        d = field(v)
        n = gradient(field, v)
        v = v - np.clip(d, -0.01, 0.01)[:, None] * n
    return v, gradient(field, v)


def build(field, lo, hi, step, target_tris):
    """Mesh a field: (positions, normals, triangles)."""
    v, f = mesh_field(field, lo, hi, step)
    v, f = decimate(v, f, target_tris)
    v, n = settle(field, v)
    return v, n, f


def bounds_of(points, pad):
    pts = np.asarray(points, float)
    return pts.min(axis=0) - pad, pts.max(axis=0) + pad
