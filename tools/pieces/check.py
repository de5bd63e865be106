"""Checks models/pieces.glb: python3 check.py MODELS_DIR VALIDATOR_DIR

It must pass the Khronos validator, hold the twelve meshes and four materials the effects
index, and come out byte for byte the same when generated again.
"""

import filecmp
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    models, validator = sys.argv[1:3]
    path = os.path.join(models, "pieces.glb")
    failures = []
    with open(path, "rb") as f:
        data = f.read()
    length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + length])
    if len(doc.get("meshes", [])) != 12:
        failures.append(f"{len(doc.get('meshes', []))} meshes, not 12")
    if len(doc.get("materials", [])) != 4:
        failures.append(f"{len(doc.get('materials', []))} materials, not 4")
    runner = os.path.join(HERE, "..", "validate_gltf.mjs")
    if not os.path.isdir(os.path.join(validator, "gltf-validator")):
        failures.append(f"validator not installed in {validator}: run scripts/setup.sh")
    else:
        out = subprocess.run(["node", runner, validator, path], capture_output=True, text=True, check=True).stdout
        for r in json.loads(out):
            if r["errors"] or r["warnings"]:
                failures.append(f"{r['errors']} errors, {r['warnings']} warnings: " + "; ".join(r["messages"][:5]))
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), tmp], check=True, capture_output=True)
        if not filecmp.cmp(path, os.path.join(tmp, "pieces.glb"), shallow=False):
            failures.append("a second run gives different bytes")
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
