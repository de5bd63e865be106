"""Checks the generated sound folder.

    check.py AUDIO_DIR SOUNDFONT

Every name the game asks for must be there (each family with at least three numbered
variants from 0 on), every file must decode and be audible, the title beat must match the
title track's length, and running the generators again must give the same bytes.
"""

import io
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))

FAMILIES = ["hit_light", "hit_heavy", "swing", "blade", "block"]
SINGLES = ["gale", "fire", "crystal", "frost", "grave", "bats", "parry", "crash", "step", "grab", "holy",
           "soul", "burst", "choke", "sever", "drip", "round", "fight", "victory", "damnation",
           "music_fight", "music_judgment"]
TRACKS = ["music_title", "music_firmament", "music_helheim", "music_cathedral", "music_throne",
          "music_masquerade", "music_aerie", "music_ossuary", "music_ninth", "music_victory", "music_ending"]
FIGHTERS = ["lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil"]
LINES = ([f"say_round_{n}" for n in range(1, 6)] + [f"say_wins_{f}" for f in FIGHTERS]
         + ["say_round_last", "say_fight", "say_rise", "say_untouched", "say_draw", "say_judgment",
            "say_damnation", "say_stage"])


def decode(path):
    wav = subprocess.run(["oggdec", "-Q", "-o", "-", path], check=True, capture_output=True).stdout
    rate, data = wavfile.read(io.BytesIO(wav))
    return rate, data.astype(np.float64) / 32768.0


def seam_roughness(x, window=2205):
    """How sharp the wrap from the last sample to the first is, against the 50 ms around it:
    second differences near the seam over their 99th percentile nearby. A loop cut without
    care shows a kink there several times the music's own; a seamless one stays under 1."""
    w = np.concatenate([x[-window:], x[:window]])
    d2 = np.abs(np.diff(w, 2, axis=0))
    at = slice(window - 3, window + 1)
    seam = d2[at].max(axis=0)
    rest = np.delete(d2, range(at.start, at.stop), axis=0)
    return float((seam / (np.percentile(rest, 99, axis=0) + 1e-9)).max())


def required():
    names = [f"{f}_{v}" for f in FAMILIES for v in range(3)]
    return names + SINGLES + TRACKS + LINES


def check_folder(folder):
    faults = []
    for f in FAMILIES:
        n = 0
        while os.path.exists(os.path.join(folder, f"{f}_{n}.ogg")):
            n += 1
        if n < 3:
            faults.append(f"{f}: {n} variants, want at least 3")

    def one(name):
        path = os.path.join(folder, name + ".ogg")
        if not os.path.exists(path):
            return f"{name}: missing"
        try:
            rate, x = decode(path)
        except (subprocess.CalledProcessError, ValueError) as e:
            return f"{name}: does not decode: {e}"
        if rate != 44100 or len(x) == 0:
            return f"{name}: {rate} Hz, {len(x)} samples"
        if name.startswith("music_") and name != "music_victory" and len(x) > 1:
            if seam_roughness(x) > 2.0:
                return f"{name}: clicks where it loops (roughness {seam_roughness(x):.2f})"
        peak = np.max(np.abs(x))
        rms = np.sqrt(np.mean(x ** 2))
        if peak < 0.1 or rms < 10 ** (-45 / 20):
            return f"{name}: too quiet (peak {peak:.3f}, rms {20 * np.log10(rms + 1e-12):.1f} dB)"
        return None

    with ThreadPoolExecutor(max_workers=8) as pool:
        faults += [f for f in pool.map(one, required()) if f]

    faults += check_hits(folder)

    beat_path = os.path.join(folder, "music_title.beat")
    if not os.path.exists(beat_path):
        faults.append("music_title.beat: missing")
    else:
        beat = np.frombuffer(open(beat_path, "rb").read(), dtype=np.uint8)
        rate, title = decode(os.path.join(folder, "music_title.ogg"))
        want = len(title) / rate * 30
        if abs(len(beat) - want) > 2:
            faults.append(f"music_title.beat: {len(beat)} samples for {want:.0f} frames of music")
        elif beat.max() < 200 or np.std(beat.astype(float)) < 10:
            faults.append("music_title.beat: no pulse in it")
    return faults


def centroid(x, rate):
    spectrum = np.abs(np.fft.rfft(x if x.ndim == 1 else x.mean(axis=1)))
    freqs = np.fft.rfftfreq(len(x), 1 / rate)
    return float((spectrum * freqs).sum() / max(spectrum.sum(), 1e-12))


def check_hits(folder):
    """Every heavy hit is deeper and longer than every light one."""
    def measure(name):
        path = os.path.join(folder, name + ".ogg")
        if not os.path.exists(path):
            return None
        rate, x = decode(path)
        return centroid(x, rate), len(x) / rate
    light = [m for m in (measure(f"hit_light_{v}") for v in range(3)) if m]
    heavy = [m for m in (measure(f"hit_heavy_{v}") for v in range(3)) if m]
    if not light or not heavy:
        return []
    faults = []
    if max(c for c, _ in heavy) >= min(c for c, _ in light):
        faults.append("hit_heavy: not deeper than hit_light")
    if min(d for _, d in heavy) <= max(d for _, d in light):
        faults.append("hit_heavy: not longer than hit_light")
    return faults


def check_reproducible(folder, soundfont):
    py = sys.executable
    with tempfile.TemporaryDirectory() as again:
        jobs = [[py, os.path.join(HERE, "effects.py"), again], [py, os.path.join(HERE, "voice.py"), again]]
        for t in TRACKS + ["music_fight", "music_judgment"]:
            track = t.removeprefix("music_")
            job = [py, os.path.join(HERE, "music.py"), track, again, soundfont]
            if track == "title":
                job.append(os.path.join(again, "music_title.beat"))
            jobs.append(job)
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            list(pool.map(lambda j: subprocess.run(j, check=True, capture_output=True), jobs))
        faults = []
        for name in sorted(os.listdir(again)):
            first = os.path.join(folder, name)
            if not os.path.exists(first):
                faults.append(f"{name}: made by the second run only")
            elif open(first, "rb").read() != open(os.path.join(again, name), "rb").read():
                faults.append(f"{name}: differs between two runs")
        return faults


def main():
    folder, soundfont = sys.argv[1], sys.argv[2]
    faults = check_folder(folder)
    faults += check_reproducible(folder, soundfont)
    for f in faults:
        print(f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
