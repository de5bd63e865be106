"""The interface pictures: every name the game loads exists at its size, the windows that
other pictures show through are clear, and two runs of the generator give the same bytes.

    pictures_test.py BUILT_UI_DIR GENERATOR FONT_TTF [GENERATOR OPTIONS ...]

The options are those the build gave the generator (the models and the arena scenes).
"""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

FIGHTERS = ["lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil"]
ARENAS = ["firmament", "helheim", "cathedral", "throne", "masquerade", "aerie", "ossuary", "ninth"]

# Name under "ui" -> (width, height) in pixels.
EXPECTED = {
    "bar": (680, 84), "blood": (643, 31), "hurt": (643, 31), "portrait": (300, 300),
    "candle_cold": (68, 124), "candle_lit": (68, 124), "seal_cold": (168, 168), "seal_lit": (168, 168),
    "clock": (300, 300), "band": (1024, 160), "frame": (256, 256), "arrow": (64, 64), "chains": (256, 256),
    "logo_thorn": (1250, 900), "logo_word": (1250, 900), "logo_glow": (1250, 900),
    **{f"portraits/{f}": (256, 256) for f in FIGHTERS},
    **{f"busts/{f}": (660, 660) for f in FIGHTERS},
    **{f"arenas/{a}": (1030, 580) for a in ARENAS},
}


def read_png(path):
    """Width, height and RGBA rows of an 8-bit RGBA PNG."""
    with Image.open(path) as img:
        assert img.format == "PNG", f"{path}: not a PNG"
        assert img.mode == "RGBA", f"{path}: not 8-bit RGBA"
        px = np.asarray(img)
    h, w = px.shape[:2]
    return w, h, [px[r].tobytes() for r in range(h)]


def alpha(rows, x, y):
    return rows[y][x * 4 + 3]


class Pictures(unittest.TestCase):
    built, generator, font, options = None, None, None, []

    def test_every_picture_exists_at_its_size(self):
        for name, size in EXPECTED.items():
            path = os.path.join(self.built, name + ".png")
            with self.subTest(name=name):
                self.assertTrue(os.path.isfile(path), f"{path} missing")
                w, h, _ = read_png(path)
                self.assertEqual((w, h), size)

    def test_windows_are_clear_and_frames_are_not(self):
        # Pictures drawn under these show through: the bar's trough, the portrait frame's
        # window, the nine-slice frame's corners and the seals' and candles' own bodies.
        cases = [
            ("bar", [(330, 42), (20 + 8, 42), (640, 42)], 0, "the trough shows through the bar"),
            ("portrait", [(150, 150), (40, 40), (260, 260)], 0, "the portrait shows through its frame"),
            ("bar", [(340, 20), (340, 64)], 255, "the bar's frame is solid"),
            ("frame", [(10, 128), (128, 10), (22, 22)], 200, "the frame's border is solid"),
            ("seal_cold", [(84, 84)], 255, "a seal is solid in the middle"),
            ("seal_lit", [(84, 84)], 255, "a lit seal is solid in the middle"),
            ("busts/hel", [(3, 3), (656, 3)], 0, "the page shows around a bust"),
            ("busts/hel", [(330, 300)], 255, "the fighter in a bust is solid"),
            ("arenas/throne", [(2, 2), (515, 290), (1027, 577)], 255, "a preview is opaque"),
        ]
        for name, points, want, what in cases:
            _, _, rows = read_png(os.path.join(self.built, name + ".png"))
            for x, y in points:
                with self.subTest(name=name, x=x, y=y):
                    a = alpha(rows, x, y)
                    if want == 0:
                        self.assertEqual(a, 0, what)
                    else:
                        self.assertGreaterEqual(a, want, what)

    def test_two_runs_give_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            only = ["frame", "seal_lit", "busts/devil", "portraits/hel", "logo_word", "arenas/throne"]
            for out in (a, b):
                subprocess.run([sys.executable, self.generator, out, self.font, *self.options, "--only", *only],
                               check=True)
            for name in only:
                with self.subTest(name=name):
                    first = open(os.path.join(a, name + ".png"), "rb").read()
                    second = open(os.path.join(b, name + ".png"), "rb").read()
                    built = open(os.path.join(self.built, name + ".png"), "rb").read()
                    self.assertEqual(first, second)
                    self.assertEqual(first, built, "the build's picture is the generator's")

    def test_bad_font_path_is_reported(self):
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([sys.executable, self.generator, out, os.path.join(out, "none.ttf")],
                               capture_output=True, text=True)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("cannot read", r.stderr)
            self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    Pictures.built, Pictures.generator, Pictures.font = sys.argv[1:4]
    Pictures.options = sys.argv[4:]
    unittest.main(argv=sys.argv[:1])
