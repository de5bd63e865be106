"""Writes the arena scenes: `gen.py OUT_DIR [ID ...]` (all eight when no id is given)."""

import os
import sys
import zlib
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from arenas import ARENAS  # noqa: E402


def build(job):
    arena_id, out = job
    # Each arena's random numbers depend only on its id.
    seed = zlib.crc32(arena_id.encode())
    arena = ARENAS[arena_id](seed)
    path = os.path.join(out, f"{arena_id}.glb")
    tmp = path + ".tmp"
    arena.write(tmp)
    os.replace(tmp, path)
    return arena_id, arena.triangles()


def main(argv):
    if len(argv) < 2:
        print("usage: gen.py OUT_DIR [ID ...]", file=sys.stderr)
        return 2
    out = argv[1]
    ids = argv[2:] or list(ARENAS)
    unknown = [i for i in ids if i not in ARENAS]
    if unknown:
        print(f"unknown arena {unknown[0]}", file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    with ProcessPoolExecutor(min(len(ids), os.cpu_count() or 1)) as pool:
        for arena_id, tris in pool.map(build, [(i, out) for i in ids]):
            print(f"{arena_id}: {tris} triangles")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
