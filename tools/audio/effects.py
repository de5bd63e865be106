"""Synthesises the game's sound effects into Ogg Vorbis files.

    effects.py OUT_DIR [NAME ...]

Each effect is layered from a transient (the first milliseconds that make it punch), a body
(the pitched or filtered mass) and a tail (a room or a ring). Families get three variants
that differ in pitch, material and length, so repeats do not sound like a machine gun.
Without names, every effect is written.
"""

import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

from common import (band, bell, decay, delay, drive, fade_out, highpass, lowpass, mix, noise,
                    normalise, rng, room, seconds, sweep, timeline, tone, trim_silence, write_ogg)

VARIANTS = 3


def click(r, length=0.004, lo=2000, hi=12000):
    return band(noise(r, length), lo, hi) * decay(length, length / 3)


def moving_band(n, centre):
    """Noise through a band that follows centre (Hz per sample): a blend of fixed bands
    weighted by their distance to it, which stays smooth where a retuned filter would not."""
    edges = np.geomspace(150, 9000, 11)
    out = np.zeros_like(n)
    for lo, hi in zip(edges[:-1], edges[1:]):
        mid = np.sqrt(lo * hi)
        weight = np.exp(-(np.log(centre / mid) / 0.45) ** 2)
        out += band(n, lo, hi) * weight
    return out


# ---- families -------------------------------------------------------------------------


def hit_light(r, v):
    pitch = [260, 330, 210][v]
    body = sweep(0.16, pitch * 1.8, pitch * 0.55) * decay(0.16, 0.045)
    slap = band(noise(r, 0.12), [1400, 2200, 900][v], [4200, 6500, 3000][v]) * decay(0.12, [0.018, 0.012, 0.025][v])
    thud = lowpass(noise(r, 0.1), 500) * decay(0.1, 0.03) * 0.8
    x = mix(click(r) * 0.7, body * 0.9, slap * 0.7, thud)
    return room(r, drive(x, 1.6), size=0.25, wet=0.12)


def hit_heavy(r, v):
    pitch = [120, 95, 150][v]
    length = [0.45, 0.55, 0.4][v]
    body = sweep(length, pitch * 2.2, pitch * 0.4, curve=2.0) * decay(length, length / 4)
    sub = tone(length, pitch * 0.45) * decay(length, length / 3) * 0.6
    crunch = lowpass(noise(r, 0.25), [1800, 1200, 2600][v]) * decay(0.25, 0.05)
    crack = band(noise(r, 0.03), 2500, 9000) * decay(0.03, 0.006)
    x = mix(crack * 0.5, drive(body + sub, 2.5), crunch * 0.9)
    return room(r, x, size=0.6, wet=0.2, bright=2500)


def swing(r, v):
    length = [0.28, 0.34, 0.24][v]
    t = timeline(length)
    centre = np.interp(t, [0, length * 0.55, length], [[500, 700, 400][v], [2400, 3200, 1800][v], [900, 1100, 700][v]])
    out = moving_band(noise(r, length), centre)
    env = np.sin(np.pi * np.clip(t / length, 0, 1)) ** [2.0, 1.5, 3.0][v]
    return room(r, out * env, size=0.2, wet=0.08)


def blade(r, v):
    air = swing(r, v) * 0.8
    ring_f = [2890, 3410, 2460][v]
    ring = bell(r, 0.6, ring_f, [1.0, 1.47, 2.09, 2.56], [0.18, 0.25, 0.14][v]) * 0.25
    scrape = band(noise(r, 0.2), 4000, 11000) * decay(0.2, 0.05) * 0.3
    return room(r, mix(air, delay(mix(ring, scrape), [0.12, 0.16, 0.1][v])), size=0.3, wet=0.1)


def block(r, v):
    knock = sweep(0.12, [420, 520, 350][v], [180, 230, 150][v]) * decay(0.12, 0.03)
    wood = bell(r, 0.25, [640, 780, 540][v], [1.0, 2.3, 3.9], 0.05) * 0.5
    guard = band(noise(r, 0.08), 800, 5000) * decay(0.08, 0.012) * 0.8
    return room(r, drive(mix(click(r, 0.003, 3000) * 0.6, knock, wood, guard), 1.8), size=0.25, wet=0.15)


FAMILIES = {"hit_light": hit_light, "hit_heavy": hit_heavy, "swing": swing, "blade": blade, "block": block}

# ---- single sounds --------------------------------------------------------------------


