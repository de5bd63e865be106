"""The eight arenas. Fighters stand on the floor at y = 0 along x in [-4, 4], z = 0; the fight
camera looks from +z. Everything behind and around them is here."""

import math

import numpy as np

import textures as tx
from kit import Arena
from props import (arch, bone, candle, candle_cluster, column, figure, fire_bowl, skull, steps)
from shapes import chain, quat_x, quat_y, rot_x, rot_y, rot_z, scale, translate


def floor_disc(g, material, radius, rim_depth=0.6, sides=48, rings=10):
    """A round floor made of rings, with a rim: lighting and reflections want its vertices."""
    top = [(radius * (1 - i / rings), 0.0) for i in range(rings + 1)]
    g(material).lathe(np.eye(4), top, sides, caps=False)
    g(material).lathe(translate(0, -rim_depth, 0), [(radius, 0.0), (radius, rim_depth)], sides, caps=False)


# Where the fight camera stands, near enough for turning far pictures towards it.
FIGHT_EYE = (0.0, 1.25, 7.0)


def facing(at, eye=FIGHT_EYE):
    """A frame at `at` whose +Z looks at the fight camera."""
    d = np.asarray(eye, float) - np.asarray(at, float)
    d /= np.linalg.norm(d)
    return chain(translate(*at), rot_y(math.atan2(d[0], d[2])), rot_x(-math.asin(d[1])))


def floor_plane(g, material, sx, sz, n=24, height=None, z=0.0):
    g(material).grid(translate(0, 0, z), sx, sz, n, n, height)


# -- firmament: a floating marble terrace above a sea of moonlit clouds --------------------------
def firmament(seed):
    a = Arena("firmament", seed)
    r = a.rng
    a.material(a.floor, 0.22, base_texture=tx.marble(seed, (0.92, 0.9, 0.86), (0.62, 0.52, 0.32)),
               roughness=0.35)
    a.material("Marble", 0.4, base_texture=tx.marble(seed + 1, (0.86, 0.85, 0.83), (0.5, 0.5, 0.55), veins=3),
               roughness=0.5)
    a.material("Gold", 0.8, base_texture=tx.metal(seed + 2, (0.85, 0.66, 0.3)), metallic=0.55, roughness=0.35)
    a.material("Rock", 0.3, base_texture=tx.rough(seed + 3, (0.55, 0.55, 0.62), (0.2, 0.2, 0.28)))
    a.material("Clouds", 0.02, base_texture=tx.clouds(seed + 4, (0.75, 0.8, 0.95), (0.2, 0.24, 0.4)),
               emissive=(0.08, 0.09, 0.14), roughness=1.0)
    a.material("Moon", base=(0.04, 0.04, 0.05, 1), emissive_texture=tx.moon(seed + 5), roughness=1.0)
    a.material("Wisp", emissive=(0.7, 0.85, 1.0), base=(0.8, 0.9, 1.0, 1.0))

    ground = a.group("ground").child("ground_mesh")
    floor_disc(ground, a.floor, 10.0, 0.5, 64)
    terrace = a.group("terrace")
    terrace("Rock").lathe(translate(0, -0.5, 0),
                          [(0.5, -7.0), (2.5, -5.0), (6.0, -2.4), (8.6, -1.0), (9.7, -0.3), (10.0, 0.0)],
                          32, caps=False, twist=0.3)
    gold = terrace("Gold")
    gold.lathe(translate(0, 0.0, 0), [(9.6, 0.0), (9.6, 0.03), (9.3, 0.03), (9.3, 0.0)], 64, caps=False)
    gold.lathe(translate(0, 0.0, 0), [(3.3, 0.0), (3.3, 0.02), (3.1, 0.02), (3.1, 0.0)], 48, caps=False)
    marble = terrace("Marble")
    # Balustrade along the back half of the rim, with gaps where it has fallen.
    for i in range(44):
        ang = math.pi * (1.05 + 0.9 * i / 43)
        if i % 9 in (3, 4):
            continue
        x, z = 9.7 * math.cos(ang), 9.7 * math.sin(ang)
        marble.lathe(translate(x, 0, z), [(0.12, 0), (0.09, 0.2), (0.14, 0.5), (0.07, 0.8), (0.1, 0.9)], 6)
        if i % 9 not in (2, 5):
            marble.box(chain(translate(x, 0.95, z), rot_y(-ang)), (0.22, 0.1, 0.75))
    # Broken colonnade on the back arc.
    for i, ang in enumerate(np.linspace(math.pi * 1.12, math.pi * 1.88, 7)):
        x, z = 8.0 * math.cos(ang), 8.0 * math.sin(ang)
        broken = [0.0, 0.55, 0.0, 0.35, 0.8, 0.0, 0.5][i]
        column(marble, x, z, 7.5, 0.42, 16, broken, r)
    for x in (-1, 1):
        marble.box(translate(x * 5.9, 7.75, -5.6), (4.6, 0.5, 1.0))
    # The moon and the cloud sea.
    sky = a.group("sky_far")
    sky("Moon").face(facing((-70, 60, -230)), 22, 32, 12)
    sky("Clouds").grid(translate(0, -9, -40), 420, 300, 60, 40,
                       lambda X, Z: 1.6 * np.sin(X * 0.07) * np.cos(Z * 0.09) + 0.8 * np.sin(X * 0.23 + Z * 0.17))
    # Drifting lights, floating rocks and halos.
    for i in range(6):
        ang = math.pi * (1.1 + 0.16 * i)
        g, m = a.prop(f"float_s{i}", (6.5 * math.cos(ang), 2.5 + 1.3 * (i % 3), 6.5 * math.sin(ang)))
        m("Wisp").sphere(np.eye(4), 0.12, 8, 6)
    for i, (x, y, z, s) in enumerate([(-13, 1.0, -9, 1.4), (14, 3.0, -12, 1.8), (-6, 5.5, -17, 1.1),
                                      (9, -1.5, -6, 0.9)]):
        g, m = a.prop(f"float_rock_{i}", (x, y, z))
        m("Rock").lathe(chain(scale(s), rot_z(0.2 * i)),
                        [(0.0, -1.6), (0.6, -1.0), (1.1, -0.2), (1.2, 0.0), (0.0, 0.05)], 7, twist=0.5)
        m("Marble").cylinder(chain(scale(s), translate(0.2, 0, 0)), 0.28, 1.1 + 0.3 * i, 10)
    for i, ang in enumerate((math.pi * 1.3, math.pi * 1.7)):
        g, m = a.prop(f"halo_{i}", (8.0 * math.cos(ang), 9.0, 8.0 * math.sin(ang)), quat_x(math.pi / 2.3))
        m("Gold").lathe(np.eye(4), [(0.9, -0.04), (1.0, 0.0), (0.9, 0.04), (0.8, 0.0), (0.9, -0.04)], 32,
                        caps=False)
    for i, x in enumerate((-4.2, 4.2)):
        pedestal = a.group(f"brazier_{i}")
        fire_bowl(pedestal("Marble"), pedestal("Gold"), pedestal("Rock"), x, -4.2)
        a.group(f"lamp_{i}", (x, 1.4, -4.2))
    return a


