#!/usr/bin/env bash
# The same fight in every arena at Low and at Ultra quality, as pictures under
# build/screenshots/picture/, and a contact sheet of them all. Needs a display: run under
# xvfb-run when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRUNE_BUILD:-build}
game="$(pwd)/$build/kestrune_game/kestrune"
# Every arena, in the order of the game's own table.
arenas=$(sed -nE 's/^ *\{"([a-z]+)", ".*/\1/p' kestrune_game/core/arena_table.hpp)
out="$(pwd)/$build/screenshots/picture"
mkdir -p "$out"
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export MESA_EXTENSION_OVERRIDE="-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent"
tick=${TICK:-150}
for quality in ${QUALITIES:-Low Ultra}; do
  data=$(mktemp -d)
  # The saved data of a fresh player, at this picture quality.
  "${KESTRUNE_PYTHON:-/usr/bin/python3}" - kestrune_game/testing/testdata/default_save.json "$data/save.json" "$quality" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["settings"]["quality"] = sys.argv[3]
json.dump(doc, open(sys.argv[2], "w"), indent=2)
PY
  for id in ${ARENAS:-$arenas}; do
    KESTRUNE_DATA="$data" "$game" --arena "$id" --p1 lucifer --p2 reaper --autoplay --mute --size ${SIZE:-1280x720} \
      --screenshot-at "$tick" --screenshot "$out/$id-$quality.png" >/dev/null 2>&1
    echo "shots: $out/$id-$quality.png"
  done
  rm -rf "$data"
done
[ -n "${NO_SHEET:-}" ] && exit 0
"${KESTRUNE_PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys
from PIL import Image, ImageDraw
out = sys.argv[1]
names = sorted(n for n in os.listdir(out) if n.endswith(".png") and n != "sheet.png")
arenas = sorted({n.rsplit("-", 1)[0] for n in names})
w, h = 480, 270
sheet = Image.new("RGB", (w * 2, h * len(arenas)), (0, 0, 0))
draw = ImageDraw.Draw(sheet)
for row, arena in enumerate(arenas):
    for col, quality in enumerate(("Low", "Ultra")):
        path = os.path.join(out, f"{arena}-{quality}.png")
        if os.path.exists(path):
            sheet.paste(Image.open(path).convert("RGB").resize((w, h)), (col * w, row * h))
        draw.text((col * w + 8, row * h + 8), f"{arena} {quality}", fill=(255, 255, 0))
sheet.save(os.path.join(out, "sheet.png"))
print("sheet:", os.path.join(out, "sheet.png"))
PY