def gust(r, length, lo, hi, peaks):
    """Wind: noise whose band wanders between lo and hi, in a few swells."""
    n = noise(r, length)
    t = timeline(length)
    lfo = 0.5 + 0.5 * np.sin(2 * np.pi * peaks * t / length - np.pi / 2)
    a = band(n, lo, (lo + hi) / 2)
    b = band(n, (lo + hi) / 2, hi)
    return (a * (1 - lfo) + b * lfo) * (0.3 + 0.7 * lfo)


def gale(r):
    length = 1.3
    x = gust(r, length, 300, 2500, 2) * np.sin(np.pi * timeline(length) / length) ** 0.7
    whistle = tone(length, 1250, vibrato=0.03, rate=3) * np.sin(np.pi * timeline(length) / length) ** 3 * 0.12
    return room(r, x + whistle, size=0.8, wet=0.3)


def fire(r):
    length = 1.3
    roar = lowpass(noise(r, length), 700) * 3.0
    env = np.minimum(timeline(length) / 0.08, 1) * np.exp(-timeline(length) / 0.7)
    crackle = np.zeros(seconds(length))
    for pos in r.uniform(0.02, length - 0.05, 40):
        i = seconds(pos)
        c = band(noise(r, 0.01), 2000, 8000) * decay(0.01, 0.002) * r.uniform(0.3, 1.0)
        crackle[i : i + len(c)] += c
    whoosh = gust(r, 0.5, 200, 1500, 1) * np.sin(np.pi * timeline(0.5) / 0.5)
    return room(r, mix(drive(roar * env, 1.5), crackle * env * 0.8, whoosh * 0.8), size=0.5, wet=0.2)


def crystal(r):
    x = np.zeros(1)
    for k, (f, at) in enumerate([(2093, 0), (2637, 0.05), (3136, 0.1), (4186, 0.16), (3520, 0.22)]):
        x = mix(x, delay(bell(r, 0.9, f, [1.0, 2.76, 5.4], 0.35) * (0.9 - k * 0.1), at))
    shimmer = highpass(noise(r, 0.6), 7000) * decay(0.6, 0.15) * 0.15
    return room(r, mix(click(r, 0.002, 5000), x * 0.4, shimmer), size=0.9, wet=0.35, bright=10000)


def frost(r):
    crack = np.zeros(seconds(0.6))
    for pos in np.sort(r.uniform(0, 0.5, 25)):
        i = seconds(pos)
        c = band(noise(r, 0.006), 3000, 12000) * decay(0.006, 0.0015)
        crack[i : i + len(c)] += c * r.uniform(0.4, 1)
    freeze = band(noise(r, 1.1), 5000, 12000) * np.exp(-timeline(1.1) / 0.4) * 0.3
    glass = bell(r, 1.1, 1760, [1.0, 2.2, 3.7], 0.4) * 0.2
    return room(r, mix(crack, freeze, glass), size=0.7, wet=0.3, bright=9000)


def grave(r):
    length = 1.5
    rumble = lowpass(noise(r, length), 120, 4) * 6
    moan = tone(length, 73.4, [(1, 1), (1.5, 0.4), (2.02, 0.3)], vibrato=0.01, rate=0.8)
    env = np.minimum(timeline(length) / 0.15, 1) * np.exp(-timeline(length) / 0.6)
    thump = sweep(0.4, 90, 35) * decay(0.4, 0.12)
    return room(r, drive(mix(thump, (rumble + moan * 0.5) * env), 1.5), size=1.0, wet=0.35, bright=2500)


def bats(r):
    length = 1.0
    x = np.zeros(seconds(length))
    for pos in np.sort(r.uniform(0, length - 0.1, 30)):
        i = seconds(pos)
        flap = lowpass(noise(r, 0.05), 1500) * np.sin(np.pi * timeline(0.05) / 0.05) * 0.7
        x[i : i + len(flap)] += flap
    for pos in r.uniform(0, length - 0.1, 8):
        i = seconds(pos)
        f = r.uniform(5000, 8000)
        sq = sweep(0.04, f * 1.2, f * 0.8) * np.sin(np.pi * timeline(0.04) / 0.04) * 0.2
        x[i : i + len(sq)] += sq
    return room(r, x * np.sin(np.pi * timeline(length) / length) ** 0.5, size=0.4, wet=0.2)