# -- helheim: a frozen underworld before a gate of bones ------------------------------------------
def helheim(seed):
    a = Arena("helheim", seed)
    r = a.rng
    a.material(a.floor, 0.18, base_texture=tx.ice(seed, (0.55, 0.72, 0.86), (0.9, 0.96, 1.0)),
               roughness=0.12)
    a.material("Snow", 0.15, base_texture=tx.rough(seed + 1, (0.92, 0.95, 1.0), (0.6, 0.68, 0.8), cells=8),
               roughness=0.9)
    a.material("OldIce", 0.4, base_texture=tx.ice(seed + 2, (0.45, 0.66, 0.82), (0.8, 0.92, 1.0)),
               roughness=0.2, emissive=(0.02, 0.05, 0.09))
    a.material("Bone", 1.2, base_texture=tx.bones(seed + 3, (0.86, 0.8, 0.66), (0.18, 0.14, 0.12)),
               roughness=0.7)
    a.material("Socket", base=(0.05, 0.05, 0.08, 1), roughness=1.0, emissive=(0.05, 0.25, 0.4))
    a.material("Iron", 1.0, base_texture=tx.metal(seed + 4, (0.3, 0.33, 0.38)), metallic=0.5, roughness=0.5)

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 34, 26, 12)
    banks = a.group("snowbanks")
    banks("Snow").grid(translate(0, 0, -4), 90, 60, 70, 50,
                       lambda X, Z: np.clip((np.abs(X) - 15) * 0.35, 0, None) + np.clip((-Z - 12) * 0.3, 0, None)
                       + np.clip((np.hypot(X, Z) - 16) * 0.1, 0, None) * (1 + 0.4 * np.sin(X * 0.6) * np.cos(Z * 0.5))
                       - 0.02)
    gate = a.group("gate_of_bones")
    b, sock = gate("Bone"), gate("Socket")
    # Two towers of stacked bones and skulls with a lintel of femurs.
    gz = -10.0
    for side in (-1, 1):
        cx = side * 5.2
        gate("Bone").lathe(translate(cx, 0, gz), [(1.5, 0.0), (1.25, 0.6), (1.05, 7.6), (1.3, 8.2), (0.0, 8.4)], 10)
        for level in range(13):
            y = 0.3 + level * 0.62
            for k in range(7):
                ang = (k / 7) * math.tau + level * 0.7
                bx, bz = cx + 1.25 * math.cos(ang), gz + 1.25 * math.sin(ang)
                bone(b, (bx - 0.55 * math.sin(ang), y, bz + 0.55 * math.cos(ang)),
                     (bx + 0.55 * math.sin(ang), y + 0.15, bz - 0.55 * math.cos(ang)), 0.08)
            if level % 2 == 1:
                skull(b, sock, cx + side * -0.6, y + 0.2, gz + 1.2, 0.3, side * -0.3)
        skull(b, sock, cx, 9.2, gz, 0.9, 0)
    for k in range(6):
        y = 7.9 + 0.3 * k
        bone(b, (-6.0, y, gz - 0.2 + 0.07 * k), (6.0, y + 0.15 * math.sin(k), gz - 0.2 + 0.07 * k), 0.13)
    for k in range(9):
        x = -3.6 + k * 0.9
        bone(b, (x, 7.8, gz - 0.3), (x + 0.1, 1.6 + 0.7 * (k % 3), gz - 0.3), 0.07)
        skull(b, sock, x + 0.1, 1.4 + 0.7 * (k % 3), gz - 0.2, 0.16, 0)
    skull(b, sock, 0, 10.0, gz, 1.3, 0)
    # A frozen sea of ice spikes behind and around.
    spikes = a.group("ice_spikes")
    for i in range(46):
        ang = r.uniform(math.pi * 0.95, math.pi * 2.05)
        d = r.uniform(11, 28)
        x, z = d * math.cos(ang), d * math.sin(ang) - 2
        h = r.uniform(1.5, 7.5) * (1.3 if d > 18 else 1.0)
        spikes("OldIce").lathe(chain(translate(x, -0.2, z), rot_z(r.uniform(-0.25, 0.25)),
                                     rot_x(r.uniform(-0.2, 0.2))),
                               [(h * 0.16, 0.0), (h * 0.1, h * 0.55), (0.0, h)], 6, twist=0.4)
    # The frozen dead, caught mid-stride in their ice.
    dead = a.group("frozen_figures")
    for i, (x, z, yaw, arms) in enumerate([(-8.2, -6.5, 0.5, 1.9), (-6.0, -9.0, 0.2, 0.3),
                                          (7.2, -7.0, -0.6, 2.4), (9.2, -4.5, -1.0, 0.8)]):
        figure(dead("Snow"), x, z, 1.9, yaw, arms, lean=0.08 * (i - 1.5))
        dead("OldIce").lathe(translate(x, 0, z), [(0.75, 0.0), (0.62, 1.2), (0.5, 2.1), (0.0, 2.5)], 7,
                             twist=0.7)
    chains = a.group("gate_chains")
    for side in (-1, 1):
        for k in range(10):
            chains("Iron").lathe(chain(translate(side * (4.2 - k * 0.22), 7.6 - k * 0.6, -9.9),
                                       rot_z(side * 0.3), rot_x(math.pi / 2 * (k % 2))),
                                 [(0.1, -0.03), (0.14, 0.0), (0.1, 0.03), (0.06, 0.0), (0.1, -0.03)], 8,
                                 caps=False)
    for i, x in enumerate((-3.6, 3.6)):
        g = a.group(f"brazier_{i}")
        fire_bowl(g("Bone"), g("Iron"), g("OldIce"), x, -8.0, 1.3)
        a.group(f"lamp_{i}", (x, 1.6, -8.0))
    return a


