"""Composes one music track as MIDI, renders it with fluidsynth and encodes a seamless loop.

    music.py TRACK OUT_DIR SOUNDFONT [BEAT_FILE]

A track is a key, a mode, a tempo, a metre, its instruments and its form: sections of
bars, each bar under one chord of a progression. The melody grows from a two-bar motif
that the phrase repeats and answers, landing on chord tones and closing each section on
a cadence; pad, arpeggio, bass and drums follow the same chords.

Looping: the MIDI holds the loop twice and the first bars of a third pass. The second pass
is cut out, so its opening already carries the tails of the notes before it, exactly as
when the loop wraps; the first 40 ms are blended from the third pass's opening, so the
last sample of the file runs straight into the first.

With BEAT_FILE, the track's loudness is also written there: one byte per 1/30 s.
"""

import os
import subprocess
import sys
import tempfile

import mido
import numpy as np
from scipy.io import wavfile

from common import RATE, encode, rng, write_wav

TICKS = 480
SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "dorian": [0, 2, 3, 5, 7, 9, 10],
    "phrygian": [0, 1, 3, 5, 7, 8, 10],
    "lydian": [0, 2, 4, 6, 7, 9, 11],
}
DRUMS = 9  # the General MIDI percussion channel

# Chords are scale degrees from 0 (the tonic); each section lists one chord per bar.
TRACKS = {
    "title": dict(key=62, mode="minor", bpm=84, metre=4, seed=11,
                  sections=[("A", [0, 5, 2, 6, 0, 5, 3, 4]), ("B", [3, 0, 5, 4, 3, 5, 4, 4]),
                            ("A", [0, 5, 2, 6, 0, 5, 3, 4]), ("C", [5, 6, 0, 0, 5, 3, 4, 0])],
                  melody=(60, 69), counter=(52, 62), pad=(48, 57), bass=(43, 38, "fifths"),
                  drums="timpani", timpani=True),
    "fight": dict(key=64, mode="minor", bpm=138, metre=4, seed=23,
                  sections=[("A", [0, 5, 6, 0, 0, 3, 6, 2]), ("B", [5, 3, 0, 4, 5, 3, 4, 4])],
                  melody=(61, 72), arp=(48, 64, 16), pad=(49, 55), bass=(33, 40, "drive"),
                  drums="rock"),
    "judgment": dict(key=60, mode="minor", bpm=72, metre=4, seed=37,
                     sections=[("A", [0, 3, 4, 0, 5, 3, 4, 4]), ("B", [5, 1, 4, 0, 3, 5, 4, 0])],
                     melody=(57, 60), pad=(19, 55), counter=(52, 67), bass=(58, 36, "whole"),
                     drums="doom", timpani=True),
    "firmament": dict(key=69, mode="lydian", bpm=92, metre=4, seed=41,
                      sections=[("A", [0, 4, 5, 3, 0, 2, 3, 4]), ("B", [5, 3, 0, 4, 5, 1, 4, 4])],
                      melody=(53, 76), pad=(52, 62), arp=(46, 62, 8), bass=(42, 45, "whole"),
                      drums="bright"),
    "helheim": dict(key=66, mode="minor", bpm=76, metre=4, seed=53,
                    sections=[("A", [0, 6, 5, 4, 0, 3, 5, 4]), ("B", [3, 0, 6, 2, 5, 3, 4, 4])],
                    melody=(14, 78), arp=(8, 73, 8), pad=(44, 47), counter=(42, 54), bass=(43, 42, "whole"),
                    drums="none"),
    "cathedral": dict(key=67, mode="minor", bpm=66, metre=4, seed=67,
                      sections=[("A", [0, 3, 6, 2, 5, 1, 4, 0]), ("B", [3, 0, 5, 4, 3, 6, 4, 4])],
                      melody=(19, 79), pad=(19, 60), counter=(52, 67), bass=(19, 43, "whole"),
                      drums="none", timpani=True),
    "throne": dict(key=70, mode="major", bpm=112, metre=4, seed=71,
                   sections=[("A", [0, 3, 4, 0, 5, 1, 4, 0]), ("B", [3, 4, 2, 5, 1, 4, 0, 4])],
                   melody=(56, 74), arp=(6, 70, 16), pad=(60, 58), bass=(58, 46, "fifths"),
                   drums="march"),
    "masquerade": dict(key=69, mode="minor", bpm=168, metre=3, seed=83,
                       sections=[("A", [0, 0, 3, 3, 4, 4, 0, 0, 5, 5, 3, 3, 1, 4, 0, 0]),
                                 ("B", [2, 2, 6, 6, 0, 0, 5, 5, 3, 3, 0, 0, 4, 4, 0, 0])],
                       melody=(40, 76), waltz=(48, 60), bass=(45, 45, "waltz"), counter=(21, 64),
                       drums="waltz"),
    "aerie": dict(key=62, mode="dorian", bpm=152, metre=4, seed=97,
                  sections=[("A", [0, 3, 0, 6, 0, 3, 5, 6]), ("B", [5, 6, 0, 0, 3, 5, 6, 6])],
                  melody=(75, 74), arp=(45, 62, 8), bass=(33, 38, "drive"), pad=(48, 57),
                  drums="tribal"),
    "ossuary": dict(key=64, mode="minor", bpm=100, metre=4, seed=101,
                    sections=[("A", [0, 3, 0, 4, 5, 3, 4, 0]), ("B", [5, 2, 3, 0, 5, 3, 4, 4])],
                    melody=(10, 76), arp=(8, 64, 8), bass=(45, 40, "fifths"), drums="clock"),
    "ninth": dict(key=61, mode="phrygian", bpm=96, metre=4, seed=113,
                  sections=[("A", [0, 1, 0, 6, 0, 1, 5, 6]), ("B", [5, 1, 0, 0, 3, 1, 6, 6])],
                  melody=(57, 61), counter=(60, 56), pad=(61, 49), bass=(58, 37, "drive"),
                  drums="war", timpani=True),
    "victory": dict(key=60, mode="major", bpm=120, metre=4, seed=127, once=True,
                    sections=[("A", [0, 3, 4, 4])],
                    melody=(56, 72), pad=(61, 60), bass=(58, 36, "fifths"), drums="fanfare",
                    timpani=True),
    "ending": dict(key=62, mode="major", bpm=72, metre=4, seed=131,
                   sections=[("A", [0, 5, 3, 4, 0, 2, 3, 4]), ("B", [5, 3, 0, 4, 5, 1, 4, 0])],
                   melody=(73, 74), pad=(49, 57), arp=(0, 62, 8), counter=(52, 62), bass=(42, 38, "whole"),
                   drums="none"),
}


