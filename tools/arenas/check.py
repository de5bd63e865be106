"""Checks generated arena scenes: `check.py SCENE_DIR VALIDATOR_SCRIPT VALIDATOR_DIR`.

For every arena: the scene parses, holds the nodes the game looks for by name (an empty
`ground` with the floor below it, the props each arena's motion and fire need), no named
prop carries a mesh of its own (the game ignores such nodes), every number is finite, and a
second generator run writes the same bytes, and the Khronos validator finds nothing to report.
"""

import filecmp
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from kit import FLOORS  # noqa: E402
from preview import accessor, read_glb  # noqa: E402

PROPS = ("lamp_", "float_", "halo_", "fly_", "wing_", "pass_", "spin_", "swing_")

# What each arena must hold, as name prefixes (or whole names) of prop nodes.
REQUIRED = {
    "firmament": ["float_s", "float_rock", "halo_", "lamp_0", "lamp_1"],
    "helheim": ["lamp_0", "lamp_1"],
    "cathedral": ["lamp_candle_0", "lamp_candle_1", "swing_blade_0", "swing_blade_1", "swing_blade_2"],
    "throne": ["lamp_0", "lamp_1", "swing_chandelier_0"],
    "masquerade": ["pass_1", "pass_2", "pass_3", "pass_4", "lamp_candle_0", "lamp_candle_1"],
    "aerie": ["fly_raven_", "wing_r", "wing_l"],
    "ossuary": ["spin_hand_hour", "spin_hand_minute", "swing_pendulum", "lamp_candle_0", "lamp_candle_1"],
    "ninth": ["lamp_0", "lamp_1", "lamp_2", "lamp_3"],
}
MATERIALS = {"ninth": ["LavaFall", "Coal", "BowlTrim", "OldIce"], "firmament": ["Moon"], "helheim": ["OldIce"]}


def wet_floor(arena_id):
    """The floor material that the arena file's optics name, if it names one."""
    text = open(os.path.join(HERE, "..", "..", "assets", "arenas", f"{arena_id}.ron"), encoding="utf-8").read()
    found = re.search(r'floor:\s*\(\s*"([^"]+)"', text)
    return found.group(1) if found else None


def check(path, arena_id):
    faults = []
    doc, blob = read_glb(path)
    nodes = doc["nodes"]
    names = [n.get("name", "") for n in nodes]
    ground = [n for n in nodes if n.get("name") == "ground"]
    if len(ground) != 1:
        faults.append("needs exactly one node named ground")
    elif "mesh" in ground[0] or not ground[0].get("children"):
        faults.append("ground must be an empty node with the floor below it")
    else:
        floor = nodes[ground[0]["children"][0]]
        mats = [doc["materials"][p["material"]]["name"] for p in doc["meshes"][floor["mesh"]]["primitives"]]
        want = wet_floor(arena_id) or FLOORS[arena_id]
        if mats != [want]:
            faults.append(f"the floor's material is {mats}, but the arena file names {want}")
    for n in nodes:
        name = n.get("name", "")
        # A prop's geometry hangs below it in `{name}_mesh`; the prop node itself stays empty.
        if name.startswith(PROPS) and not name.endswith("_mesh") and "mesh" in n:
            faults.append(f"{name} carries a mesh: the game would not discover it")
    for want in REQUIRED[arena_id]:
        if not any(nm == want or (want.endswith("_") or not want[-1].isdigit()) and nm.startswith(want)
                   for nm in names):
            faults.append(f"no node {want}")
    material_names = {m["name"] for m in doc.get("materials", [])}
    for want in MATERIALS.get(arena_id, []):
        if want not in material_names:
            faults.append(f"no material {want}")
    if len(set(names)) != len(names):
        faults.append("node names repeat")
    tris = 0
    for mesh in doc["meshes"]:
        for prim in mesh["primitives"]:
            pos = accessor(doc, blob, prim["attributes"]["POSITION"])
            if not np.isfinite(pos).all():
                faults.append(f"{mesh['name']}: positions not finite")
            tris += doc["accessors"][prim["indices"]]["count"] // 3
    if tris > 60000:
        faults.append(f"{tris} triangles, more than the budget of 60000")
    return faults


def main(argv):
    if len(argv) != 4:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 2
    scenes = argv[1]
    faults = []
    ids = sorted(REQUIRED)
    for arena_id in ids:
        path = os.path.join(scenes, f"{arena_id}.glb")
        if not os.path.exists(path):
            faults.append(f"{arena_id}: missing {path}")
            continue
        faults += [f"{arena_id}: {f}" for f in check(path, arena_id)]
    with tempfile.TemporaryDirectory() as again:
        subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), again], check=True,
                       stdout=subprocess.DEVNULL)
        for arena_id in ids:
            if not filecmp.cmp(os.path.join(scenes, f"{arena_id}.glb"), os.path.join(again, f"{arena_id}.glb"),
                               shallow=False):
                faults.append(f"{arena_id}: a second run wrote other bytes")
    out = subprocess.run(["node", argv[2], argv[3]] + [os.path.join(scenes, f"{i}.glb") for i in ids],
                         check=True, capture_output=True, text=True).stdout
    for report in json.loads(out):
        for m in report["messages"]:
            faults.append(f"{os.path.basename(report['file'])}: {m}")
        if report["errors"]:
            faults.append(f"{os.path.basename(report['file'])}: {report['errors']} validation errors")
    for f in faults:
        print(f)
    print(f"{len(ids) - len({f.split(':')[0] for f in faults})} passed, "
          f"{len({f.split(':')[0] for f in faults})} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