# -- cathedral: the nave of a blood cathedral -----------------------------------------------------
def cathedral(seed):
    a = Arena("cathedral", seed)
    r = a.rng
    a.material(a.floor, 0.25, base_texture=tx.marble(seed, (0.45, 0.04, 0.05), (0.12, 0.0, 0.02), veins=4),
               roughness=0.15)
    a.material("Stone", 0.35, base_texture=tx.flagstones(seed + 1, (0.34, 0.3, 0.3), (0.12, 0.1, 0.1), 256, 3),
               roughness=0.85)
    a.material("Wax", base=(0.92, 0.86, 0.72, 1), roughness=0.6)
    a.material("Flame", emissive=(1.0, 0.62, 0.22), base=(1, 0.8, 0.4, 1))
    a.material("Glass_nave", 0.25, emissive_texture=tx.stained_glass(seed + 2, [(0.8, 0.05, 0.05), (0.1, 0.15, 0.7),
                                                                              (0.85, 0.6, 0.1), (0.3, 0.05, 0.4)]),
               base=(0.1, 0.05, 0.05, 1))
    a.material("Glass_rose", 0.2, emissive_texture=tx.rose_glass(seed + 3, [(0.9, 0.1, 0.08), (0.7, 0.02, 0.1),
                                                                          (0.95, 0.7, 0.2), (0.15, 0.1, 0.5)]),
               base=(0.1, 0.05, 0.05, 1))
    a.material("Wood", 0.7, base_texture=tx.rough(seed + 4, (0.32, 0.16, 0.09), (0.1, 0.04, 0.03)))
    a.material("Steel", 1.0, base_texture=tx.metal(seed + 5, (0.6, 0.6, 0.64)), metallic=0.55, roughness=0.3)
    a.material("Velvet", 0.6, base_texture=tx.rough(seed + 6, (0.45, 0.02, 0.04), (0.15, 0.0, 0.02)))

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 22, 44, 8, z=-12)
    nave = a.group("nave")
    st = nave("Stone")
    for side in (-1, 1):
        st.box(translate(side * 11, 9, -12), (1.0, 18, 44))   # outer walls
        for k in range(7):
            z = 6 - k * 5
            column(st, side * 6.8, z, 13.0, 0.55, 12)
            # Lancet windows between the pillars.
            nave("Glass_nave").extrude(chain(translate(side * 10.45, 5.0, z - 2.5), rot_y(math.pi / 2)),
                                       [(-1.0, 0.0), (1.0, 0.0), (1.0, 5.6), (0.55, 6.6), (0.0, 7.0),
                                        (-0.55, 6.6), (-1.0, 5.6)], 0.05)
            st.box(translate(side * 10.4, 4.6, z - 2.5), (0.4, 0.3, 2.6))
            arch(st, chain(translate(side * 10.35, 0, z - 1.4), rot_y(math.pi / 2)), 2.2, 10.5, 0.25, 0.3, True, 8)
    # The arcades run along the nave between the pillars.
    for side in (-1, 1):
        for k in range(6):
            z0 = 6 - k * 5
            arch(st, chain(translate(side * 6.8, 0, z0), rot_y(math.pi / 2)), 5.0, 13.0, 0.7, 0.9)
    a.group("roof")("Stone").box(translate(0, 19.5, -12), (22, 1.0, 44))
    vault = a.group("vault")
    for k in range(8):
        arch(vault("Stone"), translate(-6.8, 0, 6 - k * 5), 13.6, 13.0, 0.6, 0.6, False, 14)
    # Apse: the back wall with its rose window and the altar.
    apse = a.group("apse")
    apse("Stone").box(translate(0, 9, -32.5), (22, 18, 1.0))
    apse("Glass_rose").face(translate(0, 11, -31.95), 3.8, 48)
    apse("Stone").lathe(chain(translate(0, 11, -31.9), rot_x(math.pi / 2)),
                        [(4.2, 0.0), (4.2, 0.3), (3.8, 0.3), (3.8, 0.0)], 32, caps=False)
    steps(apse("Stone"), 0, -26, 10, 5, 4)
    apse("Velvet").box(translate(0, 1.2, -27.2), (3.6, 0.9, 1.3))
    apse("Steel").box(translate(0, 3.4, -28.5), (0.25, 3.5, 0.25))
    apse("Steel").box(translate(0, 4.3, -28.5), (1.8, 0.25, 0.25))
    # Pews in rows behind the fight.
    pews = a.group("pews")
    for side in (-1, 1):
        for k in range(5):
            z = -7 - k * 2.2
            pews("Wood").box(translate(side * 3.6, 0.45, z), (4.6, 0.12, 0.6))
            pews("Wood").box(translate(side * 3.6, 0.9, z - 0.3), (4.6, 0.9, 0.1))
            for e in (-1, 1):
                pews("Wood").box(translate(side * 3.6 + e * 2.3, 0.5, z - 0.05), (0.1, 1.0, 0.7))
    # Candles by the hundred: racks either side of the altar and along the pillars.
    cand = a.group("candles")
    wax, flame = cand("Wax"), cand("Flame")
    lamp_spots = []
    for side in (-1, 1):
        for tier in range(4):
            y = 0.25 + tier * 0.35
            cand("Wood").box(translate(side * 3.8, y - 0.05, -24.5 + tier * 0.3), (2.6, 0.1, 0.5))
            for k in range(14):
                candle(wax, flame, side * 3.8 - 1.2 + k * 0.185, y, -24.5 + tier * 0.3 + 0.05 * (k % 2),
                       r.uniform(0.12, 0.3), 0.028)
        lamp_spots.append((side * 3.8, 1.9, -24.3))
        for k in range(5):
            z = 4 - k * 5 - 2.5
            candle_cluster(wax, flame, r, side * 8.6, 0.0, z, 12, 0.6, 0.45)
            if k in (1, 2):
                lamp_spots.append((side * 8.6, 0.8, z))
    for i, (x, y, z) in enumerate(lamp_spots):
        a.group(f"lamp_candle_{i}", (x, y, z))
    # The blades of the stage kill hang from the vault behind the fighters.
    for i, x in enumerate((-3.5, 0.0, 3.5)):
        g, m = a.prop(f"swing_blade_{i}", (x, 13.0, -3.0 - 0.2 * i))
        m("Steel").box(translate(0, -4.5, 0), (0.06, 9.0, 0.06))
        m("Steel").extrude(translate(0, -9.4, 0),
                           [(-1.4, 0.4), (-0.9, -0.15), (0.0, -0.5), (0.9, -0.15), (1.4, 0.4), (0.0, 0.05)], 0.05)
    return a


# -- throne: the Queen's throne room, in violet and gold ---------------------------------------------
def cornice(shape, m, length, y, depth=0.5):
    """A moulding along x of frame m: stepped bands that jut out further towards the top."""
    for k, (h, out) in enumerate(((0.12, 0.35), (0.08, 0.55), (0.2, 0.75), (0.1, 1.0))):
        shape.box(chain(m, translate(0, y + 0.12 * k, depth * out / 2)), (length, h, depth * out))


def throne_seat(g, x, y, z):
    """A high-backed throne: turned legs, an upholstered seat, scrolled arms, a crested back."""
    gold, velvet = g("Gold"), g("Velvet")
    seat_y = y + 0.62
    for sx in (-1, 1):
        for sz in (-1, 1):
            gold.lathe(translate(x + sx * 0.95, y, z + sz * 0.55),
                       [(0.13, 0.0), (0.08, 0.12), (0.11, 0.3), (0.07, 0.5), (0.1, 0.62)], 10)
    gold.box(translate(x, seat_y - 0.08, z), (2.1, 0.16, 1.3))
    velvet.lathe(chain(translate(x, seat_y, z), scale(1.0, 1.0, 0.62)),
                 [(0.98, 0.0), (1.0, 0.08), (0.9, 0.16), (0.0, 0.18)], 16)
    # The back rises in a pointed crest between two posts crowned with orbs.
    back_z = z - 0.6
    gold.extrude(translate(x, seat_y, back_z),
                 [(-0.95, 0.0), (0.95, 0.0), (0.95, 3.2), (0.55, 3.9), (0.0, 4.6), (-0.55, 3.9), (-0.95, 3.2)],
                 0.22)
    velvet.extrude(translate(x, seat_y + 0.25, back_z + 0.13),
                   [(-0.7, 0.0), (0.7, 0.0), (0.7, 2.8), (0.4, 3.35), (0.0, 3.85), (-0.4, 3.35), (-0.7, 2.8)], 0.05)
    for sx in (-1, 1):
        gold.lathe(translate(x + sx * 1.05, y, back_z),
                   [(0.16, 0.0), (0.12, 0.4), (0.1, 3.4), (0.16, 3.6), (0.12, 3.75)], 10)
        gold.sphere(translate(x + sx * 1.05, y + 4.0, back_z), 0.2, 10, 8)
        # Arms: a rail on two balusters ending in a scroll.
        gold.box(translate(x + sx * 1.0, seat_y + 0.62, z + 0.05), (0.16, 0.1, 1.2))
        gold.lathe(translate(x + sx * 1.0, seat_y, z + 0.5), [(0.06, 0.0), (0.09, 0.3), (0.05, 0.6)], 8)
        gold.lathe(chain(translate(x + sx * 1.0, seat_y + 0.62, z + 0.68), rot_z(math.pi / 2)),
                   [(0.0, -0.1), (0.14, -0.08), (0.15, 0.0), (0.14, 0.08), (0.0, 0.1)], 12)
    # A crown on the crest: a band with five spikes, each with a gem.
    crown_y = seat_y + 4.6
    gold.lathe(translate(x, crown_y, back_z), [(0.32, 0.0), (0.34, 0.12), (0.3, 0.22)], 16, caps=False)
    for k in range(5):
        ang = math.pi * (0.1 + 0.2 * k)
        px, pz = x + 0.31 * math.cos(ang), back_z + 0.31 * math.sin(ang) * 0.4 + 0.05
        gold.lathe(translate(px, crown_y + 0.2, pz), [(0.05, 0.0), (0.0, 0.32)], 5)
        g("Glass_gem").sphere(translate(px, crown_y + 0.12, pz + 0.05), 0.05, 6, 4)


