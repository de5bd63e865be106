"""Procedural, tileable textures painted with NumPy. Each takes its own seeded generator."""

import numpy as np
from scipy import ndimage
from scipy.spatial import cKDTree


def rng(seed):
    return np.random.default_rng(seed)


def noise(r, size, cells):
    """Tileable value noise in [0, 1] with `cells` lattice cells across."""
    grid = r.random((cells, cells))
    out = ndimage.zoom(grid, size / cells, order=3, mode="grid-wrap")
    out = out[:size, :size]
    lo, hi = out.min(), out.max()
    return (out - lo) / max(hi - lo, 1e-9)


def fbm(r, size, base=4, octaves=5, gain=0.5):
    total, amp, norm = np.zeros((size, size)), 1.0, 0.0
    cells = base
    for _ in range(octaves):
        if cells > size:
            break
        total += amp * noise(r, size, cells)
        norm += amp
        amp *= gain
        cells *= 2
    return total / norm


def voronoi(r, size, count):
    """Distance to the nearest and second-nearest of `count` points, tiled; cell ids."""
    pts = r.random((count, 2)) * size
    tiled = np.concatenate([pts + np.array([dx, dy]) * size
                            for dx in (-1, 0, 1) for dy in (-1, 0, 1)])
    ys, xs = np.mgrid[0:size, 0:size]
    q = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], axis=1)
    d, i = cKDTree(tiled).query(q, k=2)
    f1 = d[:, 0].reshape(size, size)
    f2 = d[:, 1].reshape(size, size)
    ids = (i[:, 0] % count).reshape(size, size)
    return f1, f2, ids


def colour(c):
    return np.asarray(c, dtype=float).reshape(1, 1, 3)


def mix(a, b, t):
    t = np.asarray(t, float)[..., None] if np.ndim(t) == 2 else t
    return a * (1 - t) + b * t


def to_u8(img):
    return np.clip(np.round(img * 255), 0, 255).astype(np.uint8)


def bands(img, levels=5, amount=0.35):
    """Posterises lightness a little: the painted shading bands of the art direction."""
    lum = img.mean(axis=-1, keepdims=True)
    q = np.round(lum * levels) / levels
    return np.clip(img * (1 - amount) + img * (q / np.maximum(lum, 1e-4)) * amount, 0, 1)


# -- materials ------------------------------------------------------------------------------------
def marble(seed, base, vein, size=512, veins=6.0):
    r = rng(seed)
    n = fbm(r, size, 4, 6)
    ys, xs = np.mgrid[0:size, 0:size] / size
    v = np.abs(np.sin((xs * veins + ys * veins * 0.6 + n * 4.0) * np.pi))
    v = 1 - np.clip(v * 6, 0, 1)
    fine = fbm(r, size, 16, 4)
    img = mix(colour(base) * (0.9 + 0.2 * fine[..., None]), colour(vein), v * 0.85)
    return to_u8(bands(img, 6, 0.2))


def flagstones(seed, base, mortar, size=512, tiles=4, jitter=0.12):
    r = rng(seed)
    ys, xs = np.mgrid[0:size, 0:size] / size * tiles
    row = np.floor(ys)
    xs = xs + (row % 2) * 0.5
    fx, fy = xs - np.floor(xs), ys - row
    edge = np.minimum(np.minimum(fx, 1 - fx), np.minimum(fy, 1 - fy))
    cell = (np.floor(xs) % tiles + row * tiles).astype(int)
    tone = r.random(tiles * tiles * 2)[cell % (tiles * tiles * 2)]
    n = fbm(r, size, 8, 5)
    stone = colour(base) * (0.75 + 0.35 * tone[..., None]) * (0.8 + 0.35 * n[..., None])
    line = np.clip((edge - 0.015 - jitter * 0.1 * n) / 0.03, 0, 1)
    img = mix(colour(mortar), stone, line)
    return to_u8(bands(img, 5, 0.3))


def ice(seed, base, crack, size=512):
    r = rng(seed)
    f1, f2, _ = voronoi(r, size, 28)
    edge = np.clip((f2 - f1) / 4.0, 0, 1)
    n = fbm(r, size, 4, 6)
    deep = colour(base) * (0.7 + 0.45 * n[..., None])
    img = mix(colour(crack), deep, edge ** 0.5)
    f1b, f2b, _ = voronoi(r, size, 90)
    fine = np.clip((f2b - f1b) / 2.0, 0, 1)
    img = mix(colour(crack) * 0.9 + 0.1, img, 0.75 + 0.25 * fine)
    return to_u8(img)


