"""Writes one glb per fighter: python3 generate.py OUT_DIR [id ...]"""

import multiprocessing
from concurrent.futures import ProcessPoolExecutor
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fighter  # noqa: E402
import roster  # noqa: E402


def one(args):
    fid, out = args
    start = time.time()
    tmp = os.path.join(out, f".{fid}.glb.part")
    tris = fighter.assemble(roster.describe(fid), tmp)
    os.replace(tmp, os.path.join(out, f"{fid}.glb"))
    return fid, tris, time.time() - start


def main():
    out = sys.argv[1]
    ids = sys.argv[2:] or list(roster.ROSTER)
    os.makedirs(out, exist_ok=True)
    # The fighters themselves are the parallelism.
    # A worker killed for want of memory fails the run instead of leaving the pool waiting.
    with ProcessPoolExecutor(min(len(ids), os.cpu_count() or 1), mp_context=multiprocessing.get_context("spawn")) as pool:
        for fid, tris, secs in pool.map(one, [(f, out) for f in ids]):
            print(f"fighters: {fid}: {tris} triangles in {secs:.1f} s")


if __name__ == "__main__":
    # One thread per worker also keeps every sum in the same order: the same bytes each run.
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        os.environ[var] = "1"
    main()
