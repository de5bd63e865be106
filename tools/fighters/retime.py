"""Times the looks' strikes to the fighters' frames: python3 retime.py [SOURCE_DIR]

Not part of the build: run it after a fighter file's start-up frames or a look's strikes
change, then rebuild the models. For every strike it keeps the clip's contact times (the
times `strikes.json` keys the contact poses at) and chooses `from` so that the wind-up
plays at the speed of the game: the clip starts as far before its contact time as the
move's first hit lies after the move's start (for the quickest move that shares the strike). A hold does the same up to the throw's
release. `to` stays the clip's last time, where the stance is back. A strike that hits more
than once also moves the clip's later contact times in `strikes.json` so that the clip runs
from hit to hit at the pace of its wind-up (the strike with the most hits of those sharing a
clip decides).
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STEP = 1.0 / 60.0


def _block(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] in "([{":
            depth += 1
        elif text[i] in ")]}":
            depth -= 1
            if depth == 0:
                return text[start:i + 1]
    raise ValueError("unbalanced brackets")


def _field(text, name):
    """The bracketed value of a field, or None."""
    at = re.search(r"\b" + name + r":\s*", text)
    if not at:
        return None
    return _block(text, at.end())


def read_moves(path):
    """Each move's id, look name, total, hit frames and throw release."""
    text = re.sub(r"//[^\n]*", "", open(path).read())
    body = _block(text, text.index("[", text.index("moves:")))
    moves, i = [], 1
    while (j := body.find("(id:", i)) >= 0:
        move = _block(body, j)
        i = j + len(move)
        # Fields of the move itself, with every nested record taken out.
        top = move[1:-1]
        while True:
            flat = re.sub(r"[(\[][^()\[\]]*[)\]]", "", top)
            if flat == top:
                break
            top = flat
        hits = _field(move, "hits")
        throw = _field(move, "throw")
        shot = _field(move, "projectile")
        frames = [int(h) for h in re.findall(r"\(from:\s*(\d+)", hits or "")]
        if not frames and throw:
            frames = [int(re.search(r"active:\s*\((\d+)", throw).group(1))]
            if shot:
                frames[0] = min(frames[0], int(re.search(r"spawn:\s*(\d+)", shot).group(1)))
        elif not frames and shot:
            frames = [int(re.search(r"spawn:\s*(\d+)", shot).group(1))]
        total = int(re.search(r"total:\s*(\d+)", top).group(1))
        if not frames:
            frames = [total * 0.5]
        release = None
        if throw:
            release = int(re.search(r"release:\s*(\d+)", throw).group(1))
        mid = re.search(r'id:\s*"(\w+)"', move).group(1)
        clip = re.search(r'clip:\s*"(\w+)"', top)
        moves.append({"id": mid, "look": clip.group(1) if clip else mid, "total": total,
                      "frames": frames, "release": release})
    return moves


STRIKE = re.compile(r'(?P<head>"(?P<name>\w+)": Strike\(clip: "(?P<clip>\w+)", )from: (?P<from>[\d.]+), '
                    r'hit: (?P<hit>[\d.]+),(?P<more> more: \[[\d., ]*\],)? to: (?P<to>[\d.]+)')


def _time(x):
    s = f"{x:.3f}".rstrip("0")
    return s + "0" if s.endswith(".") else s


def retime(fid, source, timing):
    look_path = os.path.join(source, "assets", "looks", f"{fid}.ron")
    text = open(look_path).read()
    strikes = {m["name"]: m for m in STRIKE.finditer(text)}
    names = dict(re.findall(r'"(\w+)": "(\w+)"', text[text.index("moves: {"):]))
    # Where moves share a strike, the quickest of them decides: no wind-up plays faster
    # than its move.
    moves = read_moves(os.path.join(source, "assets", "fighters", f"{fid}.ron"))
    lead = {}
    for move in moves:
        name = names.get(move["look"], "slash")
        lead[name] = min(lead.get(name, 1e9), move["frames"][0] * STEP)
        if move["release"] is not None:
            hold = f"throwing_{move['look']}" if f"throwing_{move['look']}" in strikes else "throwing"
            lead[hold] = min(lead.get(hold, 1e9), move["release"] * STEP)

    # The later contacts follow the hits of the move that hits most often, at its wind-up's
    # pace; every strike that reads the clip then meets them.
    paced = {}
    for move in moves:
        name = names.get(move["look"], "slash")
        m = strikes.get(name)
        frames = move["frames"]
        if m is None or not m["more"] or len(frames) < 2 or frames[0] <= 0:
            continue
        clip = timing.get(m["clip"])
        if clip is None or len(clip.get("hits", [])) < 2:
            continue
        if len(frames) <= len(paced.get(m["clip"], [])):
            continue
        start = max(0.0, clip["hits"][0] - lead.get(name, frames[0] * STEP))
        pace = (clip["hits"][0] - start) / (frames[0] * STEP)
        times = [clip["hits"][0]]
        for k in range(1, min(len(frames), len(clip["hits"]))):
            times.append(round(times[-1] + (frames[k] - frames[k - 1]) * STEP * pace, 3))
        paced[m["clip"]] = times
    for clip, times in paced.items():
        timing[clip]["hits"][:len(times)] = times

    def one(m):
        name, clip = m["name"], m["clip"]
        keyed = timing.get(clip, {}).get("hits") or [float(m["hit"])]
        hit = keyed[0]
        more = ""
        if m["more"]:
            count = len(re.findall(r"[\d.]+", m["more"]))
            more = " more: [" + ", ".join(_time(t) for t in keyed[1:1 + count]) + "],"
        start = float(m["from"])
        if name in lead:
            start = round(max(0.0, hit - lead[name]), 2)
        return f'{m["head"]}from: {_time(start)}, hit: {_time(hit)},{more} to: {m["to"]}'

    new = STRIKE.sub(one, text)
    if new != text:
        open(look_path, "w").write(new)
        print(f"retime: {fid}: strikes retimed")


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..")
    path = os.path.join(HERE, "strikes.json")
    with open(path) as f:
        text = f.read()
    timing = json.loads(text)
    for fid in timing:
        retime(fid, source, timing[fid])
    # One clip a line, as the file is kept.
    lines = ["{"]
    for i, (fid, clips) in enumerate(timing.items()):
        lines.append(f' "{fid}": {{')
        for j, (clip, entry) in enumerate(clips.items()):
            tail = "," if j + 1 < len(clips) else ""
            lines.append(f'  "{clip}": {json.dumps(entry)}{tail}')
        lines.append(" }" + ("," if i + 1 < len(timing) else ""))
    lines.append("}")
    new = "\n".join(lines) + "\n"
    if new != text:
        with open(path, "w") as f:
            f.write(new)
        print("retime: strikes.json: contact times paced")


if __name__ == "__main__":
    main()
