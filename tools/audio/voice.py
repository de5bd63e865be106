"""Speaks the announcer's lines into Ogg Vorbis files.

    voice.py OUT_DIR

Every line goes through the same chain, so they sound like one speaker: espeak-ng with a
low, slow male voice, then sox lowers the pitch, adds weight below 200 Hz, a little
saturation and a large hall. sox runs with -R so its dither is not random.
"""

import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from common import encode

NUMBERS = ["one", "two", "three", "four", "five"]
FIGHTERS = {"lucifer": "Lucifer", "hel": "Hel", "lord": "The Lord", "queen": "The Queen",
            "marquis": "The Marquis", "harpy": "The Harpy", "reaper": "The Reaper", "devil": "The Devil"}

LINES = {f"say_round_{i + 1}": f"Round {n}." for i, n in enumerate(NUMBERS)}
LINES.update({
    "say_round_last": "The last one.",
    "say_fight": "Fight!",
    "say_rise": "Rise!",
    "say_untouched": "Untouched.",
    "say_draw": "Draw.",
    "say_judgment": "Pass judgment.",
    "say_damnation": "Damnation!",
    "say_stage": "Claimed by the abyss.",
})
LINES.update({f"say_wins_{fid}": f"{name} wins." for fid, name in FIGHTERS.items()})

SPEAKER = ["espeak-ng", "-v", "en-gb+m3", "-s", "118", "-p", "18", "-g", "4"]
CHAIN = ["rate", "44100", "pitch", "-380", "bass", "+5", "180", "overdrive", "3", "8",
         "lowpass", "7000", "gain", "-8", "pad", "0.05", "0.9", "reverb", "45", "55", "90", "100", "20", "0",
         "norm", "-1.5"]


def speak(job):
    out, name, text = job
    with tempfile.TemporaryDirectory() as d:
        raw = os.path.join(d, "raw.wav")
        deep = os.path.join(d, "deep.wav")
        subprocess.run(SPEAKER + ["-w", raw, text], check=True)
        subprocess.run(["sox", "-R", raw, "-b", "16", deep] + CHAIN, check=True)
        encode(deep, os.path.join(out, name + ".ogg"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with ThreadPoolExecutor(max_workers=8) as pool:
        list(pool.map(speak, [(out, n, t) for n, t in LINES.items()]))


if __name__ == "__main__":
    main()