def throne(seed):
    a = Arena("throne", seed)
    r = a.rng
    a.material(a.floor, 0.2, base_texture=tx.flagstones(seed, (0.09, 0.06, 0.12), (0.72, 0.56, 0.24), 512, 2, 0.0),
               roughness=0.12)
    a.material("Carpet", 1.0, base_texture=tx.carpet(seed + 1, (0.5, 0.14, 0.66), (0.95, 0.76, 0.32)),
               roughness=0.95)
    # Less metal than the other arenas' gold: without image light it would read as copper.
    a.material("Gold", 0.8, base_texture=tx.metal(seed + 2, (0.95, 0.75, 0.32)), metallic=0.35, roughness=0.35)
    a.material("Wall", 0.3, base_texture=tx.damask(seed + 3, (0.24, 0.08, 0.36), (0.42, 0.2, 0.5)),
               roughness=0.8)
    a.material("Marble", 0.4, base_texture=tx.marble(seed + 4, (0.9, 0.88, 0.92), (0.42, 0.32, 0.5)), roughness=0.4)
    a.material("Glass_crystal", base=(0.9, 0.95, 1.0, 1), emissive=(0.55, 0.55, 0.7), roughness=0.05)
    a.material("Glass_gem", base=(0.5, 0.1, 0.7, 1), emissive=(0.6, 0.2, 0.9), roughness=0.05)
    a.material("Flame", emissive=(1.0, 0.78, 0.4))
    a.material("Velvet", 0.6, base_texture=tx.rough(seed + 5, (0.42, 0.12, 0.58), (0.16, 0.03, 0.24)))
    a.material("Glass_violet", 0.3, emissive_texture=tx.lattice_glass(seed + 6, [(0.36, 0.1, 0.55), (0.98, 0.74, 0.25),
                                                                                (0.25, 0.35, 0.9)]),
               base=(0.06, 0.02, 0.1, 1))

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 26, 34, 8, z=-6)
    hall = a.group("hall")
    hall("Carpet").box(translate(0, 0.008, -4.5), (2.6, 0.012, 25))
    hall("Gold").box(translate(0, 0.004, -4.5), (2.8, 0.008, 25.05))
    gold = hall("Gold")
    for side in (-1, 1):
        hall("Wall").box(translate(side * 12.5, 8, -6), (1.0, 16, 34))
        wall = chain(translate(side * 12.0, 0, -6), rot_y(-side * math.pi / 2))
        cornice(gold, wall, 34, 11.6, 0.6)
        cornice(hall("Marble"), wall, 34, 0.0, 0.3)
        for k in range(6):
            z = 8 - k * 5
            column(gold, side * 8.2, z, 11.0, 0.45, 14)
            # Hanging banners with gold trim between the pillars, under round arches.
            hall("Velvet").box(translate(side * 11.9, 7.0, z - 2.5), (0.05, 6.0, 2.0))
            gold.box(translate(side * 11.88, 10.05, z - 2.5), (0.08, 0.15, 2.3))
            gold.extrude(chain(translate(side * 11.88, 3.75, z - 2.5), rot_y(math.pi / 2)),
                         [(-1.0, 0.25), (0.0, -0.2), (1.0, 0.25)], 0.06)
            arch(gold, chain(translate(side * 11.9, 0, z - 4.0), rot_y(math.pi / 2)), 3.0, 10.2, 0.18, 0.16,
                 False, 10)
            gold.box(translate(side * 11.95, 2.2, z), (0.1, 0.1, 4.8))
            gold.box(translate(side * 11.95, 0.6, z), (0.1, 0.1, 4.8))
    hall("Wall").box(translate(0, 8, -22.5), (26, 16, 1.0))
    a.group("roof")("Wall").box(translate(0, 16.5, -6), (26, 1.0, 34))
    cornice(gold, translate(0, 0, -22.0), 26, 11.6, 0.6)
    cornice(hall("Marble"), translate(0, 0, -22.0), 26, 0.0, 0.3)
    # Gold-trimmed panelling, and tall round-headed windows of violet glass on the back wall.
    for x in (-9.0, -5.5, 5.5, 9.0):
        for y in (1.2, 2.4):
            gold.box(translate(x, y, -21.95), (2.8, 0.08, 0.1))
        for dx in (-1.4, 1.4):
            gold.box(translate(x + dx, 1.8, -21.95), (0.08, 1.2, 0.1))
        hall("Glass_violet").box(translate(x, 8.6, -21.97), (1.8, 5.0, 0.05))
        hall("Glass_violet").face(translate(x, 11.1, -21.965), 0.9, 16)
        arch(gold, translate(x - 0.9, 0, -21.9), 1.8, 11.1, 0.15, 0.12, False, 10)
        for dx in (-0.98, 0.98):
            gold.box(translate(x + dx, 8.6, -21.9), (0.16, 5.0, 0.12))
        gold.box(translate(x, 6.05, -21.85), (2.2, 0.14, 0.3))
    # The throne on its steps, under a violet canopy.
    steps(hall("Marble"), 0, -16, 9, 5, 5, 0.22, 0.5)
    for i in range(5):
        hall("Carpet").box(translate(0, 0.22 * (i + 1) + 0.006, -13.5 - i * 0.25 - 0.25 * i), (2.6, 0.012, 0.5))
    t = a.group("throne_chair")
    throne_seat(t, 0.0, 1.1, -17.0)
    for side in (-1, 1):
        stand = a.group(f"stand_{side + 1}")
        stand("Gold").lathe(translate(side * 3.6, 1.1, -15.8),
                            [(0.3, 0.0), (0.08, 0.2), (0.05, 1.6), (0.12, 1.65), (0.25, 1.7)], 8)
        for k in range(7):
            ang = k / 7 * math.tau
            candle(stand("Marble"), stand("Flame"), side * 3.6 + 0.16 * math.cos(ang), 2.8,
                   -15.8 + 0.16 * math.sin(ang), 0.25, 0.025)
        a.group(f"lamp_candle_{(side + 1) // 2}", (side * 3.6, 3.2, -15.8))
    canopy = a.group("canopy")
    canopy("Velvet").extrude(translate(0, 8.6, -18.5),
                             [(-3.2, 0.0), (3.2, 0.0), (2.4, 3.0), (0.0, 4.0), (-2.4, 3.0)], 0.3)
    canopy("Gold").extrude(translate(0, 8.5, -18.3), [(-3.3, 0.0), (3.3, 0.0), (3.3, 0.2), (-3.3, 0.2)], 0.35)
    canopy("Gold").sphere(translate(0, 12.7, -18.5), 0.3, 10, 8)
    for side in (-1, 1):
        # Drapes fall from the canopy in folds either side of the throne.
        canopy("Velvet").grid(chain(translate(side * 2.9, 4.3, -18.2), rot_x(math.pi / 2)), 1.2, 8.6, 8, 16,
                              lambda X, Z: 0.12 * np.sin(X * 9.0) * (0.6 + 0.4 * (Z + 4.3) / 8.6))
        canopy("Gold").lathe(translate(side * 2.9, 0, -18.1), [(0.12, 0.0), (0.08, 0.3), (0.08, 8.5)], 8)
    # Crystal chandeliers, swaying a little, each holding a fire light; they hang low enough
    # over the back of the hall to show above the fighters.
    for i, (x, y, z) in enumerate([(-4.5, 9.8, -7.5), (4.5, 9.8, -7.5), (0.0, 10.6, -10.5)]):
        sway, m = a.prop(f"swing_chandelier_{i}", (x, y, z))
        m("Gold").box(translate(0, -2.2, 0), (0.05, 4.4, 0.05))
        for ring, (rad, ry) in enumerate([(1.3, -5.6), (0.85, -5.0), (0.45, -4.5)]):
            m("Gold").lathe(translate(0, ry, 0), [(rad, -0.05), (rad + 0.07, 0.0), (rad, 0.05)], 24, caps=False)
            count = 12 - ring * 3
            for k in range(count):
                ang = (k + 0.5 * ring) / count * math.tau
                px, pz = rad * math.cos(ang), rad * math.sin(ang)
                m("Glass_crystal").lathe(translate(px, ry - 0.5, pz), [(0.0, 0.0), (0.07, 0.22), (0.0, 0.45)], 4)
                candle(m("Marble"), m("Flame"), px, ry + 0.05, pz, 0.16, 0.025)
        # Arms curving up from the hub to the rings, and a crystal drop under it.
        for k in range(6):
            ang = k / 6 * math.tau
            m("Gold").box(chain(translate(0.65 * math.cos(ang), -5.65, 0.65 * math.sin(ang)), rot_y(-ang)),
                          (1.3, 0.05, 0.05))
        m("Gold").lathe(translate(0, -6.0, 0), [(0.0, 0.0), (0.2, 0.2), (0.25, 0.45), (0.05, 0.7)], 10)
        m("Glass_crystal").lathe(translate(0, -6.6, 0), [(0.0, 0.0), (0.12, 0.4), (0.0, 0.6)], 6)
        sway.child(f"lamp_{i}", (0, -5.2, 0))
    return a