class Song:
    def __init__(self, plan):
        self.plan = plan
        self.scale = SCALES[plan["mode"]]
        self.key = plan["key"]
        self.metre = plan["metre"]
        self.bar = TICKS * self.metre
        self.events = []  # (tick, order, message)
        self.channels = {}

    # ---- pitch ----

    def midi(self, degree, chord=None, octave_of=0):
        """The MIDI note of a scale degree; in minor the dominant's third is raised."""
        octave, step = divmod(degree, 7)
        note = self.key + self.scale[step] + 12 * octave + octave_of
        if self.plan["mode"] == "minor" and chord is not None and chord % 7 == 4 and step == 6:
            note += 1
        return note

    def chord_steps(self, chord):
        return {chord % 7, (chord + 2) % 7, (chord + 4) % 7}

    def near(self, chord, target, steps=None):
        """The chord tone (as a scale degree) nearest to a degree."""
        steps = steps or self.chord_steps(chord)
        best = None
        for d in range(target - 4, target + 5):
            if d % 7 in steps and (best is None or abs(d - target) < abs(best - target)):
                best = d
        return best

    def degree_near(self, note):
        """The scale degree whose note lies nearest to a MIDI note."""
        return min(range(-21, 28), key=lambda d: abs(self.midi(d) - note))

    # ---- events ----

    def channel(self, role, program):
        if role not in self.channels:
            ch = len(self.channels)
            if ch >= DRUMS:
                ch += 1
            self.channels[role] = ch
            self.events.append((0, 0, mido.Message("program_change", channel=ch, program=program)))
        return self.channels[role]

    def note(self, ch, tick, length, note, velocity):
        note = int(max(0, min(127, note)))
        velocity = int(max(1, min(127, velocity)))
        self.events.append((int(tick), 2, mido.Message("note_on", channel=ch, note=note, velocity=velocity)))
        self.events.append((int(tick + max(1, length)), 1, mido.Message("note_off", channel=ch, note=note, velocity=0)))

    def save(self, path):
        mid = mido.MidiFile(ticks_per_beat=TICKS)
        track = mido.MidiTrack()
        mid.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=self.tempo_us(), time=0))
        for ch in list(self.channels.values()) + [DRUMS]:
            track.append(mido.Message("control_change", channel=ch, control=91, value=70, time=0))
        now = 0
        for tick, _, msg in sorted(self.events, key=lambda e: (e[0], e[1])):
            track.append(msg.copy(time=tick - now))
            now = tick
        mid.save(path)

    def tempo_us(self):
        return int(round(60_000_000 / self.plan["bpm"]))


