"""Busts and portraits rendered from the fighter models: head and shoulders for a portrait,
head to waist for a bust, key-lit from the upper front with each fighter's own rim colour.

The models are read and posed by the fighter tools' CPU preview; this module frames them,
renders at twice the size and filters down, so that edges are smooth and the result is the
same bytes on every run.
"""

import os
import sys

import numpy as np

from paint import tool_preview, SOOT, Canvas  # noqa: E402

preview = tool_preview("fighters", "fighter_preview")

# The turn towards the picture's left: a bust on the right of the screen looks inwards, and
# the pages mirror the one on the left.
YAW = -0.42
SUPER = 2
# The height of a person's head joint, metres, for which the framings below are set.
HEAD_HEIGHT = 1.62


def _meshes(path):
    meshes = preview.gather(path, "idle", 0.0)
    doc, binary = preview.read_glb(path)
    world, _ = preview.posed(doc, binary, "idle", 0.0)
    names = [n["name"] for n in doc["nodes"]]
    head = world[names.index("Head")][:3, 3]
    return meshes, head


def _render(path, fid, size, span, head_at):
    """RGB and coverage at `size`: `span` metres of height, the head's centre at `head_at`
    (fractions of the picture)."""
    meshes, head = _meshes(path)
    n = size * SUPER
    # Tall fighters have larger heads: the framing grows with the height of the head.
    scale = n / (span * max(head[1], 0.5) / HEAD_HEIGHT)
    rot = np.array([[np.cos(YAW), 0, np.sin(YAW)], [0, 1, 0], [-np.sin(YAW), 0, np.cos(YAW)]])
    hx = (rot @ head)[0]
    centre_x = n * head_at[0] - hx * scale
    y0 = n * head_at[1] + head[1] * scale
    rgb, covered = preview.render(meshes, n, n, YAW, preview.RIMS.get(fid, (1, 1, 1)), centre_x, scale, y0,
                                  coverage=True)
    # Box filter down to the picture's size.
    rgb = rgb.reshape(size, SUPER, size, SUPER, 3).mean(axis=(1, 3))
    a = covered.astype(np.float64).reshape(size, SUPER, size, SUPER).mean(axis=(1, 3))
    return rgb, a


def _rim(fid):
    return np.asarray(preview.RIMS.get(fid, (1, 1, 1)), dtype=np.float64)


def _edge_fade(size, width=0.12):
    """Coverage that dies out towards the left, right and top edges: wings, swords and horns
    that reach past the picture fade away instead of ending in a straight cut."""
    t = (np.arange(size) + 0.5) / size
    side = np.clip(np.minimum(t, 1 - t) / width, 0, 1)
    top = np.clip(t / width, 0, 1)
    return (top[:, None] * side[None, :]) ** 1.5


def _corner_fade(size, radius=0.3):
    """Coverage that dies out into both upper corners: a page's heading stands between two
    busts, and a raised sceptre or a wing tip there would cross its first or last letters."""
    t = (np.arange(size) + 0.5) / size
    side = np.minimum(t, 1 - t)[None, :] / radius
    down = t[:, None] / radius
    d = np.hypot(side, down)
    return np.clip((d - 0.65) / 0.35, 0, 1) ** 2


def bust(path, fid, size=660):
    rgb, a = _render(path, fid, size, 1.1, (0.5, 0.36))
    a = a * _edge_fade(size) * _corner_fade(size)
    cv = Canvas(size, size)
    # A round aura behind the figure that dies out inside the picture.
    r = np.hypot(cv.X - size / 2, cv.Y - size * 0.45) / (size * 0.47)
    cv.glow(_rim(fid) * 0.35, 0.3 * np.clip(1 - r, 0, 1) ** 2)
    cv.over(rgb, a)
    # The name is written over the lower part: fade it out.
    fade = np.clip(1 - (cv.Y - size * 0.68) / (size * 0.32), 0, 1) ** 1.5
    cv.c *= fade[..., None]
    return cv


def portrait(path, fid, size=256):
    rgb, a = _render(path, fid, size, 0.7, (0.5, 0.55))
    cv = Canvas(size, size)
    ground = np.exp(-(((cv.X - size * 0.5) / (size * 0.5)) ** 2 + ((cv.Y - size * 0.4) / (size * 0.5)) ** 2))
    # Each fighter's own rim colour lights the ground behind the head, so that small dark
    # figures still part from it and from each other.
    cv.over(SOOT * 1.2 + _rim(fid) * 0.32 * ground[..., None], np.ones((size, size)))
    cv.over(np.clip(rgb * 1.35, 0, 1), a * _edge_fade(size, 0.06))
    vignette = np.clip(np.hypot(cv.X / size - 0.5, cv.Y / size - 0.5) * 1.6 - 0.45, 0, 1)
    cv.over(SOOT, vignette * 0.7)
    return cv


def model_path(models, fid):
    return os.path.join(models, fid + ".glb")