# -- masquerade: a rotting ballroom where masked couples still waltz ------------------------------
def masquerade(seed):
    a = Arena("masquerade", seed)
    r = a.rng
    a.material(a.floor, 0.3, base_texture=tx.parquet(seed, (0.55, 0.38, 0.24), (0.2, 0.11, 0.06), (0.18, 0.22, 0.1)),
               roughness=0.35)
    a.material("Wall", 0.3, base_texture=tx.rough(seed + 1, (0.42, 0.36, 0.48), (0.14, 0.12, 0.16), cells=10),
               roughness=0.85)
    a.material("Gilt", 0.8, base_texture=tx.metal(seed + 2, (0.7, 0.6, 0.35)), metallic=0.45, roughness=0.45)
    a.material("Glass_mirror", 0.25, base_texture=tx.ice(seed + 3, (0.45, 0.48, 0.5), (0.15, 0.15, 0.17)),
               metallic=0.55, roughness=0.08)
    a.material("Drape", 0.6, base_texture=tx.rough(seed + 4, (0.35, 0.2, 0.42), (0.1, 0.05, 0.12)), roughness=0.9)
    a.material("Ivory", base=(0.93, 0.9, 0.82, 1), roughness=0.3)
    a.material("Gown", 0.8, base_texture=tx.rough(seed + 5, (0.42, 0.3, 0.5), (0.16, 0.1, 0.2)), roughness=0.7)
    a.material("Coat", 0.8, base_texture=tx.rough(seed + 6, (0.16, 0.18, 0.15), (0.05, 0.06, 0.05)))
    a.material("Wax", base=(0.85, 0.82, 0.7, 1))
    a.material("Flame", emissive=(0.7, 1.0, 0.55))

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 30, 30, 10, z=-5)
    hall = a.group("ballroom")
    hall("Wall").box(translate(0, 7, -15.5), (30, 14, 1.0))
    for side in (-1, 1):
        hall("Wall").box(translate(side * 14.5, 7, -5), (1.0, 14, 30))
    a.group("roof")("Wall").box(translate(0, 14.5, -5), (30, 1.0, 30))
    # Tall mirrors, cracked, in gilt frames along the back wall.
    for k in range(5):
        x = -10 + k * 5
        hall("Glass_mirror").box(translate(x, 4.2, -14.95), (2.2, 6.0, 0.05))
        g = hall("Gilt")
        for dx, dy, sx, sy in ((0, 7.25, 2.6, 0.3), (0, 1.15, 2.6, 0.3), (-1.2, 4.2, 0.25, 6.3), (1.2, 4.2, 0.25, 6.3)):
            g.box(translate(x + dx, dy, -14.9), (sx, sy, 0.15))
        g.lathe(translate(x, 7.45, -14.9), [(0.0, 0.0), (0.5, 0.2), (0.0, 0.6)], 8)
        # Torn drapes between them.
        if k < 4:
            hall("Drape").grid(chain(translate(x + 2.5, 6.5, -14.6), rot_x(math.pi / 2)), 1.8, 13, 6, 26,
                               lambda X, Z: 0.15 * np.sin(X * 6 + Z * 0.3))
    for k in range(6):
        x = -12.5 + k * 5
        column(hall("Gilt"), x, -14.6, 12.0, 0.28, 10)
    for side in (-1, 1):
        for k in range(5):
            z = 6 - k * 4.5
            column(hall("Gilt"), side * 13.6, z, 12.0, 0.28, 10)
    # The gallery above, its rail broken in places.
    hall("Wall").box(translate(0, 9.0, -13.0), (28, 0.3, 4.0))
    for k in range(57):
        if k % 11 in (4, 5):
            continue
        x = -14 + k * 0.5
        hall("Gilt").cylinder(translate(x, 9.15, -11.1), 0.04, 0.8, 5)
    hall("Gilt").box(translate(0, 10.0, -11.1), (28, 0.08, 0.12))
    # Chairs left where the guests fell.
    chairs = a.group("chairs")
    for k in range(8):
        x = r.choice([-1, 1]) * r.uniform(7, 12)
        z = r.uniform(-12, 2)
        m = chain(translate(x, 0, z), rot_y(r.uniform(0, math.tau)), rot_z(0.0 if k % 3 else 1.45))
        chairs("Gilt").box(chain(m, translate(0, 0.45, 0)), (0.5, 0.06, 0.5))
        chairs("Drape").box(chain(m, translate(0, 0.5, 0)), (0.44, 0.06, 0.44))
        chairs("Gilt").box(chain(m, translate(0, 0.95, -0.23)), (0.5, 0.9, 0.05))
        for dx in (-0.22, 0.22):
            for dz in (-0.22, 0.22):
                chairs("Gilt").box(chain(m, translate(dx, 0.22, dz)), (0.04, 0.45, 0.04))
    hang, m = a.prop("swing_chandelier_0", (0.0, 14.0, -6.0))
    m("Gilt").box(translate(0, -2.0, 0), (0.04, 4.0, 0.04))
    for ring, (rad, y) in enumerate([(1.6, -4.6), (1.0, -4.1)]):
        m("Gilt").lathe(chain(translate(0, y, 0), rot_z(0.22)), [(rad, -0.04), (rad + 0.07, 0.0), (rad, 0.04)], 24,
                        caps=False)
        for k in range(8 - ring * 3):
            ang = k / (8 - ring * 3) * math.tau
            candle(m("Wax"), m("Flame"), rad * math.cos(ang), y + 0.05 + 0.35 * math.cos(ang) * 0.6, rad * math.sin(ang),
                   0.18, 0.025)
    # Candelabra on tall stands.
    for i, (x, z) in enumerate([(-6.5, -6.5), (6.5, -6.5), (-10.5, -2.0), (10.5, -2.0)]):
        g = a.group(f"candelabrum_{i}")
        g("Gilt").lathe(translate(x, 0, z), [(0.35, 0.0), (0.1, 0.2), (0.05, 2.2), (0.15, 2.3)], 8)
        for k in range(5):
            ang = k / 5 * math.tau
            px, pz = x + 0.45 * math.cos(ang), z + 0.45 * math.sin(ang)
            g("Gilt").box(translate((x + px) / 2, 2.3, (z + pz) / 2), (0.5 * abs(math.cos(ang)) + 0.04, 0.04,
                                                                        0.5 * abs(math.sin(ang)) + 0.04))
            candle(g("Wax"), g("Flame"), px, 2.32, pz, 0.22, 0.03)
        a.group(f"lamp_candle_{i}", (x, 2.7, z))
    # The dead still waltz: couples gliding across the back of the hall.
    for i, z in enumerate((-6.0, -8.5, -10.5, -12.5)):
        g, m = a.prop(f"pass_{i + 1}", (r.uniform(-3, 3), 0, z))
        figure(m("Gown"), -0.22, 0, 1.7, math.pi / 2, 0.9, dress=True, head=m("Ivory"))
        figure(m("Coat"), 0.22, 0, 1.85, -math.pi / 2, 0.9, head=m("Ivory"))
    # A fallen chandelier, askew in the middle of the hall's back.
    fallen = a.group("fallen_chandelier")
    fallen("Gilt").lathe(chain(translate(8.5, 0.3, -11.0), rot_z(0.5)), [(1.4, -0.05), (1.5, 0.0), (1.4, 0.05)], 24,
                         caps=False)
    return a