def parquet(seed, light, dark, rot, size=512, planks=8):
    r = rng(seed)
    ys, xs = np.mgrid[0:size, 0:size] / size * planks
    block = (np.floor(xs / 2) + np.floor(ys / 2)) % 2
    u = np.where(block == 0, xs, ys)
    v = np.where(block == 0, ys, xs)
    plank = np.floor(u)
    grain = fbm(r, size, 8, 5)
    tone = r.random(planks * 4)[(plank.astype(int) + 3 * np.floor(v).astype(int)) % (planks * 4)]
    stripes = 0.5 + 0.5 * np.sin((v * 9 + grain * 6) * np.pi)
    wood = mix(colour(dark), colour(light), (0.35 + 0.4 * tone + 0.25 * stripes)[..., None] * 0.9)
    gap = np.minimum(u - plank, 1 - (u - plank))
    wood *= (0.45 + 0.55 * np.clip(gap / 0.04, 0, 1))[..., None]
    stain = fbm(r, size, 3, 4)
    img = mix(wood, colour(rot), np.clip((stain - 0.55) * 2.5, 0, 0.8))
    return to_u8(bands(img, 6, 0.25))


def carpet(seed, field, trim, size=512):
    r = rng(seed)
    ys, xs = np.mgrid[0:size, 0:size] / size
    border = np.minimum(np.abs(xs - 0.5), 0.5)
    n = fbm(r, size, 32, 3)
    img = colour(field) * (0.85 + 0.25 * n[..., None])
    pattern = (np.sin(ys * 40 * np.pi) * np.sin(xs * 12 * np.pi) > 0.55)
    img = np.where(pattern[..., None], img * 1.25, img)
    gold = (border > 0.40) & (border < 0.46)
    img = np.where(gold[..., None], colour(trim) * (0.8 + 0.3 * n[..., None]), img)
    edge = border > 0.47
    img = np.where(edge[..., None], colour(field) * 0.45, img)
    return to_u8(bands(img, 5, 0.3))


def damask(seed, field, figure, size=512, repeats=4):
    """Wall silk: a field with a repeating medallion woven in a second, sheen colour."""
    r = rng(seed)
    ys, xs = (np.mgrid[0:size, 0:size] + 0.5) / size * repeats
    # Medallions on a half-drop grid: lobes from a flower of cosines inside a pointed oval.
    u = (xs % 1.0) - 0.5
    v = ((ys + 0.5 * (np.floor(xs) % 2)) % 1.0) - 0.5
    rad = np.hypot(u * 1.4, v)
    ang = np.arctan2(v, u)
    lobes = 0.3 + 0.08 * np.cos(6 * ang)
    motif = (rad < lobes) & (rad > lobes - 0.05) | (rad < 0.09) | (np.abs(np.abs(u) * 1.4 + np.abs(v) - 0.48) < 0.02)
    n = fbm(r, size, 16, 4)
    img = mix(colour(field), colour(figure), motif.astype(float) * 0.85)
    img = img * (0.85 + 0.25 * n[..., None])
    return to_u8(bands(img, 5, 0.3))


def rough(seed, base, dark, size=256, cells=6, contrast=1.0):
    r = rng(seed)
    n = fbm(r, size, cells, 6)
    img = mix(colour(dark), colour(base), np.clip(0.5 + (n - 0.5) * 2 * contrast, 0, 1))
    return to_u8(bands(img, 5, 0.35))


def bones(seed, base, gap, size=512):
    """Packed skulls and long bones: rounded cells with dark sockets between them."""
    r = rng(seed)
    f1, f2, ids = voronoi(r, size, 60)
    cell = np.clip(f1 / 30.0, 0, 1)
    dome = 1 - cell ** 2
    edge = np.clip((f2 - f1) / 6.0, 0, 1)
    tone = r.random(60)[ids]
    n = fbm(r, size, 16, 4)
    img = colour(base) * (0.55 + 0.45 * dome[..., None]) * (0.8 + 0.25 * tone[..., None])
    img *= (0.85 + 0.2 * n[..., None])
    # Eye sockets on the larger cells read as skulls at a distance.
    img = mix(colour(gap), img, edge ** 0.7)
    return to_u8(bands(img, 5, 0.35))


