"""The building kit every arena is made with: named nodes holding shapes per material.

The game finds what moves, burns or reflects by node names, and it only looks at nodes
without a mesh of their own. So every named prop is an empty node whose geometry hangs below
it in child nodes; static architecture goes into a few plain groups.
"""

import numpy as np

import glb
from shapes import Shape


# The floor material of each scene, by the name the arena file's optics give the wet floor.
FLOORS = {
    "firmament": "TerraceMarble",
    "helheim": "Ice",
    "cathedral": "BloodFloor",
    "throne": "ThroneFloor",
    "masquerade": "Parquet",
    "aerie": "WetRock",
    "ossuary": "CryptFloor",
    "ninth": "LakeIce",
}

class Group:
    """A node and, per material, the shape that collects its triangles."""

    def __init__(self, arena, name, translation=(0, 0, 0), rotation=(0, 0, 0, 1), scale=(1, 1, 1)):
        self.arena = arena
        self.node = glb.Node(name, translation, rotation, scale)
        self.shapes = {}
        self.kids = []

    def __call__(self, material, uv_scale=None, ao_floor=None):
        """The shape for a material in this group (made on first use)."""
        mat = self.arena.mats[material]
        if material not in self.shapes:
            self.shapes[material] = Shape(uv_scale if uv_scale is not None else mat.uv_scale,
                                          ao_floor if ao_floor is not None else self.arena.ao_floor)
        return self.shapes[material]

    def child(self, name, translation=(0, 0, 0), rotation=(0, 0, 0, 1), scale=(1, 1, 1)):
        g = Group(self.arena, name, translation, rotation, scale)
        self.kids.append(g)
        return g

    def finish(self):
        self.node.parts = [(shape.mesh(), self.arena.mats[name].gl)
                           for name, shape in sorted(self.shapes.items()) if shape.count]
        self.node.children = [k.finish() for k in self.kids]
        return self.node

    def triangles(self):
        return sum(s.triangles for s in self.shapes.values()) + sum(k.triangles() for k in self.kids)


class Mat:
    def __init__(self, gl, uv_scale):
        self.gl = gl
        self.uv_scale = uv_scale


class Arena:
    def __init__(self, arena_id, seed):
        self.id = arena_id
        self.seed = seed
        self.rng = np.random.default_rng(seed)
        self.mats = {}
        self.roots = []
        self.ao_floor = 1.2
        self.floor = FLOORS[arena_id]

    def material(self, name, uv_scale=0.5, **kw):
        if name not in self.mats:
            self.mats[name] = Mat(glb.Material(name, **kw), uv_scale)
        return name

    def group(self, name, translation=(0, 0, 0), rotation=(0, 0, 0, 1), scale=(1, 1, 1)):
        g = Group(self, name, translation, rotation, scale)
        self.roots.append(g)
        return g

    def prop(self, name, translation=(0, 0, 0), rotation=(0, 0, 0, 1), scale=(1, 1, 1)):
        """A named prop: an empty node, and a child `{name}_mesh` group for its geometry."""
        g = self.group(name, translation, rotation, scale)
        return g, g.child(f"{name}_mesh")

    def write(self, path):
        nodes = [g.finish() for g in self.roots]
        glb.write(path, nodes)

    def triangles(self):
        return sum(g.triangles() for g in self.roots)
