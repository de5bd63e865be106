#!/usr/bin/env python3
"""Draws the game program's own imports as a Graphviz graph and counts the arrows that run up.

    python3 scripts/imports.py [--map FILE] [--dot OUT.dot] [ROOT]

A node is a module: a header and its sources by file stem (tests and fuzz programs left out).
A module's folder is the sub-folder of kestrune_game/ it lives in; --map names a file of
`stem folder` lines that places modules lying straight in kestrune_game/ (a flat tree).
The folders are ranked bottom-up in the order kestrune_game/CMakeLists.txt lists them in
KESTRUNE_GAME_FOLDERS (or --order gives); an arrow from a module to one in a higher-ranked
folder runs up.
"""

import argparse
import re
import sys
from collections import Counter
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"kestrune_game/([^"]+)"', re.MULTILINE)


def stem_of(relative: str) -> str:
    name = relative.rsplit("/", 1)[-1]
    return name.split(".", 1)[0]


def is_program_code(path: Path) -> bool:
    name = path.name
    return not (name.endswith("_test.cpp") or name.startswith("fuzz_") or name.startswith("test"))


def folder_list(cmake: Path) -> list[str]:
    folders: list[str] = []
    inside = False
    for line in cmake.read_text().splitlines():
        code = line.split("#", 1)[0]
        if not inside:
            if "set(KESTRUNE_GAME_FOLDERS" not in code:
                continue
            inside = True
            code = code.split("set(KESTRUNE_GAME_FOLDERS", 1)[1]
        folders.extend(code.replace(")", " ").split())
        if ")" in code:
            break
    return folders


def read_map(path: Path | None) -> dict[str, str]:
    if path is None:
        return {}
    placed = {}
    for line in path.read_text().splitlines():
        parts = line.split()
        if len(parts) == 2 and not line.startswith("#"):
            placed[parts[0]] = parts[1]
    return placed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=Path(__file__).resolve().parent.parent, type=Path)
    parser.add_argument("--map", type=Path)
    parser.add_argument("--order", help="folders bottom-up, comma-separated (default: the CMake list)")
    parser.add_argument("--dot", type=Path, help="the modules' graph")
    parser.add_argument("--folders", type=Path, help="the folders' graph, arrows labelled with their imports")
    args = parser.parse_args()

    game = args.root / "kestrune_game"
    placed = read_map(args.map)
    if args.order:
        order = args.order.split(",")
    else:
        order = folder_list(game / "CMakeLists.txt")
    rank = {folder: i for i, folder in enumerate(order)}

    folder_of: dict[str, str] = {}
    arrows: set[tuple[str, str]] = set()
    for path in sorted(game.rglob("*.[ch]pp")):
        if not is_program_code(path):
            continue
        relative = path.relative_to(game).as_posix()
        stem = stem_of(relative)
        folder = relative.split("/")[0] if "/" in relative else placed.get(stem, "?")
        folder_of[stem] = folder
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            other = stem_of(target)
            if other != stem and is_program_code(Path(target)):
                arrows.add((stem, other))

    unknown = sorted({f for f in folder_of.values() if f not in rank})
    if unknown:
        print(f"folders with no rank: {', '.join(unknown)}", file=sys.stderr)
        return 1

    def up(arrow: tuple[str, str]) -> bool:
        return rank[folder_of[arrow[0]]] < rank[folder_of[arrow[1]]]

    upward = sorted(a for a in arrows if up(a))
    between = Counter((folder_of[a], folder_of[b]) for a, b in arrows if folder_of[a] != folder_of[b])
    folder_up = sorted(pair for pair in between if rank[pair[0]] < rank[pair[1]])

    print(f"modules {len(folder_of)}, arrows {len(arrows)}, upward {len(upward)}")
    print(f"folder arrows {len(between)}, upward {len(folder_up)}")
    for a, b in upward:
        print(f"  up: {folder_of[a]}/{a} -> {folder_of[b]}/{b}")

    if args.dot:
        lines = ["digraph imports {", "  newrank=true; node [shape=box, fontsize=10];"]
        for folder in order:
            members = sorted(s for s, f in folder_of.items() if f == folder)
            if not members:
                continue
            lines.append(f'  subgraph "cluster_{folder}" {{ label="{folder}"; style=rounded; color=grey;')
            lines.extend(f'    "{m}";' for m in members)
            lines.append("  }")
        for a, b in sorted(arrows):
            style = ' [color=red, penwidth=2, constraint=false]' if up((a, b)) else ' [color="#00000040"]'
            lines.append(f'  "{a}" -> "{b}"{style};')
        lines.append("}")
        args.dot.write_text("\n".join(lines) + "\n")
    if args.folders:
        lines = ["digraph folders {", "  node [shape=box, fontsize=12];"]
        lines.extend(f'  "{f}";' for f in order if f in folder_of.values())
        for (a, b), n in sorted(between.items()):
            style = "color=red, penwidth=2, constraint=false" if rank[a] < rank[b] else 'color="#00000060"'
            lines.append(f'  "{a}" -> "{b}" [label="{n}", {style}];')
        lines.append("}")
        args.folders.write_text("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
