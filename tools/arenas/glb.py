"""A small writer of binary glTF 2.0 files for static scenes.

Everything the writer produces is a pure function of what it is given: no time stamps, no
dictionary-order surprises, PNGs compressed at a fixed level, so that the same sources give
the same bytes on every machine.
"""

import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from png import encode as png_bytes  # noqa: E402


class Material:
    def __init__(self, name, base=(1, 1, 1, 1), metallic=0.0, roughness=0.8, emissive=(0, 0, 0),
                 base_texture=None, emissive_texture=None, double_sided=False, blend=False):
        self.name = name
        self.base = tuple(float(v) for v in base)
        self.metallic = float(metallic)
        self.roughness = float(roughness)
        self.emissive = tuple(float(v) for v in emissive)
        self.base_texture = base_texture  # uint8 image array or None
        self.emissive_texture = emissive_texture
        self.double_sided = double_sided
        self.blend = blend


class Mesh:
    """Triangles of one material: positions, normals, uvs, an occlusion shade per vertex."""

    def __init__(self, positions, normals, uvs, indices, shade=None):
        self.positions = np.asarray(positions, dtype=np.float32).reshape(-1, 3)
        self.normals = np.asarray(normals, dtype=np.float32).reshape(-1, 3)
        self.uvs = np.asarray(uvs, dtype=np.float32).reshape(-1, 2)
        self.indices = np.asarray(indices, dtype=np.uint32).reshape(-1)
        n = len(self.positions)
        self.shade = (np.ones(n, dtype=np.float32) if shade is None
                      else np.asarray(shade, dtype=np.float32).reshape(-1))

    @property
    def triangles(self):
        return len(self.indices) // 3


class Node:
    def __init__(self, name, translation=(0, 0, 0), rotation=(0, 0, 0, 1), scale=(1, 1, 1),
                 parts=None, children=None):
        self.name = name
        self.translation = tuple(float(v) for v in translation)
        self.rotation = tuple(float(v) for v in rotation)
        self.scale = tuple(float(v) for v in scale)
        self.parts = parts or []  # list of (Mesh, Material): one glTF mesh with a primitive each
        self.children = children or []

    def add(self, child):
        self.children.append(child)
        return child


class _Buffer:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def view(self, payload, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        offset = len(self.data)
        self.data += payload
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(payload)}
        if target is not None:
            view["target"] = target
        self.views.append(view)
        return len(self.views) - 1

    def accessor(self, array, kind, component, normalized=False, target=None, bounds=False):
        view = self.view(array.tobytes(), target)
        acc = {"bufferView": view, "componentType": component, "count": int(len(array)), "type": kind}
        if normalized:
            acc["normalized"] = True
        if bounds:
            acc["min"] = [float(v) for v in array.min(axis=0)]
            acc["max"] = [float(v) for v in array.max(axis=0)]
        self.accessors.append(acc)
        return len(self.accessors) - 1


FLOAT, UBYTE, USHORT, UINT = 5126, 5121, 5123, 5125
ARRAY, ELEMENTS = 34962, 34963


def write(path, roots):
    """Writes the scene made of the given root nodes as a .glb file."""
    buf = _Buffer()
    nodes, meshes, materials, textures, images = [], [], [], [], []
    material_index = {}
    image_index = {}

    def texture(img):
        key = id(img)
        if key not in image_index:
            view = buf.view(png_bytes(img))
            images.append({"bufferView": view, "mimeType": "image/png"})
            textures.append({"source": len(images) - 1, "sampler": 0})
            image_index[key] = len(textures) - 1
        return image_index[key]

    def material(m):
        if m.name in material_index:
            return material_index[m.name]
        pbr = {"baseColorFactor": list(m.base), "metallicFactor": m.metallic,
               "roughnessFactor": m.roughness}
        if m.base_texture is not None:
            pbr["baseColorTexture"] = {"index": texture(m.base_texture)}
        entry = {"name": m.name, "pbrMetallicRoughness": pbr}
        if any(m.emissive) or m.emissive_texture is not None:
            entry["emissiveFactor"] = list(m.emissive) if any(m.emissive) else [1.0, 1.0, 1.0]
            if m.emissive_texture is not None:
                entry["emissiveTexture"] = {"index": texture(m.emissive_texture)}
        if m.double_sided:
            entry["doubleSided"] = True
        if m.blend:
            entry["alphaMode"] = "BLEND"
        materials.append(entry)
        material_index[m.name] = len(materials) - 1
        return material_index[m.name]

    def mesh(name, parts):
        prims = []
        for geo, mat in parts:
            if geo.triangles == 0:
                continue
            shade = np.clip(geo.shade, 0, 1)
            colour = np.empty((len(shade), 4), dtype=np.uint8)
            colour[:, :3] = np.round(shade * 255).astype(np.uint8)[:, None]
            colour[:, 3] = 255
            small = len(geo.positions) < 65536
            index = geo.indices.astype(np.uint16 if small else np.uint32)
            normals = geo.normals / np.maximum(np.linalg.norm(geo.normals, axis=1, keepdims=True), 1e-8)
            attrs = {
                "POSITION": buf.accessor(geo.positions, "VEC3", FLOAT, target=ARRAY, bounds=True),
                "NORMAL": buf.accessor(normals.astype(np.float32), "VEC3", FLOAT, target=ARRAY),
                "TEXCOORD_0": buf.accessor(geo.uvs, "VEC2", FLOAT, target=ARRAY),
                "COLOR_0": buf.accessor(colour, "VEC4", UBYTE, normalized=True, target=ARRAY),
            }
            prims.append({"attributes": attrs, "material": material(mat),
                          "indices": buf.accessor(index, "SCALAR", USHORT if small else UINT,
                                                  target=ELEMENTS)})
        if not prims:
            return None
        meshes.append({"name": name, "primitives": prims})
        return len(meshes) - 1

    def node(n):
        entry = {"name": n.name}
        if n.translation != (0.0, 0.0, 0.0):
            entry["translation"] = list(n.translation)
        if n.rotation != (0.0, 0.0, 0.0, 1.0):
            entry["rotation"] = list(n.rotation)
        if n.scale != (1.0, 1.0, 1.0):
            entry["scale"] = list(n.scale)
        nodes.append(entry)
        index = len(nodes) - 1
        if n.parts:
            m = mesh(n.name, n.parts)
            if m is not None:
                entry["mesh"] = m
        kids = [node(c) for c in n.children]
        if kids:
            entry["children"] = kids
        return index

    root_indices = [node(r) for r in roots]
    doc = {
        "asset": {"version": "2.0", "generator": "kestrune arena generator"},
        "scene": 0,
        "scenes": [{"nodes": root_indices}],
        "nodes": nodes,
        "meshes": meshes,
        "materials": materials,
        "buffers": [{"byteLength": 0}],
        "bufferViews": buf.views,
        "accessors": buf.accessors,
    }
    if textures:
        doc["textures"] = textures
        doc["images"] = images
        doc["samplers"] = [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}]
    while len(buf.data) % 4:
        buf.data.append(0)
    doc["buffers"][0]["byteLength"] = len(buf.data)
    text = json.dumps(doc, separators=(",", ":"), sort_keys=False).encode()
    while len(text) % 4:
        text += b" "
    total = 12 + 8 + len(text) + 8 + len(buf.data)
    with open(path, "wb") as f:
        f.write(struct.pack("<III", 0x46546C67, 2, total))
        f.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
        f.write(struct.pack("<II", len(buf.data), 0x004E4942) + bytes(buf.data))
