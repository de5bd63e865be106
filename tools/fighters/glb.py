"""A small glTF 2.0 binary writer: nodes, skinned and rigid meshes, materials with
embedded PNG textures, and animation clips. Output bytes depend only on the input."""

import json
import struct

import numpy as np

FLOAT, UBYTE, USHORT, UINT = 5126, 5121, 5123, 5125
ARRAY, ELEMENTS = 34962, 34963


class Gltf:
    def __init__(self):
        self.bin = bytearray()
        self.doc = {
            "asset": {"version": "2.0", "generator": "kestrune fighters"},
            "scene": 0,
            "scenes": [{"name": "Scene", "nodes": []}],
            "nodes": [], "meshes": [], "materials": [], "textures": [], "images": [],
            "samplers": [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}],
            "accessors": [], "bufferViews": [], "skins": [], "animations": [],
        }

    def _view(self, data, target=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            view["byteStride"] = None
            view["target"] = target
        self.bin += data
        self.doc["bufferViews"].append(view)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, arr, ctype, kind, target=None, minmax=False, normalized=False):
        arr = np.ascontiguousarray(arr)
        dtype = {FLOAT: "<f4", UBYTE: "u1", USHORT: "<u2", UINT: "<u4"}[ctype]
        data = arr.astype(dtype).tobytes()
        view = self._view(data, target)
        v = self.doc["bufferViews"][view]
        comps = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
        if target == ARRAY:
            size = np.dtype(dtype).itemsize * comps
            v["byteStride"] = size if size % 4 == 0 else None
        if v.get("byteStride") is None:
            v.pop("byteStride", None)
        acc = {"bufferView": view, "componentType": ctype, "count": int(len(arr)), "type": kind}
        if normalized:
            acc["normalized"] = True
        if minmax:
            a = arr.reshape(len(arr), -1).astype(np.float64)
            acc["min"] = [float(np.float32(x)) for x in a.min(axis=0)]
            acc["max"] = [float(np.float32(x)) for x in a.max(axis=0)]
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def image(self, png, name):
        view = self._view(png)
        self.doc["images"].append({"bufferView": view, "mimeType": "image/png", "name": name})
        self.doc["textures"].append({"sampler": 0, "source": len(self.doc["images"]) - 1})
        return len(self.doc["textures"]) - 1

    def material(self, name, base_png=None, occlusion_png=None, emissive_png=None,
                 metallic=0.0, roughness=0.8, base=(1, 1, 1, 1), double=False):
        pbr = {"baseColorFactor": [float(x) for x in base], "metallicFactor": float(metallic),
               "roughnessFactor": float(roughness)}
        m = {"name": name, "pbrMetallicRoughness": pbr}
        if base_png is not None:
            pbr["baseColorTexture"] = {"index": self.image(base_png, name + "_base")}
        if occlusion_png is not None:
            m["occlusionTexture"] = {"index": self.image(occlusion_png, name + "_occlusion")}
        if emissive_png is not None:
            m["emissiveTexture"] = {"index": self.image(emissive_png, name + "_emissive")}
            m["emissiveFactor"] = [1.0, 1.0, 1.0]
        if double:
            m["doubleSided"] = True
        self.doc["materials"].append(m)
        return len(self.doc["materials"]) - 1

    def mesh(self, name, pos, nrm, uv, tris, material, joints=None, weights=None):
        nrm = np.asarray(nrm, np.float64)
        ln = np.linalg.norm(nrm, axis=1, keepdims=True)
        nrm = np.where(ln > 1e-6, nrm / np.maximum(ln, 1e-12), np.array([0.0, 1.0, 0.0]))
        attrs = {
            "POSITION": self.accessor(pos, FLOAT, "VEC3", ARRAY, minmax=True),
            "NORMAL": self.accessor(nrm, FLOAT, "VEC3", ARRAY),
            "TEXCOORD_0": self.accessor(uv, FLOAT, "VEC2", ARRAY),
        }
        if joints is not None:
            jt = USHORT if joints.max() > 255 else UBYTE
            attrs["JOINTS_0"] = self.accessor(joints, jt, "VEC4", ARRAY)
            attrs["WEIGHTS_0"] = self.accessor(weights, FLOAT, "VEC4", ARRAY)
        itype = USHORT if len(pos) < 65536 else UINT
        ind = self.accessor(tris.reshape(-1), itype, "SCALAR", ELEMENTS)
        self.doc["meshes"].append({"name": name, "primitives": [
            {"attributes": attrs, "indices": ind, "material": material}]})
        return len(self.doc["meshes"]) - 1

    def node(self, name, translation=None, rotation=None, scale=None, mesh=None, skin=None,
             children=None):
        n = {"name": name}
        if translation is not None and np.any(np.asarray(translation) != 0):
            n["translation"] = [float(np.float32(x)) for x in translation]
        if rotation is not None and not np.allclose(rotation, [0, 0, 0, 1]):
            n["rotation"] = [float(np.float32(x)) for x in rotation]
        if scale is not None and not np.allclose(scale, 1):
            n["scale"] = [float(np.float32(x)) for x in scale]
        if mesh is not None:
            n["mesh"] = mesh
        if skin is not None:
            n["skin"] = skin
        if children:
            n["children"] = list(children)
        self.doc["nodes"].append(n)
        return len(self.doc["nodes"]) - 1

    def add_child(self, parent, child):
        self.doc["nodes"][parent].setdefault("children", []).append(child)

    def root(self, node):
        self.doc["scenes"][0]["nodes"].append(node)

    def skin(self, joints, inverse_binds, skeleton):
        # glTF matrices are column-major.
        cols = np.transpose(np.asarray(inverse_binds, np.float64), (0, 2, 1))
        acc = self.accessor(cols.reshape(len(joints), 16).astype(np.float32),
                            FLOAT, "MAT4")
        self.doc["skins"].append({"joints": list(joints), "inverseBindMatrices": acc,
                                  "skeleton": skeleton})
        return len(self.doc["skins"]) - 1

    def animation(self, name, times, tracks):
        """tracks: list of (node, path, values) sampled at the shared times."""
        t = self.accessor(np.asarray(times, np.float32), FLOAT, "SCALAR", minmax=True)
        samplers, channels = [], []
        for node, path, values in tracks:
            kind = "VEC4" if path == "rotation" else "VEC3"
            out = self.accessor(np.asarray(values, np.float32), FLOAT, kind)
            samplers.append({"input": t, "output": out, "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path}})
        self.doc["animations"].append({"name": name, "samplers": samplers, "channels": channels})

    def write(self, path):
        doc = {k: v for k, v in self.doc.items() if v != []}
        while len(self.bin) % 4:
            self.bin.append(0)
        doc["buffers"] = [{"byteLength": len(self.bin)}]
        js = json.dumps(doc, separators=(",", ":"), sort_keys=True).encode()
        js += b" " * ((4 - len(js) % 4) % 4)
        total = 12 + 8 + len(js) + 8 + len(self.bin)
        with open(path, "wb") as f:
            f.write(struct.pack("<III", 0x46546C67, 2, total))
            f.write(struct.pack("<II", len(js), 0x4E4F534A))
            f.write(js)
            f.write(struct.pack("<II", len(self.bin), 0x004E4942))
            f.write(bytes(self.bin))
