"""Shared helpers of the sound generators: sample buffers, envelopes, filters, encoding.

Everything is deterministic: each sound draws from its own seeded generator, and the
encoder is given a fixed stream serial, so the same sources give the same bytes.
"""

import os
import subprocess
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

RATE = 44100
# oggenc picks a random stream serial unless told one; a fixed one keeps files identical.
SERIAL = 1847
QUALITY = "4"


def seconds(n):
    return int(round(n * RATE))


def timeline(duration):
    return np.arange(seconds(duration)) / RATE


def rng(*key):
    """A generator seeded from a sound's name and variant, stable across runs."""
    h = 2166136261
    for part in key:
        for b in str(part).encode():
            h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return np.random.default_rng(h)


def pad(x, n):
    return np.pad(x, (0, max(0, n - len(x))))[:n] if x.ndim == 1 else np.pad(x, ((0, max(0, n - len(x))), (0, 0)))[:n]


def mix(*parts):
    """Sums layers of different lengths; each layer is closed with a short fade, so one
    that is cut while still ringing does not click."""
    n = max(len(p) for p in parts)
    out = np.zeros(n)
    for p in parts:
        out[: len(p)] += fade_out(p, 0.01)
    return out


def delay(x, t):
    return np.concatenate([np.zeros(seconds(t)), x])


def decay(duration, tau, attack=0.0005):
    """Exponential decay with a short linear attack, so no sound starts with a click."""
    t = timeline(duration)
    env = np.exp(-t / tau)
    a = max(1, seconds(attack))
    env[:a] *= np.linspace(0, 1, a)
    return env


def fade_out(x, t=0.01):
    n = min(len(x), seconds(t))
    x = x.copy()
    x[len(x) - n :] *= np.linspace(1, 0, n) ** 2
    return x


def noise(r, duration):
    return r.standard_normal(seconds(duration))


def band(x, lo, hi, order=2):
    nyq = RATE / 2
    lo = max(lo, 10) / nyq
    hi = min(hi, nyq * 0.95) / nyq
    sos = signal.butter(order, [lo, hi], btype="band", output="sos")
    return signal.sosfilt(sos, x)


def lowpass(x, f, order=2):
    sos = signal.butter(order, min(f, RATE * 0.47) / (RATE / 2), btype="low", output="sos")
    return signal.sosfilt(sos, x)


def highpass(x, f, order=2):
    sos = signal.butter(order, f / (RATE / 2), btype="high", output="sos")
    return signal.sosfilt(sos, x)


def sweep(duration, f0, f1, curve=3.0, shape="sine"):
    """A tone whose pitch glides from f0 to f1, fast at first (the body of an impact)."""
    t = timeline(duration)
    u = t / max(duration, 1e-9)
    f = f1 + (f0 - f1) * np.exp(-curve * u * 4)
    phase = 2 * np.pi * np.cumsum(f) / RATE
    if shape == "saw":
        return 2 * ((phase / (2 * np.pi)) % 1.0) - 1
    return np.sin(phase)


def tone(duration, f, partials=((1, 1.0),), vibrato=0.0, rate=5.0):
    t = timeline(duration)
    out = np.zeros_like(t)
    wobble = 1 + vibrato * np.sin(2 * np.pi * rate * t)
    for ratio, amp in partials:
        out += amp * np.sin(2 * np.pi * np.cumsum(f * ratio * wobble) / RATE)
    return out


def bell(r, duration, f, ratios, tau):
    """Inharmonic partials, each decaying at its own rate: metal, glass and gongs."""
    t = timeline(duration)
    out = np.zeros_like(t)
    for i, ratio in enumerate(ratios):
        if f * ratio > RATE * 0.45:
            continue  # above the band a sample rate can hold it would fold back as a whistle
        amp = 1.0 / (1 + i * 0.6)
        ph = r.uniform(0, 2 * np.pi)
        out += amp * np.sin(2 * np.pi * f * ratio * t + ph) * np.exp(-t / (tau / (1 + 0.35 * i)))
    out[: seconds(0.001)] *= np.linspace(0, 1, seconds(0.001))
    return out


def drive(x, amount):
    return np.tanh(x * amount) / np.tanh(amount)


def room(r, x, size=0.4, wet=0.25, bright=6000):
    """A tail from a decaying noise impulse response: the space the sound rings in."""
    ir = noise(r, size * 1.5) * np.exp(-timeline(size * 1.5) / (size / 4))
    ir = lowpass(ir, bright)
    ir /= np.sqrt(np.sum(ir ** 2)) + 1e-12
    x = fade_out(x, 0.01)
    tail = signal.fftconvolve(x, ir)
    out = np.zeros(len(tail))
    out[: len(x)] += x
    return out + wet * tail


def normalise(x, peak=0.89):
    m = np.max(np.abs(x))
    return x if m == 0 else x * (peak / m)


def trim_silence(x, floor=1e-4):
    """Cuts the inaudible end of a tail and closes it with a short fade."""
    idx = np.nonzero(np.abs(x) > floor)[0]
    end = idx[-1] + 1 if len(idx) else len(x)
    return fade_out(x[:end], 0.02)


def to_pcm(x):
    return (np.clip(x, -1, 1) * 32767).astype(np.int16)


def write_wav(path, x):
    wavfile.write(path, RATE, to_pcm(x))


def encode(pcm_wav, ogg):
    """Ogg Vorbis through oggenc, written beside the target and renamed into place."""
    tmp = ogg + ".part"
    subprocess.run(["oggenc", "-Q", "-q", QUALITY, "-s", str(SERIAL), "-o", tmp, pcm_wav], check=True)
    os.replace(tmp, ogg)


def write_ogg(path, x):
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "s.wav")
        write_wav(wav, x)
        encode(wav, path)