def stained_glass(seed, palette, size=512):
    """Irregular panes in lead: the mosaic of a tall lancet window."""
    r = rng(seed)
    f1, f2, ids = voronoi(r, size, 40)
    pal = np.asarray(palette, float)
    col = pal[r.integers(0, len(pal), 40)][ids]
    edge = np.clip((f2 - f1 - 2.0) / 2.0, 0, 1)
    n = fbm(r, size, 8, 4)
    img = col * (0.7 + 0.5 * n[..., None]) * edge[..., None]
    return to_u8(img)


def rose_glass(seed, palette, size=512, petals=12):
    """A rose window: rings of petals about the centre, lead between the rings and spokes.

    The texture spans the window's disc once, so the window's UVs must cover [0, 1]."""
    r = rng(seed)
    ys, xs = (np.mgrid[0:size, 0:size] + 0.5) / size * 2 - 1
    rad = np.hypot(xs, ys)
    ang = np.arctan2(ys, xs) / (2 * np.pi) % 1.0
    rings = np.array([0.0, 0.18, 0.42, 0.7, 1.01])
    ring = np.clip(np.searchsorted(rings, rad) - 1, 0, len(rings) - 2)
    count = np.array([1, petals // 2, petals, petals * 2])[ring]
    sector = np.floor(ang * count).astype(int)
    local = ang * count - sector
    # Each petal is a pointed lobe: lead where the lobe's outline runs.
    lo, hi = rings[ring], rings[ring + 1]
    t = np.clip((rad - lo) / (hi - lo), 0, 1)
    lobe = np.abs(local - 0.5) * 2 - (1 - t) ** 0.7
    pal = np.asarray(palette, float)
    # Each ring alternates two colours round its petals and fills between them with a third.
    pick = r.integers(0, len(pal), (4, 3))
    col = np.where((lobe < 0)[..., None], pal[pick[ring, sector % 2]], pal[pick[ring, 2]])
    lead = (np.abs(rad[..., None] - rings[None, None, 1:]) < 0.012).any(axis=-1)
    lead |= np.abs(lobe) < 0.05
    lead |= (np.minimum(local, 1 - local) * count * 2 * np.pi * rad / count < 0.01) & (ring > 0)
    n = fbm(r, size, 8, 4)
    img = col * (0.65 + 0.55 * n[..., None])
    img = np.where(lead[..., None], 0.0, img) * (rad < 1.0)[..., None]
    return to_u8(img)


def lattice_glass(seed, palette, size=512, across=6):
    """Diamond quarries in a lead lattice, every third one a jewel of another colour."""
    r = rng(seed)
    ys, xs = (np.mgrid[0:size, 0:size] + 0.5) / size
    u, v = (xs + ys) * across, (xs - ys) * across
    iu, iv = np.floor(u).astype(int), np.floor(v).astype(int)
    fu, fv = u - iu, v - iv
    pal = np.asarray(palette, float)
    jewel = ((iu - iv) % 3 == 0) & ((iu + iv) % 2 == 0)
    col = np.where(jewel[..., None], pal[1 + (iu % (len(pal) - 1))], pal[0])
    lead = (np.minimum(fu, 1 - fu) < 0.05) | (np.minimum(fv, 1 - fv) < 0.05)
    n = fbm(r, size, 8, 4)
    centre = 1 - 0.5 * np.maximum(np.abs(fu - 0.5), np.abs(fv - 0.5))
    img = col * (0.45 + 0.5 * n[..., None] + 0.3 * centre[..., None])
    return to_u8(np.where(lead[..., None], 0.0, img))


def moon(seed, size=256, lit=(1.0, 0.97, 0.88), mare=(0.55, 0.58, 0.66)):
    """A full moon's face for an unlit disc: dark seas, bright rayed craters, a darker limb.

    The face spans [0, 1] in UV, its disc touching the edges."""
    r = rng(seed)
    ys, xs = (np.mgrid[0:size, 0:size] + 0.5) / size * 2 - 1
    rad = np.minimum(np.hypot(xs, ys), 1.0)
    seas = fbm(r, size, 3, 5, 0.55)
    img = mix(colour(lit), colour(mare), np.clip((seas - 0.5) * 3.0, 0, 1) ** 0.8)
    for _ in range(10):
        cx, cy = r.uniform(-0.8, 0.8, 2)
        cr = r.uniform(0.03, 0.09)
        d = np.hypot(xs - cx, ys - cy) / cr
        rim = np.exp(-((d - 1.0) / 0.25) ** 2)
        img = img * (1 - 0.1 * np.clip(1.2 - d, 0, 1)[..., None]) + 0.08 * rim[..., None]
    # Limb darkening: a sphere lit from the viewer's side.
    img = img * (0.55 + 0.45 * np.sqrt(1 - rad ** 2))[..., None]
    return to_u8(np.clip(img, 0, 1))


def lava(seed, size=512):
    r = rng(seed)
    f1, f2, _ = voronoi(r, size, 35)
    crack = 1 - np.clip((f2 - f1) / 7.0, 0, 1)
    n = fbm(r, size, 6, 5)
    heat = np.clip(crack ** 1.5 + (n - 0.55) * 1.5, 0, 1)
    hot = mix(colour((0.35, 0.02, 0.0)), colour((1.0, 0.55, 0.08)), heat)
    hot = mix(hot, colour((1.0, 0.9, 0.5)), np.clip(heat - 0.8, 0, 1) * 4)
    return to_u8(hot)


def lava_flow(seed, size=256):
    """Streaks running down the texture's V axis, for falls of lava."""
    r = rng(seed)
    n = fbm(r, size, 8, 5)
    # Crust: dark clots drawn out along the flow, which show its speed once the fall moves.
    crust = ndimage.zoom(r.random((32, 4)), (size / 32, size / 4), order=3, mode="grid-wrap")[:size, :size]
    xs = np.arange(size) / size
    streak = 0.5 + 0.5 * np.sin((xs[None, :] * 6 + n * 2) * 2 * np.pi)
    heat = np.clip(streak * 0.55 + n * 0.7 - 0.15, 0, 1) * np.clip((crust.T - 0.2) * 2.5, 0.15, 1)
    img = mix(colour((0.25, 0.02, 0.0)), colour((1.0, 0.5, 0.06)), heat)
    img = mix(img, colour((1.0, 0.92, 0.55)), np.clip(heat - 0.75, 0, 1) * 3)
    return to_u8(img)


def clouds(seed, base, shadow, size=512):
    r = rng(seed)
    n = fbm(r, size, 4, 7, 0.55)
    img = mix(colour(shadow), colour(base), np.clip((n - 0.3) * 1.8, 0, 1))
    return to_u8(img)


def metal(seed, base, size=256):
    r = rng(seed)
    n = fbm(r, size, 16, 5)
    scratch = noise(r, size, 64)
    img = colour(base) * (0.75 + 0.3 * n[..., None] + 0.1 * scratch[..., None])
    return to_u8(bands(img, 6, 0.25))


def feathers(seed, base, tip, size=256):
    r = rng(seed)
    ys, xs = np.mgrid[0:size, 0:size] / size
    rows = np.floor(ys * 10)
    u = xs * 8 + (rows % 2) * 0.5
    f = u - np.floor(u)
    v = ys * 10 - rows
    shape = np.clip(1 - np.abs(f - 0.5) * 2 - v * 0.3, 0, 1)
    n = fbm(r, size, 16, 4)
    img = mix(colour(tip), colour(base), (shape * 0.8 + n * 0.2)[..., None])
    return to_u8(img)


def solid(c, size=4):
    return to_u8(np.ones((size, size, 3)) * colour(c))


def emissive_spots(seed, warm, size=256, count=90):
    """Tiny points of light on black: distant candles, stars, embers in a wall."""
    r = rng(seed)
    img = np.zeros((size, size, 3))
    pts = r.integers(0, size, (count, 2))
    for x, y in pts:
        img[y, x] = warm
    img = ndimage.gaussian_filter(img, (1.2, 1.2, 0))
    return to_u8(np.clip(img * 6, 0, 1))