# -- aerie: a storm-lashed mountain nest ----------------------------------------------------------
def aerie(seed):
    a = Arena("aerie", seed)
    r = a.rng
    a.material(a.floor, 0.25, base_texture=tx.rough(seed, (0.38, 0.38, 0.4), (0.14, 0.15, 0.17), 512, 10),
               roughness=0.3)
    a.material("Rock", 0.12, base_texture=tx.rough(seed + 1, (0.34, 0.34, 0.38), (0.1, 0.1, 0.13), 512, 8, 1.3),
               roughness=0.9)
    a.material("Branches", 1.5, base_texture=tx.rough(seed + 2, (0.36, 0.27, 0.17), (0.12, 0.08, 0.05), cells=16))
    a.material("Feathers", 1.0, base_texture=tx.feathers(seed + 3, (0.28, 0.32, 0.34), (0.05, 0.45, 0.45)))
    a.material("Bronze", 1.0, base_texture=tx.metal(seed + 4, (0.55, 0.38, 0.2)), metallic=0.5, roughness=0.4)
    a.material("Bone", base=(0.82, 0.78, 0.68, 1), roughness=0.7)
    a.material("Egg", base=(0.72, 0.78, 0.74, 1), roughness=0.5)
    a.material("Snow", 0.1, base_texture=tx.rough(seed + 5, (0.82, 0.86, 0.92), (0.4, 0.44, 0.52), cells=10),
               roughness=0.9)

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 24, 20, 40,
                lambda X, Z: 0.05 * np.sin(X * 1.7) * np.cos(Z * 1.3) * np.clip(np.abs(X) - 4.5, 0, 1))
    cliff = a.group("cliff")
    cliff("Rock").lathe(translate(0, 0, -1), [(4.0, -30.0), (9.0, -12.0), (12.0, -2.0), (12.2, 0.0), (11.8, 0.1)],
                        28, caps=False, twist=0.15)
    # The nest: a woven rim of branches around the ledge.
    nest = a.group("nest")
    for k in range(260):
        ang = r.uniform(math.pi * 0.92, math.pi * 2.08)
        rad = r.uniform(9.2, 11.4)
        y = r.uniform(0.0, 1.8) * (1 - abs(math.sin(ang)) * -0.2)
        p = (rad * math.cos(ang), y, rad * math.sin(ang) - 1)
        t = (-math.sin(ang), r.uniform(-0.35, 0.35), math.cos(ang))
        length = r.uniform(1.5, 3.6)
        bone(nest("Branches"), (p[0] - t[0] * length / 2, p[1] - t[1], p[2] - t[2] * length / 2),
             (p[0] + t[0] * length / 2, p[1] + t[1], p[2] + t[2] * length / 2), r.uniform(0.03, 0.07))
    for k, (x, z) in enumerate([(-7.2, -6.0), (-6.3, -6.8), (7.0, -6.4)]):
        nest("Egg").sphere(chain(translate(x, 0.45, z), scale(1, 1.35, 1)), 0.4, 12, 8)
    for k in range(7):
        x = r.uniform(-8, 8)
        z = r.uniform(-8, -4)
        bone(nest("Bone"), (x, 0.05, z), (x + r.uniform(-0.8, 0.8), 0.08, z + r.uniform(-0.6, 0.6)), 0.04)
    # Jagged peaks all around.
    peaks = a.group("peaks")
    for k in range(26):
        ang = r.uniform(math.pi * 0.9, math.pi * 2.1)
        d = r.uniform(35, 120)
        h = r.uniform(18, 60) * (d / 80)
        peaks("Rock").lathe(chain(translate(d * math.cos(ang), -25, d * math.sin(ang)), rot_y(r.uniform(0, 6))),
                            [(h * 0.5, 0.0), (h * 0.32, h * 0.6), (h * 0.12, h * 0.95 + 20), (0.0, h + 25)], 7,
                            twist=0.6)
    # Two crags close by frame the ledge like the gateposts of the nest.
    for side in (-1, 1):
        peaks("Rock").lathe(chain(translate(side * 12.5, -3, -7.5), rot_z(side * 0.12)),
                            [(3.2, 0.0), (2.6, 5.0), (1.7, 10.0), (0.9, 14.0), (0.0, 17.5)], 9, twist=0.9)
        peaks("Rock").lathe(chain(translate(side * 15.5, -3, -12.0), rot_z(side * -0.1)),
                            [(3.8, 0.0), (2.8, 7.0), (1.4, 14.0), (0.0, 21.0)], 8, twist=0.7)
    # A bronze perch with the storm's banner.
    perch = a.group("perch")
    perch("Bronze").cylinder(translate(-9.0, 0, -5.0), 0.08, 6.0, 8)
    perch("Bronze").box(translate(-9.0, 5.8, -5.0), (2.0, 0.08, 0.08))
    # Birds circling over the back of the nest, low enough to cross the fight picture above
    # the fighters' heads.
    for i, (cx, cy, cz, rad) in enumerate([(-3.0, 3.9, -8.0, 3.5), (4.0, 4.6, -11.0, 5.0), (-1.0, 5.6, -15.0, 6.5),
                                           (6.0, 3.5, -6.5, 3.0)]):
        n = 20 + i
        g, m = a.prop(f"fly_raven_{int(rad * 10)}", (cx, cy, cz))
        m("Feathers").sphere(scale(0.16, 0.14, 0.45), 1.0, 8, 6)
        m("Feathers").lathe(chain(translate(0, 0.05, -0.45), rot_x(-math.pi / 2)), [(0.08, 0.0), (0.0, 0.18)], 5)
        m("Feathers").extrude(chain(translate(0, 0, 0.45), rot_x(math.pi / 2)),
                              [(-0.18, 0.3), (0.0, 0.0), (0.18, 0.3)], 0.02)
        for side, letter in ((1, "r"), (-1, "l")):
            w = g.child(f"wing_{letter}{n}", (side * 0.12, 0.05, 0))
            w.child(f"wing_{letter}{n}_mesh")("Feathers").extrude(
                np.eye(4) if side > 0 else scale(-1, 1, 1),
                [(0.0, -0.14), (0.75, -0.05), (1.05, 0.12), (0.55, 0.18), (0.0, 0.16)], 0.02)
    # The mountain the nest clings to: its summit and shoulders rise behind the ledge, their
    # tops low enough to stand inside the fight picture, snow streaked on their upper flanks.
    for k, (x, z, top, base) in enumerate([(-6.0, -42.0, 15.5, 20.0), (15.0, -48.0, 13.0, 16.0),
                                           (-24.0, -36.0, 9.5, 12.0), (28.0, -34.0, 8.0, 10.0)]):
        m = chain(translate(x, -25.0, z), rot_y(0.7 * k + 0.3), rot_z(0.05 * (k - 1.5)))
        h = top + 25.0
        prof = [(base, 0.0), (base * 0.8, h * 0.3), (base * 0.6, h * 0.5), (base * 0.42, h * 0.66),
                (base * 0.26, h * 0.8), (base * 0.12, h * 0.92), (0.0, h)]
        peaks("Rock").lathe(m, prof, 13, twist=0.35, jag=(np.random.default_rng(seed + k), 0.22))
        # The snow is the same jagged surface, sunk into the rock below the snow line and lying
        # on it above, so the line follows the ridges.
        snow = [(r_ * (0.96 if y < h * 0.7 else 1.03), y) for r_, y in prof]
        peaks("Snow").lathe(m, snow, 13, twist=0.35, jag=(np.random.default_rng(seed + k), 0.22), caps=False)
    a.ao_floor = 0.0
    return a