def parry(r):
    clang = bell(r, 1.0, 1180, [1.0, 1.52, 2.31, 2.97, 4.1], 0.3)
    hit = sweep(0.1, 900, 400) * decay(0.1, 0.02)
    return room(r, mix(click(r, 0.003, 2500, 14000), drive(mix(clang * 0.6, hit), 1.4)), size=0.5, wet=0.25)


def crash(r):
    boom = sweep(0.7, 110, 32, curve=1.5) * decay(0.7, 0.2)
    slam = lowpass(noise(r, 0.3), 900) * decay(0.3, 0.06) * 1.3
    debris = np.zeros(seconds(0.8))
    for pos in np.sort(r.uniform(0.05, 0.6, 14)):
        i = seconds(pos)
        d = band(noise(r, 0.03), 600, 4000) * decay(0.03, 0.008) * r.uniform(0.1, 0.4)
        debris[i : i + len(d)] += d
    return room(r, mix(click(r, 0.005, 800, 6000), drive(mix(boom, slam), 2.0), debris), size=0.7, wet=0.25, bright=3000)


def step(r):
    thud = sweep(0.1, 160, 70) * decay(0.1, 0.025)
    scuff = band(noise(r, 0.08), 300, 2500) * decay(0.08, 0.015) * 0.5
    return room(r, mix(thud, scuff), size=0.15, wet=0.1)


def grab(r):
    rustle = band(noise(r, 0.22), 700, 4500) * np.sin(np.pi * timeline(0.22) / 0.22) ** 2 * 0.6
    grip = sweep(0.12, 240, 110) * decay(0.12, 0.03)
    return room(r, mix(rustle, delay(mix(click(r, 0.004, 1500, 6000) * 0.5, grip), 0.08)), size=0.2, wet=0.1)


def holy(r):
    length = 1.6
    t = timeline(length)
    env = np.minimum(t / 0.25, 1) * np.exp(-np.maximum(t - 0.5, 0) / 0.4)
    chord = np.zeros_like(t)
    for f in [523.25, 659.26, 783.99, 1046.5]:
        for detune in (0.997, 1.003):
            chord += tone(length, f * detune, [(1, 1), (2, 0.3), (3, 0.15)], vibrato=0.004, rate=5.5)
    sparkle = highpass(noise(r, length), 8000) * env * np.exp(-t / 0.3) * 0.02
    return room(r, chord * env * 0.15 + sparkle, size=1.2, wet=0.45, bright=9000)


def soul(r):
    length = 1.4
    t = timeline(length)
    env = np.sin(np.pi * t / length) ** 1.5
    wail = np.zeros_like(t)
    for f, d in [(330, 0), (331.5, 1), (495, 2)]:
        wail += sweep(length, f * 0.7, f * 1.3, curve=0.4) * (0.6 if d < 2 else 0.3)
    breath = gust(r, length, 600, 3000, 1) * 0.5
    return room(r, (wail * 0.3 + breath) * env, size=1.0, wet=0.4)


def burst(r):
    blast = lowpass(noise(r, 0.6), 2500) * decay(0.6, 0.12)
    boom = sweep(0.6, 150, 40) * decay(0.6, 0.15)
    sizzle = highpass(noise(r, 0.5), 5000) * decay(0.5, 0.1) * 0.3
    return room(r, mix(click(r, 0.006, 1000, 9000), drive(blast + boom * 1.2, 2.2), sizzle), size=0.6, wet=0.25)


def choke(r):
    length = 0.9
    t = timeline(length)
    gurgle = lowpass(noise(r, length), 400) * (0.5 + 0.5 * np.sin(2 * np.pi * 11 * t) ** 2) * 3
    strain = tone(length, 140, [(1, 1), (2, 0.5), (3, 0.3)], vibrato=0.04, rate=9)
    env = np.minimum(t / 0.05, 1) * np.exp(-t / 0.5) * (1 - t / length)
    return room(r, drive((gurgle + strain * 0.3) * env, 2.0) * 0.7, size=0.3, wet=0.15)


def sever(r):
    slice_ = blade(r, 1)
    squelch = lowpass(noise(r, 0.35), 1200) * decay(0.35, 0.08) * 1.4
    wet = np.zeros(seconds(0.6))
    for pos in np.sort(r.uniform(0, 0.4, 12)):
        i = seconds(pos)
        d = band(noise(r, 0.04), 300, 2500) * decay(0.04, 0.01) * r.uniform(0.2, 0.6)
        wet[i : i + len(d)] += d
    return room(r, mix(slice_, delay(mix(drive(squelch, 2), wet), 0.1)), size=0.4, wet=0.15)


