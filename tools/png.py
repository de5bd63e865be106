"""PNG encoding for every generator: Pillow with fixed settings, so the same pixels always
give the same bytes (no time stamps, no text chunks)."""

import io

import numpy as np
from PIL import Image


def encode(pixels, level=6):
    """The PNG bytes of an (H, W, 3) or (H, W, 4) array of 8-bit values."""
    img = Image.fromarray(np.ascontiguousarray(pixels, dtype=np.uint8))
    out = io.BytesIO()
    img.save(out, format="PNG", compress_level=level)
    return out.getvalue()