# -- ossuary: a crypt of bones under a giant clock --------------------------------------------------
def ossuary(seed):
    a = Arena("ossuary", seed)
    r = a.rng
    a.material(a.floor, 0.4, base_texture=tx.flagstones(seed, (0.36, 0.33, 0.28), (0.1, 0.09, 0.08), 512, 3),
               roughness=0.6)
    a.material("Bones", 0.45, base_texture=tx.bones(seed + 1, (0.8, 0.74, 0.6), (0.08, 0.06, 0.05)), roughness=0.8)
    a.material("Bone", base=(0.84, 0.78, 0.64, 1), roughness=0.7)
    a.material("Socket", base=(0.03, 0.02, 0.02, 1), roughness=1.0)
    a.material("Brass", 0.8, base_texture=tx.metal(seed + 2, (0.6, 0.48, 0.26)), metallic=0.5, roughness=0.45)
    a.material("ClockFace", 0.2, base_texture=tx.marble(seed + 3, (0.78, 0.72, 0.58), (0.35, 0.28, 0.18), veins=2),
               roughness=0.6)
    a.material("Iron", base=(0.08, 0.08, 0.08, 1), metallic=0.4, roughness=0.5)
    a.material("Stone", 0.35, base_texture=tx.rough(seed + 4, (0.3, 0.28, 0.25), (0.1, 0.09, 0.08)))
    a.material("Wax", base=(0.85, 0.8, 0.66, 1))
    a.material("Flame", emissive=(1.0, 0.7, 0.35))
    a.material("Glass_hour", base=(0.7, 0.75, 0.8, 1), emissive=(0.1, 0.1, 0.12), roughness=0.05)
    a.material("Sand", base=(0.75, 0.62, 0.38, 1))

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 26, 22, 8, z=-3)
    crypt = a.group("crypt")
    # Walls of stacked skulls and long bones, and a barrel vault over the hall.
    crypt("Bones").box(translate(0, 7, -10), (26, 14, 1.0))
    for side in (-1, 1):
        crypt("Bones").box(translate(side * 12.5, 7, -2), (1.0, 14, 17))
    a.group("roof")("Stone").lathe(chain(translate(0, 7.5, -2), rot_x(math.pi / 2), translate(0, -9, 0)),
                         [(12.6, 0.0), (12.6, 18.0)], 24, caps=False)
    sk, sock = crypt("Bone"), crypt("Socket")
    for row in range(3):
        y = 1.0 + row * 1.25
        for k in range(11):
            x = -11.0 + k * 2.2 + (row % 2) * 1.1
            if abs(x) < 4.6 and row > 0:
                continue
            crypt("Stone").box(translate(x, y - 0.28, -9.35), (1.5, 0.12, 0.5))
            for j in range(3):
                skull(sk, sock, x - 0.45 + j * 0.45, y, -9.3, 0.17, r.uniform(-0.3, 0.3))
    # The clock of hours, its hands turning.
    clock = a.group("clock")
    clock("ClockFace").cylinder(chain(translate(0, 8.0, -9.45), rot_x(math.pi / 2)), 4.2, 0.12, 48)
    clock("Brass").lathe(chain(translate(0, 8.0, -9.3), rot_x(math.pi / 2)),
                         [(4.6, 0.0), (4.6, 0.35), (4.15, 0.35), (4.15, 0.1)], 48, caps=False)
    for h in range(12):
        ang = h / 12 * math.tau
        clock("Iron").box(chain(translate(3.55 * math.sin(ang), 8.0 + 3.55 * math.cos(ang), -9.28), rot_z(-ang)),
                          (0.12 if h % 3 else 0.22, 0.55, 0.04))
    for name, length, width in (("spin_hand_hour", 2.2, 0.22), ("spin_hand_minute", 3.4, 0.14)):
        g, m = a.prop(name, (0, 8.0, -9.2 if "hour" in name else -9.15))
        m("Iron").extrude(np.eye(4), [(-width, -0.4), (width, -0.4), (width * 0.7, length * 0.8), (0.0, length),
                                      (-width * 0.7, length * 0.8)], 0.04)
    clock("Brass").cylinder(chain(translate(0, 8.0, -9.1), rot_x(math.pi / 2)), 0.22, 0.1, 12)
    g, m = a.prop("swing_pendulum", (0, 3.7, -9.5))
    m("Brass").box(translate(0, -1.3, 0), (0.06, 2.6, 0.04))
    m("Brass").cylinder(chain(translate(0, -2.8, 0.02), rot_x(math.pi / 2)), 0.45, 0.08, 20)
    # Bone piles, coffins and an hourglass.
    piles = a.group("piles")
    for cx, cz in ((-8.5, -6.5), (8.8, -6.0), (-10.5, 1.5), (10.2, 2.5)):
        for k in range(22):
            x = cx + r.normal(0, 0.6)
            z = cz + r.normal(0, 0.5)
            y = max(0.05, 0.9 - math.hypot(x - cx, z - cz) * 0.7) * r.uniform(0.3, 1.0)
            bone(piles("Bone"), (x - 0.35, y, z), (x + 0.35, y + r.uniform(-0.1, 0.1), z + r.uniform(-0.3, 0.3)), 0.05)
        skull(piles("Bone"), piles("Socket"), cx, 1.0, cz + 0.2, 0.2, r.uniform(-0.5, 0.5))
    for side in (-1, 1):
        piles("Stone").box(chain(translate(side * 6.2, 0.35, -8.0), rot_y(side * 0.25)), (2.3, 0.7, 0.9))
        piles("Stone").box(chain(translate(side * 6.2, 0.75, -8.0), rot_y(side * 0.25)), (2.4, 0.12, 1.0))
    hg = a.group("hourglass")
    hg("Brass").cylinder(translate(-4.8, 0, -7.2), 0.45, 0.1, 12)
    hg("Brass").cylinder(translate(-4.8, 1.5, -7.2), 0.45, 0.1, 12)
    hg("Glass_hour").lathe(translate(-4.8, 0.1, -7.2), [(0.38, 0.0), (0.35, 0.4), (0.05, 0.7), (0.35, 1.0),
                                                       (0.38, 1.4)], 12, caps=False)
    hg("Sand").lathe(translate(-4.8, 0.1, -7.2), [(0.33, 0.0), (0.2, 0.25), (0.0, 0.38)], 10, caps=False)
    # Candles on the skull shelves.
    cand = a.group("candles")
    for i, (x, y, z) in enumerate([(-3.4, 0.0, -7.6), (3.6, 0.0, -7.4), (-8.8, 1.0, -6.2), (8.6, 1.0, -5.8)]):
        candle_cluster(cand("Wax"), cand("Flame"), r, x, y, z, 9, 0.4, 0.5)
        a.group(f"lamp_candle_{i}", (x, y + 0.7, z))
    return a