def drip(r):
    plink = sweep(0.12, 900, 1900, curve=-0.6) * decay(0.12, 0.03)
    plop = tone(0.08, 420) * decay(0.08, 0.015) * 0.4
    return room(r, mix(plop, delay(plink, 0.01)), size=0.8, wet=0.4, bright=5000)


def round_(r):
    gong = bell(r, 2.4, 98, [1.0, 1.41, 2.03, 2.7, 3.36, 4.2], 1.2)
    strike = lowpass(noise(r, 0.08), 1500) * decay(0.08, 0.02)
    return room(r, drive(mix(gong * 0.6, strike), 1.3), size=1.2, wet=0.35)


def brass(length, freqs, attack=0.04, release=0.3, vib=0.005):
    t = timeline(length)
    x = np.zeros_like(t)
    for f in freqs:
        x += sweep(length, f, f, shape="saw") * 0.5 + sweep(length, f * 1.003, f * 1.003, shape="saw") * 0.5
    x = lowpass(x * (1 + vib * np.sin(2 * np.pi * 5 * t)), 2400)
    env = np.minimum(t / attack, 1) * np.clip((length - t) / release, 0, 1)
    return x * env / len(freqs)


def fight(r):
    impact = hit_heavy(r, 0)
    sting = brass(1.0, [98, 146.8, 196, 293.7], attack=0.02, release=0.6)
    taiko = sweep(0.6, 120, 45) * decay(0.6, 0.15)
    return room(r, mix(impact * 0.8, drive(mix(sting * 1.2, taiko), 1.5)), size=1.0, wet=0.3)


def victory(r):
    notes = [(0.0, [261.6, 329.6, 392.0]), (0.18, [293.7, 349.2, 440.0]), (0.36, [329.6, 392.0, 523.3]),
             (0.6, [392.0, 523.3, 659.3, 784.0])]
    x = np.zeros(1)
    for i, (at, chord) in enumerate(notes):
        length = 1.4 if i == len(notes) - 1 else 0.2
        x = mix(x, delay(brass(length, chord, attack=0.015, release=0.1 if length < 1 else 0.7), at))
    cymbal = highpass(noise(r, 1.5), 4000) * decay(1.5, 0.5) * 0.15
    timp = sweep(0.8, 100, 65) * decay(0.8, 0.25) * 0.6
    return room(r, mix(x, delay(mix(cymbal, timp), 0.6)), size=1.2, wet=0.3)


def damnation(r):
    length = 2.8
    t = timeline(length)
    boom = sweep(1.2, 80, 28, curve=1.2) * decay(1.2, 0.4)
    dread = brass(length, [55, 58.3, 82.4, 116.5], attack=0.3, release=1.5, vib=0.01)
    choir = np.zeros_like(t)
    for f in [220, 233.1, 329.6]:
        choir += tone(length, f, [(1, 1), (2, 0.4), (3, 0.2)], vibrato=0.006, rate=4.5)
    choir *= np.minimum(t / 0.6, 1) * np.clip((length - t) / 1.2, 0, 1) * 0.08
    return room(r, drive(mix(boom * 1.2, dread * 1.5, choir), 1.8), size=1.6, wet=0.4, bright=3000)


SINGLES = {"gale": gale, "fire": fire, "crystal": crystal, "frost": frost, "grave": grave, "bats": bats,
           "parry": parry, "crash": crash, "step": step, "grab": grab, "holy": holy, "soul": soul,
           "burst": burst, "choke": choke, "sever": sever, "drip": drip, "round": round_, "fight": fight,
           "victory": victory, "damnation": damnation}


def names():
    out = [f"{family}_{v}" for family in FAMILIES for v in range(VARIANTS)]
    return out + list(SINGLES)


def render(name):
    if name in SINGLES:
        x = SINGLES[name](rng(name))
    else:
        family, v = name.rsplit("_", 1)
        x = FAMILIES[family](rng(family, v), int(v))
    return normalise(trim_silence(fade_out(x, 0.005) if len(x) < seconds(0.05) else x))


def make(job):
    out, name = job
    write_ogg(os.path.join(out, name + ".ogg"), render(name))
    return name


def main():
    out = sys.argv[1]
    wanted = sys.argv[2:] or names()
    os.makedirs(out, exist_ok=True)
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        list(pool.map(make, [(out, n) for n in wanted]))


if __name__ == "__main__":
    main()
