"""Clips from hand-designed key poses, shaped per fighter by a style.

Targets are in head units in body space (x left, y up, z forward). The walking cycles keep
the planted foot moving backwards at exactly the speed the game maps onto the clip (one
cycle per `ADVANCE`, `RETREAT` or `RUN` metres), so feet do not slide.
"""

import numpy as np

from rig import euler

ADVANCE, RETREAT, RUN = 1.450, 1.370, 2.600


def _mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Poser:
    def __init__(self, skel, style):
        self.skel, self.s = skel, style
        self.u = skel.u
        lf = skel.pos("LeftFoot") / self.u
        self.ankle_y = lf[1]
        self.foot_x = lf[0]

    # -- building blocks --------------------------------------------------------

    def reach_limit(self, w, left, right):
        """The highest hip offset (head units) at which both legs reach their feet."""
        sk, u = self.skel, self.u
        legs = (np.linalg.norm(sk.pos("LeftLeg") - sk.pos("LeftUpLeg"))
                + np.linalg.norm(sk.pos("LeftFoot") - sk.pos("LeftLeg"))) / u * 0.96
        hip = sk.pos("LeftUpLeg") / u
        best = 1e9
        for y, z in (left, right):
            dx = w - hip[0]
            flat = dx * dx + (z - hip[2]) ** 2
            best = min(best, hip[1] - y - np.sqrt(max(legs * legs - flat, 0.0)))
        return -best

    def stance(self, drop=0.0, lean=0.0, guard=None, feet=None, **extra):
        s = self.s
        w = s.get("width", 0.62)
        front = s.get("front", 0.35)
        d = s.get("drop", 0.15) + drop
        plan = {
            "hips": (0, -d, s.get("hips_z", 0.0)),
            "root": euler(0, s.get("turn", 12), 0),
            "spine": euler(s.get("lean", 6) + lean * 0.5, -s.get("turn", 12) * 0.4, 0),
            "chest": euler(s.get("chest", 4) + lean * 0.5, -s.get("turn", 12) * 0.4, 0),
            "neck": euler(s.get("neck", 0), 0, 0),
            "head": euler(s.get("head", -4) - lean * 0.6, -s.get("turn", 12) * 0.2, 0),
        }
        fl, fr = feet if feet else ((w, self.ankle_y, front), (-w, self.ankle_y, -front))
        plan["lfoot"] = (fl, (0.2, 0, 1))
        plan["rfoot"] = (fr, (-0.2, 0, 1))
        plan["lfoot_rot"] = euler(0, s.get("toe_out", 10), 0)
        plan["rfoot_rot"] = euler(0, -s.get("toe_out", 10), 0)
        g = guard or s["guard"]
        plan["lhand"] = (g[0], g[2] if len(g) > 2 else (0.6, -1, -0.6))
        plan["rhand"] = (g[1], g[3] if len(g) > 3 else (-0.6, -1, -0.6))
        plan["lwrist"] = s.get("lwrist", euler(0, 0, 0))
        plan["rwrist"] = s.get("rwrist", euler(0, 0, 0))
        plan.update(extra)
        return plan

    def lying(self, face_up=True, lift=0.0, twist=0.0, spread=0.0):
        ax = -90 if face_up else 90
        y = 0.42 + lift
        return {
            "hips": (0, -(self.skel.pos("Hips")[1] / self.u) + y, -0.4 if face_up else 0.4),
            "root": euler(ax, twist, 0),
            "spine": euler(4 if face_up else -6, 0, 0), "chest": euler(2, 0, 0),
            "head": euler(-8 if face_up else -35, 15, 0),
            "larm": ((0, 0, 35 + spread), 20), "rarm": ((0, 0, -35 - spread), 25),
            "lleg": ((-8 - spread * 0.3, 0, 8), 14), "rleg": ((6, 0, -6), 30),
            "lfoot_rot": euler(30, 0, 0), "rfoot_rot": euler(30, 0, 0),
        }

    def walk(self, distance, duration, backwards=False, stance_frac=0.62, lift=0.45, run=False):
        s = self.s
        gait = s.get("gait", "walk")
        u = self.u
        half = distance * stance_frac / 2 / u  # head units each side of the hip
        keys = []
        n = 16
        w = s.get("walk_width", s.get("width", 0.62) * 0.7)
        for i in range(n + 1):
            ph = i / n
            feet = []
            for off in (0.0, 0.5):
                p = (ph + off) % 1.0
                if gait == "glide":
                    # Hung from hips that float at the stance's height (below).
                    z = 0.15 * np.sin(2 * np.pi * (p + 0.25))
                    y = self.ankle_y + 0.02 - s.get("drop", 0.15) + 0.06 * np.sin(2 * np.pi * p)
                elif gait == "hop" and not run:
                    p = ph % 1.0
                    if p < stance_frac:
                        z = half - 2 * half * p / stance_frac
                        y = self.ankle_y
                    else:
                        q = (p - stance_frac) / (1 - stance_frac)
                        z = -half + 2 * half * (0.5 - 0.5 * np.cos(np.pi * q))
                        y = self.ankle_y + 0.5 * np.sin(np.pi * q)
                elif p < stance_frac:
                    z = half - 2 * half * p / stance_frac
                    y = self.ankle_y
                else:
                    q = (p - stance_frac) / (1 - stance_frac)
                    z = -half + 2 * half * (0.5 - 0.5 * np.cos(np.pi * q))
                    y = self.ankle_y + lift * np.sin(np.pi * q) ** 1.5 * (1.6 if run else 1.0)
                if backwards:
                    z = -z
                feet.append((z, y))
            (zl, yl), (zr, yr) = feet
            bob = s.get("bob", 0.06) * (1.8 if run else 1.0)
            if gait == "glide":
                # Floating at the stance's own height, so the arms, and what they hold, stay as
                # the guard has them.
                hips_y = -s.get("drop", 0.15) + 0.05 * np.sin(2 * np.pi * ph)
            elif gait == "hop" and not run:
                q = (ph % 1.0 - stance_frac) / (1 - stance_frac)
                hips_y = -0.35 + (0.5 * np.sin(np.pi * q) if q > 0 else 0.18 * np.sin(np.pi * ph / stance_frac))
            else:
                hips_y = -s.get("walk_drop", 0.18) - bob * np.cos(4 * np.pi * ph)
            hips_y = min(hips_y, self.reach_limit(w, (yl, zl), (yr, zr)))
            sw = s.get("swing", 18) * (1.6 if run else 1.0)
            arm = np.sin(2 * np.pi * ph)
            lean = s.get("walk_lean", 6) + (10 if run else 0)
            if backwards:
                lean -= 6
            g = s["guard"]
            lh = (g[0][0], g[0][1] + 0.1 * arm, g[0][2] - 0.25 * arm * sw / 18)
            rh = (g[1][0], g[1][1] - 0.1 * arm, g[1][2] + 0.25 * arm * sw / 18)
            plan = {
                "hips": (0, hips_y, 0),
                "root": euler(0, 6 * arm * s.get("hip_twist", 1.0), 0),
                "spine": euler(lean, -4 * arm, 2 * np.cos(4 * np.pi * ph) * s.get("sway", 1)),
                "chest": euler(s.get("chest", 4), -6 * arm, 0),
                "head": euler(s.get("head", -4) - lean * 0.5, 2 * arm, 0),
                "lfoot": ((w, yl, zl), (0.2, 0, 1)), "rfoot": ((-w, yr, zr), (-0.2, 0, 1)),
                "lfoot_rot": euler(0 if yl <= self.ankle_y + 0.02 else 15, 6, 0),
                "rfoot_rot": euler(0 if yr <= self.ankle_y + 0.02 else 15, -6, 0),
                "lhand": (lh, (0.6, -1, -0.6)), "rhand": (rh, (-0.6, -1, -0.6)),
                "lwrist": s.get("lwrist", euler()), "rwrist": s.get("rwrist", euler()),
            }
            keys.append((ph * duration, plan))
        return {"keys": keys, "loop": True, "duration": duration}

    # -- the clip set -----------------------------------------------------------

    def clips(self, extra=None):
        s = self.s
        g = s["guard"]
        st = self.stance
        up = s.get("raised", g)  # arms up for blocks and taunts
        c = {}
        c["idle"] = {"keys": [(0.0, st()), (1.0, st(drop=0.05, lean=2)),
                              (2.0, st(drop=-0.02, lean=-1)), (3.0, st())],
                     "loop": True, "duration": 3.0}
        c["advance"] = self.walk(ADVANCE, s.get("walk_time", 1.1))
        c["retreat"] = self.walk(RETREAT, s.get("walk_time", 1.1) * 1.05, backwards=True)
        c["run"] = self.walk(RUN, s.get("run_time", 0.72), stance_frac=0.42, lift=0.7, run=True)
        crouch = lambda d=0.0: st(drop=1.05 + d, lean=18, feet=(
            (0.85, self.ankle_y, 0.45), (-0.85, self.ankle_y, -0.45)))
        c["crouch"] = {"keys": [(0.0, st()), (0.4, crouch()), (1.0, crouch()),
                                (1.6, crouch(0.06)), (2.2, crouch()), (2.4, crouch())]}
        low = st(drop=0.7, lean=14)
        tuck = st(drop=-0.9, lean=10, feet=((0.55, self.ankle_y + 1.0, 0.5),
                                              (-0.55, self.ankle_y + 1.2, -0.1)))
        stretch = st(drop=-1.0, lean=-4, feet=((0.5, self.ankle_y - 0.6, 0.1),
                                                (-0.5, self.ankle_y - 0.6, -0.2)))
        c["jump"] = {"keys": [(0.0, st()), (0.2, st(drop=0.2)), (0.5, low), (0.56, stretch),
                              (0.72, tuck), (0.88, tuck), (1.05, stretch),
                              (1.2, st(drop=-0.6, lean=4)), (1.35, low), (1.55, st())]}
        block = st(drop=0.08, lean=6, guard=s.get("block", up))
        recoil = st(drop=0.2, lean=-6, guard=s.get("block", up))
        c["block"] = {"keys": [(0.0, st()), (0.2, block), (1.2, block), (1.5, recoil),
                               (2.2, block), (2.4, block)]}
        throat = ((0.15, 6.2, 0.55), (-0.15, 6.2, 0.55))
        lifted = st(drop=-0.35, lean=-8, guard=throat, feet=(
            (0.45, self.ankle_y + 0.35, 0.1), (-0.45, self.ankle_y + 0.2, -0.15)))
        kick = st(drop=-0.35, lean=-12, guard=throat, feet=(
            (0.45, self.ankle_y + 0.6, 0.35), (-0.45, self.ankle_y + 0.3, -0.25)))
        c["strangled"] = {"keys": [(0.0, st()), (0.6, lifted), (1.6, lifted), (2.0, kick),
                                   (2.4, lifted)]}
        snap = st(drop=0.1, lean=-22, guard=((0.9, 4.8, 0.4), (-0.9, 4.6, 0.2)),
                  head=euler(-30, 15, 8))
        c["hit"] = {"keys": [(0.0, st()), (0.55, st(lean=-4)), (0.8, snap), (1.1, snap),
                             (1.6, st(lean=-6)), (2.4, st())]}
        fold = st(drop=0.35, lean=38, guard=((0.35, 4.3, 0.5), (-0.35, 4.4, 0.4)),
                  head=euler(10, 0, 0))
        c["hit_body"] = {"keys": [(0.0, st()), (0.3, st(lean=6)), (0.5, fold), (0.75, fold),
                                  (1.2, st(lean=12)), (1.55, st())]}
        arch = self.lying(face_up=True, lift=2.4, spread=30)
        arch["hips"] = (0, 0.6, -0.3)
        arch["root"] = euler(-45, 0, 0)
        fall = self.lying(face_up=True, lift=1.2, spread=40)
        c["launch"] = {"keys": [(0.0, st(lean=-20)), (0.18, arch), (0.36, self.lying(True, 2.6, 0, 45)),
                                (0.6, fall), (0.65, self.lying(True, 0.3, 0, 30)),
                                (0.9, self.lying(True, 0.5, 5, 20)), (1.2, self.lying(True, 0.0, 0, 12)),
                                (1.5, self.lying(True))]}
        sit = {
            "hips": (0, -(self.skel.pos("Hips")[1] / self.u) + 0.9, -0.1),
            "root": euler(-10, 0, 0), "spine": euler(25, 0, 0), "chest": euler(10, 0, 0),
            "head": euler(-10, 0, 0),
            "lhand": ((1.1, 1.0, -0.6), (0.5, 1, -1)), "rhand": ((-1.1, 1.0, -0.6), (-0.5, 1, -1)),
            "lleg": ((-80, 0, 6), 70), "rleg": ((-60, 0, -6), 100),
        }
        kneel = st(drop=1.55, lean=30, feet=((0.6, self.ankle_y, 0.9), (-0.6, 0.5, -1.3)),
                   guard=((1.0, 3.0, 1.0), (-0.8, 3.8, 0.4)))
        c["get_up"] = {"keys": [(0.0, self.lying(True)), (4.5, self.lying(True)), (5.0, sit),
                                (5.5, kneel), (6.0, st())]}
        taunt = st(drop=-0.05, lean=-8, guard=s.get("taunt", up), head=euler(-12, 10, 0))
        c["taunt"] = {"keys": [(0.0, st()), (0.8, taunt), (1.6, st(lean=-4, guard=s.get("taunt", up))),
                               (2.2, taunt), (3.0, st())]}
        knees = st(drop=1.7, lean=25, feet=((0.6, 0.5, -1.2), (-0.6, 0.5, -1.3)),
                   guard=((0.8, 3.0, 0.6), (-0.8, 3.0, 0.6)), head=euler(20, 0, 0))
        c["fall_front"] = {"keys": [(0.0, st()), (0.9, st(lean=-10)), (1.5, knees),
                                    (2.2, self.lying(False, 0.8, 0, 20)),
                                    (2.95, self.lying(False)), (3.1, self.lying(False))]}
        # Fallbacks the looks read when a move names no clip of its own.
        wind = st(lean=-4, guard=s.get("windup", up), chest=euler(0, 30, 0))
        strike = st(drop=0.2, lean=16, guard=s.get("strike", g), chest=euler(8, -35, 0),
                    feet=((0.62, self.ankle_y, 0.9), (-0.62, self.ankle_y, -0.6)))
        c["slash"] = {"keys": [(0.0, st()), (0.3, wind), (0.5, strike), (0.8, strike),
                               (1.2, st())]}
        grab = st(drop=0.2, lean=14, guard=((0.3, 5.6, 1.9), (-0.3, 5.2, 1.6)))
        heave = st(drop=0.1, lean=-10, guard=((1.4, 7.2, 0.6), (-0.6, 6.8, 0.6)),
                   chest=euler(-8, 40, 0))
        c["throwing"] = {"keys": [(0.0, st()), (0.5, grab), (0.8, grab), (1.2, heave),
                                  (1.6, st())]}
        c["intro"] = {"keys": [(0.0, st(drop=-0.1, lean=-6, guard=s.get("taunt", up))),
                               (1.0, st(drop=-0.1, lean=-6, guard=s.get("taunt", up))),
                               (2.0, st(lean=2)), (3.0, st())]}
        c["victory"] = {"keys": [(0.0, st()), (1.0, taunt), (2.0, st(drop=-0.1, lean=-10,
                                                                   guard=s.get("taunt", up))),
                                 (3.0, taunt)]}
        del c["throwing"]
        if extra:
            c.update(extra(self))
        return c

    def all_clips(self, timing):
        """The pose-table clips plus every clip the looks name, timed as they read them."""
        c = self.clips()
        striker = Striker(self)
        for name, info in sorted(timing.items()):
            # The fallback "slash" gives way to one keyed to the looks' own hit times.
            if name not in c or (name == "slash" and info.get("hits")):
                c[name] = striker.clip(name, info)
        for name in ("intro", "victory", "idle"):
            need = timing.get(name, {}).get("end", 0.0)
            if c[name].get("duration", c[name]["keys"][-1][0]) < need + 0.1:
                keys = c[name]["keys"]
                c[name] = dict(c[name], keys=keys + [(need + 0.2, keys[-1][1])])
                c[name].pop("duration", None)
        return c