# -- ninth: the ninth circle, a frozen lake with falls of lava --------------------------------------
def ninth(seed):
    a = Arena("ninth", seed)
    r = a.rng
    a.material(a.floor, 0.15, base_texture=tx.ice(seed, (0.12, 0.16, 0.22), (0.45, 0.55, 0.65)), roughness=0.1)
    a.material("OldIce", 0.4, base_texture=tx.ice(seed + 1, (0.3, 0.42, 0.55), (0.7, 0.8, 0.9)), roughness=0.25)
    a.material("Basalt", 0.2, base_texture=tx.rough(seed + 2, (0.1, 0.11, 0.15), (0.02, 0.02, 0.03), 512, 8, 1.4),
               roughness=0.85)
    a.material("LavaFall", 0.5, base_texture=tx.lava_flow(seed + 3), emissive_texture=tx.lava_flow(seed + 3),
               roughness=0.6)
    a.material("Lava", 0.15, base_texture=tx.lava(seed + 4), emissive_texture=tx.lava(seed + 4), roughness=0.7)
    a.material("Coal", 0.8, base_texture=tx.rough(seed + 5, (0.08, 0.06, 0.05), (0.01, 0.01, 0.01)),
               emissive_texture=tx.emissive_spots(seed + 6, (1.0, 0.35, 0.05)), roughness=0.9)
    a.material("BowlTrim", 0.8, base_texture=tx.metal(seed + 7, (0.35, 0.2, 0.12)), metallic=0.5, roughness=0.45)
    a.material("Flesh", base=(0.55, 0.42, 0.4, 1), roughness=0.6)

    ground = a.group("ground").child("ground_mesh")
    floor_plane(ground, a.floor, 36, 26, 10, z=-3)
    # Black cliffs behind the lake, cut by gorges down which the lava pours into a molten moat.
    falls = [(-11.0, 1.6), (-2.5, 2.2), (7.5, 1.6), (13.5, 2.2)]

    def gorges(X):
        return sum(-3.5 * np.exp(-((X - fx) / (w * 0.9)) ** 2) for fx, w in falls)

    cliffs = a.group("cliffs")
    cliffs("Basalt").grid(chain(translate(0, 9, -20), rot_x(math.pi / 2)), 70, 22, 70, 22,
                          lambda X, Z: 1.8 * np.sin(X * 0.45) + 1.2 * np.sin(X * 1.3 + Z * 0.7) + 0.8 * np.cos(Z * 0.9)
                          + gorges(X))
    for side in (-1, 1):
        cliffs("Basalt").grid(chain(translate(side * 22, 9, -4), rot_z(side * math.pi / 2)), 22, 40, 22, 40,
                              lambda X, Z: 1.5 * np.sin(Z * 0.5 + X * 0.3) + np.cos(X * 1.1))
    # Each fall is the front of a great turning drum, most of it hidden in the rock: its turn
    # carries the molten streaks down the gorge. Names ending in 0 or 2 all turn the same way.
    for i, (x, width) in enumerate(falls):
        g, m = a.prop(f"spin_lavafall_{(0, 2, 10, 12)[i]}", (x, 7.0, -27.0), quat_y(math.pi / 2))
        m("LavaFall").drum(np.eye(4), 9.0, width, 96)
        # The glow at its foot lights the lake and sheds embers.
        a.group(f"lamp_fall_{i}", (x, 0.9, -17.2))
    cliffs("Lava").grid(translate(0, 0.02, -15.0), 44, 5, 44, 5,
                        lambda X, Z: 0.05 * np.sin(X * 2.3) * np.cos(Z * 3.1) - 0.05)
    # Coal heaps and ice chunks on the lake.
    heaps = a.group("heaps")
    for k in range(12):
        x = r.choice([-1, 1]) * r.uniform(6, 15)
        z = r.uniform(-12, 3)
        h = r.uniform(0.4, 1.2)
        heaps("Coal").lathe(translate(x, 0, z), [(h * 1.6, 0.0), (h * 0.8, h * 0.6), (0.0, h)], 9, twist=0.8)
    for k in range(18):
        x = r.choice([-1, 1]) * r.uniform(5, 16)
        z = r.uniform(-13, 4)
        h = r.uniform(0.3, 2.4)
        heaps("OldIce").lathe(chain(translate(x, -0.1, z), rot_z(r.uniform(-0.5, 0.5))),
                              [(h * 0.35, 0.0), (h * 0.2, h * 0.7), (0.0, h)], 5, twist=0.3)
    # The sinners frozen to their necks.
    sinners = a.group("sinners")
    for k in range(9):
        x = r.uniform(-12, 12)
        z = r.uniform(-12, -6)
        sinners("Flesh").sphere(translate(x, 0.12, z), 0.13, 8, 6)
        sinners("Flesh").lathe(chain(translate(x + 0.25, 0.0, z), rot_z(-0.4)),
                               [(0.05, 0.0), (0.04, 0.4), (0.03, 0.55)], 5)
    # Fire bowls ringing the fight.
    for i, (x, z) in enumerate([(-4.5, -4.5), (4.5, -4.5), (-8.5, -1.0), (8.5, -1.0)]):
        g = a.group(f"bowl_{i}")
        fire_bowl(g("Basalt"), g("BowlTrim"), g("Coal"), x, z, 1.2, 0.5)
        a.group(f"lamp_{i}", (x, 1.6, z))
    return a


ARENAS = {
    "firmament": firmament,
    "helheim": helheim,
    "cathedral": cathedral,
    "throne": throne,
    "masquerade": masquerade,
    "aerie": aerie,
    "ossuary": ossuary,
    "ninth": ninth,
}
