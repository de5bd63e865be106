"""Paints every interface picture into an asset folder's "ui" folder.

    generate.py OUT_DIR FONT_TTF [--models DIR] [--arenas SCENES DEFS] [--sheet SHEET.png] [--only NAME ...]
    generate.py --list [--arenas SCENES DEFS]

--list prints the file names it writes, one a line, for the build to declare them.

OUT_DIR receives NAME.png for the pictures below, portraits/ID.png and busts/ID.png for
each fighter: rendered from the fighter models in --models (ID.glb), painted silhouettes
without it. With --arenas, arenas/ID.png is each arena's preview, from its scene
SCENES/ID.glb and its definition DEFS/ID.ron. The same sources give the same bytes: every
picture seeds its own noise.
"""

import argparse
from concurrent.futures import ProcessPoolExecutor
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emblem  # noqa: E402
import figures  # noqa: E402
import likeness  # noqa: E402
import pieces  # noqa: E402
import vistas  # noqa: E402
from paint import SOOT, Canvas, write_png  # noqa: E402


def pictures(font, models=None, arenas=None):
    """Name -> painter; names are paths under "ui" without the extension."""
    out = {
        "bar": pieces.bar,
        "blood": pieces.blood,
        "hurt": pieces.hurt,
        "portrait": pieces.portrait_frame,
        "chains": pieces.chains,
        "candle_cold": lambda: pieces.candle(False),
        "candle_lit": lambda: pieces.candle(True),
        "seal_cold": lambda: pieces.seal(False),
        "seal_lit": lambda: pieces.seal(True),
        "clock": pieces.clock,
        "band": pieces.band,
        "frame": pieces.frame,
        "arrow": pieces.arrow,
        "logo_thorn": emblem.thorn,
        "logo_word": lambda: emblem.word(font),
        "logo_glow": emblem.glow,
    }
    for fid in figures.FIGHTERS:
        if models:
            glb = os.path.join(models, fid + ".glb")
            out[f"portraits/{fid}"] = lambda glb=glb, fid=fid: likeness.portrait(glb, fid)
            out[f"busts/{fid}"] = lambda glb=glb, fid=fid: likeness.bust(glb, fid)
        else:
            out[f"portraits/{fid}"] = lambda fid=fid: figures.portrait(fid)
            out[f"busts/{fid}"] = lambda fid=fid: figures.bust(fid)
    if arenas:
        scenes, defs = arenas
        for aid in vistas.ARENAS:
            out[f"arenas/{aid}"] = lambda aid=aid: vistas.vista(os.path.join(scenes, aid + ".glb"),
                                                                os.path.join(defs, aid + ".ron"))
    return out


def sheet(images, path, cell=300):
    """All pictures on one dark page, each fitted into a cell, to look at them together."""
    cols = 8
    rows = (len(images) + cols - 1) // cols
    page = np.zeros((rows * cell, cols * cell, 4))
    checker = ((np.add.outer(np.arange(cell) // 12, np.arange(cell) // 12) % 2) * 0.04 + 0.08)
    for i, (name, img) in enumerate(images):
        r, c = divmod(i, cols)
        h, w = img.shape[:2]
        k = min((cell - 12) / w, (cell - 12) / h, 4)
        nh, nw = max(int(h * k), 1), max(int(w * k), 1)
        yi = (np.arange(nh) / k).astype(int).clip(0, h - 1)
        xi = (np.arange(nw) / k).astype(int).clip(0, w - 1)
        small = img[yi][:, xi]
        tile = np.zeros((cell, cell, 3)) + checker[..., None] + SOOT
        y0, x0 = (cell - nh) // 2, (cell - nw) // 2
        a = small[..., 3:]
        tile[y0:y0 + nh, x0:x0 + nw] = small[..., :3] * a + tile[y0:y0 + nh, x0:x0 + nw] * (1 - a)
        page[r * cell:(r + 1) * cell, c * cell:(c + 1) * cell, :3] = tile
    page[..., 3] = 1
    write_png(path, page)


def paint_one(job):
    name, font, out, keep, models, arenas = job
    path = os.path.join(out, name + ".png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    cv: Canvas = pictures(font, models, arenas)[name]()
    cv.save(path)
    return name, (cv.straight() if keep else None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", nargs="?")
    ap.add_argument("font", nargs="?")
    ap.add_argument("--sheet")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--models")
    ap.add_argument("--arenas", nargs=2, metavar=("SCENES", "DEFS"))
    args = ap.parse_args()
    names = list(pictures(None, args.models, args.arenas))
    if args.list:
        print("\n".join(n + ".png" for n in names))
        return
    if not args.out or not args.font:
        ap.error("OUT_DIR and FONT_TTF are needed")
    if not os.path.isfile(args.font):
        sys.exit(f"cannot read {args.font}: no such file")
    for glb in [os.path.join(args.models, f + ".glb") for f in figures.FIGHTERS] if args.models else []:
        if not os.path.isfile(glb):
            sys.exit(f"cannot read {glb}: no such file")
    jobs = [(n, args.font, args.out, bool(args.sheet), args.models, args.arenas)
            for n in names if not args.only or n in args.only]
    # The slow ones (the rendered arenas, then the fighters) first, so the pool ends together.
    jobs.sort(key=lambda j: (not j[0].startswith("arenas/"), not j[0].startswith("busts/")))
    # Each picture seeds its own noise, so the pool's order changes nothing in the files. A
    # worker killed for want of memory fails the run instead of leaving the pool waiting.
    with ProcessPoolExecutor(min(len(jobs), os.cpu_count() or 1)) as pool:
        shown = list(pool.map(paint_one, jobs))
    if args.sheet:
        sheet(shown, args.sheet)


if __name__ == "__main__":
    main()
