"""The arena previews of the arena select page: each arena's scene seen from the fight
camera, in its own fog, sky, key light and fire colour as its definition gives them.

The scene is drawn by the arena tools' software rasteriser; the definition's numbers are
read from its `.ron` file with patterns, as this needs only a handful of them.
"""

import os
import re
import sys

import numpy as np

from paint import tool_preview, Canvas  # noqa: E402

preview = tool_preview("arenas", "arena_preview")

ARENAS = ["firmament", "helheim", "cathedral", "throne", "masquerade", "aerie", "ossuary", "ninth"]
SIZE = (1030, 580)
# The fight camera's lens and its place before the fighters stand in the way.
EYE, TARGET, FOV = (0, 1.5, 7.0), (0, 1.4, 0), 34
FOG, AMBIENT, EXPOSURE = 0.6, 0.35, 1.7
NUM = r"(-?[0-9.]+)"
TRIPLE = rf"\(\s*{NUM},\s*{NUM},\s*{NUM}\s*\)"


def _triple(text, pattern):
    m = re.search(pattern, text, re.S)
    return None if m is None else np.array([float(v) for v in m.groups()[:3]])


def look(ron):
    """The few numbers of an arena definition that colour its preview."""
    text = open(ron, encoding="utf-8").read()
    fog = re.search(rf"fog:\s*\({TRIPLE},\s*{NUM}\)", text)
    ambient = re.search(rf"ambient:\s*\({NUM},\s*{TRIPLE}", text)
    night = _triple(text, rf"night:\s*{TRIPLE}")
    horizon = _triple(text, rf"horizon:\s*\({TRIPLE}")
    beam = re.search(rf"Beam\({TRIPLE},\s*{NUM},\s*{TRIPLE}\)", text)
    fire = re.search(rf"fire:\s*\(\({NUM},\s*{NUM},\s*{NUM},\s*{NUM}\),\s*{TRIPLE}", text)
    out = {}
    if fog:
        v = [float(x) for x in fog.groups()]
        # The game's fog thins faster than the rasteriser's squared falloff.
        out["fog"] = (v[0], v[1], v[2], v[3] * FOG)
    if night is not None and horizon is not None:
        # The upper colour lights the scene as its ambient: the definition's sky light.
        top = horizon * 0.6 + night * 0.4
        if ambient:
            top = np.array([float(x) for x in ambient.groups()[1:4]]) * AMBIENT
        out["sky"] = (tuple(top), tuple(night))
    if beam:
        v = [float(x) for x in beam.groups()]
        col = np.array(v[:3])
        out["key_col"] = tuple(col / max(col.max(), 1e-6))
        out["key"] = tuple(v[4:7])
    if fire:
        out["fire"] = tuple(float(x) for x in fire.groups()[4:7])
    return out


def vista(scene, ron):
    """The preview picture: opaque, at the page's size."""
    img = preview.render(scene, eye=EYE, target=TARGET, fov=FOV, size=SIZE, exposure=EXPOSURE, **look(ron))
    cv = Canvas(*SIZE)
    cv.over(img, np.ones(img.shape[:2]))
    return cv