PUNCHES = {"jab", "cross", "straight", "low_jab", "air_jab", "air_fist", "palm", "palm_rise",
           "uppercut", "wing_jab", "haft_jab", "shoulder_push", "headbutt", "parry"}
KICKS = {"kick", "high_kick", "low_kick", "air_kick", "flip_kick", "spin_kick", "heel_drop",
         "stomp", "sweep", "tail_sweep", "air_knee"}
CASTS = {"cast", "raise_cast", "gate_cast", "fan_cast", "air_cast", "scythe_toss", "toss",
         "unmask", "abdicate"}
HOLDS = {"grab", "air_grab", "embrace", "bite_hold", "feast_hold", "kiss_hold", "hook_hold",
         "choke_hold", "carry", "carry_off", "devour", "throw"}
LOW = {"low_jab", "low_kick", "sweep", "low_reap", "tail_sweep"}
SPINS = {"spin_attack", "claw_spin", "spin_kick"}


class Striker:
    """Strike clips keyed to the looks' timings: the contact pose falls on each hit time
    and on the point the limb reach aims at, so the clip and the correction agree."""

    def __init__(self, poser):
        self.p = poser
        self.u = poser.u
        s = poser.s
        self.g = s["guard"]
        self.weapon = s.get("armed", True)

    def base(self, name, **kw):
        p = self.p
        if name.startswith("air_") or name in ("dive", "flip_kick"):
            y = p.ankle_y
            kw.setdefault("feet", ((0.55, y + 1.2, 0.6), (-0.55, y + 1.0, -0.2)))
            kw["drop"] = kw.get("drop", 0.0) - 0.8
        elif name in LOW:
            kw["drop"] = kw.get("drop", 0.0) + 0.95
            kw.setdefault("feet", ((0.85, p.ankle_y, 0.5), (-0.85, p.ankle_y, -0.5)))
        return p.stance(**kw)

    def target(self, info, default):
        if "reach" in info:
            limb, fwd, up = info["reach"]
            sx = 1 if limb.startswith("Left") else -1
            return limb, (sx * 0.15, up / self.u, fwd / self.u)
        return None, default

    def contact(self, name, info, k):
        """The pose at the k-th hit."""
        g = self.g
        if name in PUNCHES:
            limb, t = self.target(info, (-0.2, 5.6, 3.0))
            left = (limb or ("LeftArm" if name == "cross" or k % 2 else "RightArm")) == "LeftArm"
            hands = (t, g[1]) if left else (g[0], t)
            turn = -25 if left else 25
            return self.base(name, lean=10, guard=hands, chest=euler(6, turn, 0),
                             spine=euler(8, turn * 0.6, 0))
        if name == "stomp":
            # The knee comes up in the wind-up; the hoof lands flat in front.
            st = self.base(name)
            return self.base(name, lean=12, drop=0.35, feet=(st["lfoot"][0], (-0.4, self.p.ankle_y, 1.3)))
        if name == "hammer" and not self.weapon:
            return self.base(name, lean=24, drop=0.2, guard=((0.12, 4.4, 2.4), (-0.12, 4.4, 2.4)),
                             head=euler(10, 0, 0))
        if name in KICKS:
            limb, t = self.target(info, (-0.3, 2.8, 2.6))
            if name == "air_knee":
                t = (t[0], min(t[1], 3.2), min(t[2], 1.2))
            st = self.base(name)
            lf, rf = st["lfoot"][0], st["rfoot"][0]
            if (limb or "RightLeg") == "LeftLeg":
                feet = ((max(t[0], 0.3), t[1], t[2]), rf)
            else:
                feet = (lf, (min(t[0], -0.3), t[1], t[2]))
            lean = -18 if t[1] > 2.5 else 8
            return self.base(name, lean=lean, feet=feet, drop=0.1 if name not in LOW else 0.0)
        if name in CASTS:
            if name in ("raise_cast", "gate_cast", "abdicate"):
                return self.base(name, lean=-10, guard=((0.7, 8.0, 0.9), (-0.7, 8.0, 0.9)),
                                 head=euler(-20, 0, 0))
            if name in ("scythe_toss", "toss"):
                return self.base(name, lean=14, guard=(g[0], (-0.1, 6.4, 2.8)), chest=euler(8, 35, 0))
            if name == "unmask":
                return self.base(name, lean=-4, guard=((0.5, 7.0, 1.2), g[1]), head=euler(-10, 0, 0))
            return self.base(name, lean=8, guard=((0.3, 5.8, 2.6), (-0.3, 5.8, 2.6)))
        if name in HOLDS:
            return self.base(name, lean=16, drop=0.15, guard=((0.3, 5.9, 2.2), (-0.3, 5.9, 2.2)))
        # Swings of a weapon or claws: alternate sides on each further hit.
        kind = name
        if "upward" in kind or name == "uppercut":
            hand = (0.1, 7.4, 1.9)
        elif kind in ("chop", "hammer", "heel_drop", "jump_attack"):
            hand = (0.0, 4.6, 2.6)
        elif kind in ("thrust", "lunge", "feint", "haft_jab", "dive"):
            hand = (-0.1, 5.4, 3.6)
        elif kind in LOW or kind in ("low_reap",):
            hand = (0.3, 2.6, 2.4)
        else:
            hand = (0.6, 5.2, 2.3) if k % 2 == 0 else (-1.0, 5.6, 2.0)
        left = kind in ("left_slash",) or (not self.weapon and k % 2 == 1)
        if left:
            hand = (-hand[0], hand[1], hand[2])
        hands = (hand, g[1]) if left else (g[0], hand)
        turn = (-35 if left else 35) * (1 if k % 2 == 0 else -0.6)
        lunge = kind in ("thrust", "lunge", "jump_attack", "dive")
        feet = None
        if lunge and not kind.startswith("air_"):
            feet = ((0.6, self.p.ankle_y, 1.6), (-0.6, self.p.ankle_y, -1.0))
        return self.base(name, lean=14, guard=hands, chest=euler(8, turn, 0), spine=euler(6, turn * 0.5, 0),
                         feet=feet)

    def windup(self, name, info, k):
        g = self.g
        if name in PUNCHES or name in HOLDS:
            return self.base(name, lean=-2, guard=((g[0][0], g[0][1], g[0][2] - 0.4), (g[1][0], g[1][1], g[1][2] - 0.5)))
        if name == "hammer" and not self.weapon:
            return self.base(name, lean=-14, guard=((0.15, 8.4, 0.4), (-0.15, 8.4, 0.4)), head=euler(-15, 0, 0))
        if name in KICKS:
            st = self.base(name)
            lf = st["lfoot"][0]
            return self.base(name, lean=-6, feet=(lf, (-0.35, self.p.ankle_y + 1.4, 0.6)))
        if name in CASTS:
            return self.base(name, lean=-6, guard=((0.35, 5.4, 0.5), (-0.35, 5.4, 0.5)), chest=euler(-4, -20, 0))
        if "upward" in name:
            hand = (-0.8, 3.4, 0.6)
        elif name in ("chop", "hammer", "jump_attack"):
            hand = (-0.2, 8.2, 0.0)
        elif name in ("thrust", "lunge", "feint"):
            hand = (-0.6, 5.4, -0.3)
        else:
            hand = (-1.2, 6.8, -0.4) if k % 2 == 0 else (0.8, 6.6, 0.4)
        return self.base(name, lean=-4, guard=(g[0], hand), chest=euler(-4, -30, 0), spine=euler(0, -15, 0))

    def clip(self, name, info):
        hits = info.get("hits") or [0.3]
        end = max(info.get("end", 0.0), hits[-1] + 0.25)
        if name == "kneel":
            kneel = self.p.stance(drop=1.55, lean=22, feet=((0.6, self.p.ankle_y, 0.9), (-0.6, 0.5, -1.3)),
                                  guard=((0.9, 3.2, 0.9), (-0.8, 3.6, 0.6)), head=euler(18, 0, 0))
            end = max(end, 1.4)
            return {"keys": [(0.0, self.p.stance()), (0.6, kneel), (1.0, kneel), (end, kneel)]}
        keys = [(0.0, self.base(name))]
        prev = 0.0
        for k, h in enumerate(hits):
            w = prev + (h - prev) * 0.55
            if w - prev > 0.03:
                keys.append((w, self.windup(name, info, k)))
            keys.append((h, self.contact(name, info, k)))
            nxt = hits[k + 1] if k + 1 < len(hits) else end
            hold = h + min(0.08, (nxt - h) / 3)
            keys.append((hold, self.contact(name, info, k)))
            prev = hold
        keys.append((end, self.base(name)))
        if name in SPINS:
            # A full turn: the yaw steps by quarters so the spline keeps its direction.
            keys = [(t, dict(s, root=euler(0, 12 + 360 * min(t / end, 1.0), 0))) for t, s in keys]
            extra = [(end * f, dict(self.base(name), root=euler(0, 12 + 360 * f, 0))) for f in (0.25, 0.5, 0.75)]
            keys = sorted(keys + extra, key=lambda kv: kv[0])
        return {"keys": keys, "duration": end + 0.05}
