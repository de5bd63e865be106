#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/<target>/ beside this file.

Each seed is a small valid input of its target's format that takes the reader, or the
code behind it, down a path of its own. Shipped data files (fighters, looks, arenas,
trials) are added by scripts/fuzz.sh at run time rather than copied here.
Run it again after a format changes; it rewrites every seed it makes.
"""
import json
import random
import re
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def write(target, name, data):
    folder = HERE / target
    folder.mkdir(exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def replays():
    base = (ROOT / "kestrune_sim/testdata/bruiser_caster.replay").read_text()
    short = re.sub(r"inputs:\[.*?\]", "inputs:[(99,0,0),(30,4,8),(12,256,258)]", base, flags=re.S)
    variants = {
        # Played to the end of a round against the two test fighters.
        "short.replay": short,
        "one_round.replay": short.replace("rounds_to_win:2", "rounds_to_win:1").replace("boss:true", "boss:false"),
        "low_health.replay": short.replace("health:(100,90)", "health:(1,1)").replace("round_seconds:60", "round_seconds:5"),
        "empty_inputs.replay": re.sub(r"inputs:\[.*?\]", "inputs:[]", base, flags=re.S),
        "huge_count.replay": re.sub(r"inputs:\[.*?\]", "inputs:[(4000000000,3,5),(1,0,0)]", base, flags=re.S),
        # Refused before any step: fighters of another fingerprint, an older version.
        "other_hash.replay": re.sub(r"data_hash:\d+", "data_hash:1", short),
        "old_version.replay": short.replace("version:4", "version:3"),
        "unknown_ids.replay": short.replace('("bruiser","caster")', '("nobody","caster")'),
    }
    for name, text in variants.items():
        write("replay", name, text)
    write("replay", "trials.ron", '{\n    "bruiser": [\n        Trial(gap: 600, steps: [(0, "lp"), (2, "lp2")]),\n'
          '    ],\n    "caster": [\n        Trial(gap: 0, steps: []),\n    ],\n}\n')


# The world target reads every number from the end of its input, one value per call, in
# this order: a flag and, when it is set, a value per number it may change; then the rules
# and the side; then one 16-bit input word per step.
# 199 flags with the fighter as it stands in fuzz_world.cpp (counted by reading a file of
# zeros); a seed made for another count still plays, with its numbers shifted.
TWEAKS = 199


def world_seed(rng, changes, rounds, seconds, health, boss, second, steps, style):
    values = []  # (format, value) in the order they are taken
    for i in range(TWEAKS):
        if i in changes:
            values.append(("B", 1))
            values.append(changes[i])
        else:
            values.append(("B", 0))
    values.append(("B", rounds))
    values.append(("B", seconds))
    values.append(("<i", health[0]))
    values.append(("<i", health[1]))
    values.append(("B", boss))
    values.append(("B", second))
    for step in range(steps):
        if style == "mash":
            word = rng.getrandbits(16)
        elif style == "walk":
            word = 0x8 if (step // 60) % 2 == 0 else 0x4
        else:  # press one button after another with pauses
            word = (1 << (4 + (step // 20) % 8)) if step % 20 < 3 else 0
        values.append(("<H", word))
    # Integral values are taken from the back, their bytes last byte first.
    out = bytearray()
    for fmt, v in values:
        out[:0] = bytes(reversed(struct.pack(fmt, v)))
    return bytes(out)


def worlds():
    rng = random.Random(7)
    write("world", "plain_mash", world_seed(rng, {}, 2, 5, (100, 100), 0, 0, 1200, "mash"))
    write("world", "plain_buttons", world_seed(rng, {}, 1, 3, (100, 100), 1, 1, 900, "buttons"))
    write("world", "walk", world_seed(rng, {}, 3, 2, (1000, 50), 0, 0, 600, "walk"))
    # A few numbers changed: health, speeds, gravity; the first move's cost and hit.
    changes = {0: ("<i", 5), 1: ("<i", 400), 7: ("<i", 1)}
    write("world", "tweaked_mash", world_seed(rng, changes, 2, 5, (100, 100), 0, 1, 1500, "mash"))
    write("world", "zero_rules", world_seed(rng, {}, 0, 0, (0, -1), 1, 0, 200, "mash"))


def saves():
    default = json.loads((ROOT / "kestrune_game/testing/testdata/default_save.json").read_text())
    write("save", "default.json", json.dumps(default, indent=2))
    full = json.loads(json.dumps(default))
    full["progress"] = {"arcade_clears": ["lucifer", "hel"],
                        "tables": {"arcade": [{"initials": "ABC", "score": 120000, "fighter": "hel"}]}}
    full["learned"] = {"lessons": 5, "combos": {"lucifer": 3, "reaper": 6}}
    full["settings"].update({"music": 0, "effects": 10, "gore": "Off", "quality": "Low", "language": "German",
                             "fullscreen": True, "large": True, "markers": True, "calm": True, "rumble": False,
                             "seconds": 30, "level": "Torment", "initials": "ZZZ"})
    write("save", "changed.json", json.dumps(full))
    write("save", "minimal.json", '{"version": 1}')
    write("save", "future_version.json", '{"version": 2, "settings": {"music": 3}}')
    write("save", "wrong_types.json", '{"version": 1, "settings": {"music": "loud", "controls": {"keys": 5}}}')
    controls = default["settings"]["controls"]
    write("controls", "default.json", json.dumps(controls))
    swapped = json.loads(json.dumps(controls))
    swapped["keys"][0][4], swapped["keys"][1][4] = swapped["keys"][1][4], swapped["keys"][0][4]
    swapped["pads"][1] = [0, 1, 2, 3, 11, 12, 13, 14]
    write("controls", "changed.json", json.dumps(swapped))
    write("controls", "repeated.json", json.dumps({"keys": [["KeyW"] * 11, ["Nothing", "F5"]], "pads": [[99] * 8]}))
    write("controls", "empty.json", "{}")


def command_lines():
    lines = {
        "match": ["--p1", "hel", "--p2", "devil", "--arena", "ossuary"],
        "mode": ["--mode", "survival", "--size", "1280x720", "--mute"],
        "script": ["--script", "ok,ok,down,wait:1.5,shot:a.png", "--autoplay"],
        "replay": ["--replay", "a.replay", "--screenshot-at", "600", "--screenshot", "b.png"],
        "record": ["--mash", "7", "--boxes", "--record", "a.replay", "--gore", "reduced"],
        "finisher": ["--finisher", "bow", "--swap", "--judgment"],
        "show": ["--show", "morningstar", "--fps"],
        "probe": ["--arena", "aerie", "--probe", "aerie.probe", "--empty"],
        "help": ["--help"],
        "version": ["--version"],
        "bad": ["--size", "12x", "--mode", "nowhere"],
    }
    for name, args in lines.items():
        write("cli", name, "\0".join(args))


def main():
    replays()
    worlds()
    saves()
    command_lines()


if __name__ == "__main__":
    main()