RHYTHMS = {
    4: [[1, 1, 1, 1], [1.5, 0.5, 1, 1], [2, 1, 1], [0.5, 0.5, 1, 2], [1, 0.5, 0.5, 2], [1, 1, 2],
        [1.5, 0.5, 2], [0.5, 0.5, 0.5, 0.5, 2]],
    3: [[1, 1, 1], [2, 1], [1.5, 0.5, 1], [1, 0.5, 0.5, 1], [1, 2]],
}
ENDINGS = {4: [[2, 2], [3, 1], [4]], 3: [[2, 1], [3]]}


def motif(r, metre):
    """Two bars of rhythm and the steps between their notes."""
    bars = [RHYTHMS[metre][r.integers(len(RHYTHMS[metre]))] for _ in range(2)]
    if sum(len(b) for b in bars) < 5:
        bars[0] = RHYTHMS[metre][0]
    steps = [[int(s) for s in r.choice([-2, -1, -1, 1, 1, 2, 0, 3, -3], size=len(b))] for b in bars]
    return bars, steps


def melody(song, sections, start_bar, ch, centre, r, velocity=92, answer=False):
    """Motif, repeat on the new chords, answer, and a cadence at the end of each phrase."""
    home = song.degree_near(centre)
    motifs = {}
    bar = start_bar
    for name, chords in sections:
        if name not in motifs:
            motifs[name] = motif(r, song.metre)
        rhythm, steps = motifs[name]
        pitch = home
        for i, chord in enumerate(chords):
            phrase_end = i % 4 == 3
            if phrase_end:
                durations = ENDINGS[song.metre][(i // 4 + len(name)) % len(ENDINGS[song.metre])]
                moves = [0] * len(durations)
            else:
                durations = rhythm[i % 2] if (i // 2) % 2 == 0 else rhythm[(i + 1) % 2]
                moves = steps[i % 2]
                if (i // 4) % 2 == 1 and i % 4 == 2:
                    moves = [-m for m in moves]  # the answer turns the motif over
            t = 0.0
            for k, (d, m) in enumerate(zip(durations, moves)):
                pitch += m
                if t == 0 or d >= 2 or phrase_end:
                    pitch = song.near(chord, pitch)
                if pitch > home + 7:
                    pitch -= 7 if pitch - 7 >= home - 5 else 0
                if pitch < home - 5:
                    pitch += 7
                if phrase_end and k == len(durations) - 1 and i % 8 == 7:
                    pitch = song.near(chord, pitch, {chord % 7})
                accent = 12 if t == 0 else (4 if t == int(t) else 0)
                tick = (bar + i) * song.bar + t * TICKS
                shift = 12 if answer else 0
                song.note(ch, tick, d * TICKS * 0.92, song.midi(pitch, chord) - shift,
                          velocity + accent - (8 if answer else 0) + r.integers(-4, 5))
                t += d
        home = song.degree_near(centre + (3 if name == "B" else 0))
        bar += len(chords)


def voicing(song, chord, centre):
    notes = []
    for s in sorted(song.chord_steps(chord)):
        n = song.midi(s, chord)
        while n < centre - 6:
            n += 12
        while n > centre + 6:
            n -= 12
        notes.append(n)
    return sorted(notes)


def compose(plan, passes, extra_bars):
    song = Song(plan)
    r = rng("music", plan["seed"])
    chords = [c for _, cs in plan["sections"] for c in cs]
    length = len(chords)
    total = length * passes + extra_bars
    seq = [(chords[i % length], i % length) for i in range(total)]
    section_starts = set()
    at = 0
    for _, cs in plan["sections"]:
        section_starts.add(at)
        at += len(cs)

    m_prog, m_centre = plan["melody"]
    mel = song.channel("melody", m_prog)
    for p in range(passes + (1 if extra_bars else 0)):
        # every pass is drawn from the same generator state, so the passes are identical
        melody(song, plan["sections"], p * length, mel, m_centre, rng("melody", plan["seed"]))
    if "counter" in plan:
        c_prog, c_centre = plan["counter"]
        cch = song.channel("counter", c_prog)
        for p in range(passes + (1 if extra_bars else 0)):
            sub = [(n, cs) for n, cs in plan["sections"]]
            melody(song, sub, p * length, cch, c_centre, rng("counter", plan["seed"]), velocity=70)

    for b, (chord, pos) in enumerate(seq):
        if b >= length * passes + extra_bars:
            break
        tick = b * song.bar
        if "pad" in plan:
            prog, centre = plan["pad"]
            ch = song.channel("pad", prog)
            for n in voicing(song, chord, centre):
                song.note(ch, tick, song.bar - 10, n, 62 + (6 if pos >= length // 2 else 0))
        if "arp" in plan:
            prog, centre, per_bar_div = plan["arp"]
            ch = song.channel("arp", prog)
            tones = voicing(song, chord, centre)
            tones = tones + [t + 12 for t in tones]
            order = [0, 1, 2, 3, 4, 3, 2, 1]
            steps = per_bar_div * song.metre // 4
            step = song.bar // steps
            for k in range(steps):
                song.note(ch, tick + k * step, step * 1.6, tones[order[k % len(order)] % len(tones)],
                          (76 if k % 4 == 0 else 64))
        if "waltz" in plan:
            prog, centre = plan["waltz"]
            ch = song.channel("waltz", prog)
            for beat in (1, 2):
                for n in voicing(song, chord, centre):
                    song.note(ch, tick + beat * TICKS, TICKS * 0.5, n, 58 if beat == 1 else 50)
        bass(song, plan, chord, tick, pos)
        drums(song, plan, tick, pos, pos in section_starts, (pos + 1) in section_starts or pos == length - 1)
    # The voices were written in whole passes; nothing may begin after the last bar asked for.
    end = total * song.bar
    song.events = [e for e in song.events if not (e[2].type == "note_on" and e[0] >= end)]
    return song


def bass(song, plan, chord, tick, pos):
    prog, centre, style = plan["bass"]
    ch = song.channel("bass", prog)
    root = song.midi(chord % 7, chord)
    while root > centre + 5:
        root -= 12
    while root < centre - 6:
        root += 12
    fifth = song.midi(chord % 7 + 4, chord)
    while fifth > root + 12:
        fifth -= 12
    while fifth < root:
        fifth += 12
    if style == "whole":
        song.note(ch, tick, song.bar - 20, root, 84)
    elif style == "fifths":
        half = song.bar // 2
        song.note(ch, tick, half - 20, root, 88)
        song.note(ch, tick + half, half - 20, fifth - 12 if fifth - 12 >= centre - 8 else fifth, 78)
    elif style == "drive":
        for k in range(song.metre * 2):
            song.note(ch, tick + k * TICKS // 2, TICKS // 2 - 30, root + (12 if k == 6 else 0), 96 if k % 2 == 0 else 78)
    elif style == "waltz":
        song.note(ch, tick, TICKS * 0.8, root if pos % 2 == 0 else fifth - 12, 90)


def hit(song, tick, note, velocity, length=60):
    song.note(DRUMS, tick, length, note, velocity)


def drums(song, plan, tick, pos, first, last):
    style = plan["drums"]
    beat = TICKS
    m = song.metre
    if plan.get("timpani"):
        ch = song.channel("timpani", 47)
        root = song.midi(0) - 24
        if style == "fanfare":
            for k in range(8):
                song.note(ch, tick + k * beat // 2, beat // 2, root, 70 + k * 5 if last else 80)
        else:
            song.note(ch, tick, beat, root, 96 if first else 84)
            if m == 4:
                song.note(ch, tick + 2 * beat, beat, root + 7, 74)
            if last:
                for k in range(4):
                    song.note(ch, tick + 3 * beat + k * beat // 4, beat // 4, root, 60 + k * 10)
    if style == "rock":
        for b in range(m):
            hit(song, tick + b * beat, 36 if b % 2 == 0 else 38, 104 if b % 2 == 0 else 96)
            for h in range(2):
                hit(song, tick + b * beat + h * beat // 2, 42, 70 if h == 0 else 56)
        hit(song, tick + 2 * beat + beat // 2, 36, 88)
        if first:
            hit(song, tick, 49, 100, 400)
        if last:
            for k in range(4):
                hit(song, tick + 3 * beat + k * beat // 4, 38 if k < 2 else 45, 80 + k * 8)
    elif style == "timpani":
        # a heartbeat on every beat, heavier on the first and third
        for b in range(m):
            hit(song, tick + b * beat, 35, (100, 58, 84, 58)[b % 4])
        if first:
            hit(song, tick, 49, 80, 800)
    elif style == "doom":
        hit(song, tick, 35, 100)
        hit(song, tick + 2 * beat + beat // 2, 35, 70)
        if first:
            hit(song, tick, 57, 90, 900)
    elif style == "bright":
        hit(song, tick, 81, 60, 400)
        if first:
            hit(song, tick, 49, 56, 800)
    elif style == "march":
        for b in range(m):
            hit(song, tick + b * beat, 38, 84 if b % 2 == 0 else 70)
            if b % 2 == 1:
                hit(song, tick + b * beat + beat // 2, 38, 60)
        hit(song, tick, 35, 90)
        if last:
            for k in range(8):
                hit(song, tick + 2 * beat + k * beat // 4, 38, 60 + k * 6)
    elif style == "waltz":
        hit(song, tick, 35, 66)
        hit(song, tick + beat, 81 if pos % 4 == 0 else 42, 44)
        hit(song, tick + 2 * beat, 42, 40)
    elif style == "tribal":
        pattern = [(0, 36, 110), (0.75, 45, 80), (1, 48, 90), (1.5, 36, 96), (2, 41, 104), (2.5, 43, 84),
                   (3, 36, 100), (3.25, 45, 76), (3.5, 47, 86), (3.75, 48, 92)]
        for at, n, v in pattern:
            hit(song, tick + int(at * beat), n, v)
        for h in range(8):
            hit(song, tick + h * beat // 2, 70, 54 + (10 if h % 2 == 0 else 0))
        if first:
            hit(song, tick, 49, 96, 500)
    elif style == "clock":
        for b in range(m * 2):
            hit(song, tick + b * beat // 2, 76 if b % 2 == 0 else 77, 74 if b % 2 == 0 else 60)
        if first:
            hit(song, tick, 81, 40, 400)
    elif style == "war":
        for at, n, v in [(0, 35, 112), (1, 41, 88), (1.5, 41, 80), (2, 35, 104), (3, 43, 92), (3.5, 38, 84)]:
            hit(song, tick + int(at * beat), n, v)
        if first:
            hit(song, tick, 52, 90, 800)
        if last:
            for k in range(8):
                hit(song, tick + 2 * beat + k * beat // 4, 38, 60 + k * 7)
    elif style == "fanfare":
        if first:
            hit(song, tick, 49, 100, 800)
        hit(song, tick + 2 * beat, 38, 70)


def render(mid, wav, soundfont):
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", wav, soundfont, mid],
                   check=True, stdout=subprocess.DEVNULL)
    rate, data = wavfile.read(wav)
    assert rate == RATE
    return data.astype(np.float64) / 32768.0


def level(x, target_db=-17.0, ceiling=0.92):
    """Brings the track to a common loudness and keeps its peaks under the ceiling."""
    rms = np.sqrt(np.mean(x ** 2))
    x = x * (10 ** (target_db / 20) / max(rms, 1e-9))
    peak = np.max(np.abs(x))
    if peak > ceiling:
        x = np.tanh(x / ceiling * 1.0) * ceiling if peak > ceiling * 1.6 else x * (ceiling / peak)
    return x


def beat_envelope(x):
    """Loudness per 1/30 s, scaled so the quietest tenth is 0 and the loudest peak 255.

    The level rises at once and falls by a fifth per sample, the way a meter's needle
    does, so the emblem swells on each beat instead of trembling with every note."""
    mono = x.mean(axis=1)
    window = RATE // 30
    n = len(mono) // window
    rms = np.sqrt((mono[: n * window].reshape(n, window) ** 2).mean(axis=1))
    held = rms.copy()
    # twice round, so that the start of the loop falls from the level its end left
    level = 0.0
    for _ in range(2):
        for k in range(n):
            level = max(rms[k], level * 0.8)
            held[k] = level
    lo, hi = np.percentile(held, 10), np.max(held)
    return np.clip((held - lo) / max(hi - lo, 1e-9) * 255, 0, 255).round().astype(np.uint8)


def main():
    name, out, soundfont = sys.argv[1:4]
    beat_path = sys.argv[4] if len(sys.argv) > 4 else None
    plan = TRACKS[name]
    once = plan.get("once", False)
    bars = sum(len(cs) for _, cs in plan["sections"])
    seconds_per_bar = plan["metre"] * (int(round(60_000_000 / plan["bpm"])) / 1e6)
    loop = int(round(bars * seconds_per_bar * RATE))
    with tempfile.TemporaryDirectory() as d:
        mid = os.path.join(d, "t.mid")
        if once:
            song = compose(plan, 1, 0)
            # the last chord rings out: one long note on the tonic for every voice
            end = bars * song.bar
            for role, ch in song.channels.items():
                base = {"melody": plan["melody"][1], "bass": plan["bass"][1]}.get(role, 60)
                for n in (voicing(song, 0, base) if role in ("pad", "melody") else [song.midi(0) - (24 if role in ("bass", "timpani") else 0)]):
                    song.note(ch, end, TICKS * 4, n, 96)
            hit(song, end, 49, 110, 1200)
            song.save(mid)
            x = render(mid, os.path.join(d, "t.wav"), soundfont)
            end_s = int(round((bars + 2) * seconds_per_bar * RATE))
            x = x[: end_s + RATE]
            fade = min(len(x), RATE)
            x[-fade:] *= np.linspace(1, 0, fade)[:, None] ** 2
        else:
            song = compose(plan, 2, 2)
            song.save(mid)
            x = render(mid, os.path.join(d, "t.wav"), soundfont)
            need = 2 * loop + RATE // 10
            if len(x) < need:
                x = np.pad(x, ((0, need - len(x)), (0, 0)))
            seam = int(RATE * 0.04)
            body = x[loop : 2 * loop].copy()
            w = np.linspace(0, 1, seam)[:, None]
            body[:seam] = x[2 * loop : 2 * loop + seam] * (1 - w) + x[loop : loop + seam] * w
            x = body
        x = level(x)
        wav = os.path.join(d, "out.wav")
        write_wav(wav, x)
        os.makedirs(out, exist_ok=True)
        encode(wav, os.path.join(out, f"music_{name}.ogg"))
        if beat_path:
            tmp = beat_path + ".part"
            with open(tmp, "wb") as f:
                f.write(beat_envelope(x).tobytes())
            os.replace(tmp, beat_path)


if __name__ == "__main__":
    main()
