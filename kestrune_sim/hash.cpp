/*
 * Turns fighter definitions into a 64-bit number by walking their fields in a fixed order and
 * feeding each into one running hasher. The feed overloads nest, from a fighter through its moves
 * down to hits and boxes, and the hasher passed by reference is the only state they share. Small
 * helpers put a count or presence mark before data that varies in length. Since each byte depends
 * on the state left by those before it, moving, adding or dropping a call changes the
 * fingerprints.
 */
#include "kestrune_sim/hash.hpp"

namespace sim::hash {

namespace {

// The enumerator's number is what gets hashed, so reordering an enum changes the result even if no
// definition changed.
template <class E>
void variant(Fnv& h, E e) {
  h.count(static_cast<std::size_t>(e));
}

// Without the leading count, neighbouring lists could trade items unnoticed: two stand boxes and
// one crouch box would feed the same bytes as one and two.
template <class T, class F>
void list(Fnv& h, const std::vector<T>& items, F&& one) {
  h.count(items.size());
  for (const auto& item : items) one(item);
}

// The mark keeps an absent value apart from a present one that is zero or empty.
template <class T, class F>
void optional(Fnv& h, const std::optional<T>& value, F&& one) {
  h.present(value.has_value());
  if (value) one(*value);
}

void pair(Fnv& h, const std::pair<std::int32_t, std::int32_t>& p) {
  h.i32(p.first);
  h.i32(p.second);
}

}  // namespace

void feed(Fnv& h, const collision::LocalBox& box) {
  h.i32(box.x);
  h.i32(box.y);
  h.i32(box.w);
  h.i32(box.h);
}

void feed(Fnv& h, const data::Window& window) {
  h.u16(window.first);
  h.u16(window.last);
}

void feed(Fnv& h, const data::Trigger& trigger) {
  list(h, trigger.motion, [&](data::Dir d) { variant(h, d); });
  optional(h, trigger.hold, [&](data::Dir d) { variant(h, d); });
  variant(h, trigger.button);
}

void feed(Fnv& h, const data::HitDef& hit) {
  h.u16(hit.from);
  h.u16(hit.to);
  feed(h, hit.area);
  h.i32(hit.damage);
  variant(h, hit.level);
  h.u16(hit.hit_stun);
  h.u16(hit.block_stun);
  h.u8(hit.hit_stop);
  h.i32(hit.push);
  variant(h, hit.reaction.tag);
  // The two numbers count only for a launch. Hits with another tag hash alike whatever x and y
  // hold, and the tag fed just before tells the cases apart.
  if (hit.reaction.tag == data::Reaction::Tag::Launch) {
    h.i32(hit.reaction.x);
    h.i32(hit.reaction.y);
  }
  h.u16(hit.slow);
  h.i32(hit.heal);
}

void feed(Fnv& h, const data::ThrowDef& t) {
  feed(h, t.active);
  h.i32(t.range);
  h.u16(t.release);
  h.u16(t.total);
  h.i32(t.damage);
  pair(h, t.launch);
  h.i32(t.heal);
  h.flag(t.air);
}

void feed(Fnv& h, const data::ProjectileDef& p) {
  h.u16(p.spawn);
  pair(h, p.offset);
  pair(h, p.speed);
  h.i32(p.gravity);
  h.u16(p.lifetime);
  feed(h, p.hit);
}

void feed(Fnv& h, const data::MoveDef& m) {
  h.text(m.id);
  h.text(m.name);
  optional(h, m.trigger, [&](const data::Trigger& t) { feed(h, t); });
  variant(h, m.stance);
  variant(h, m.kind);
  h.u16(m.total);
  list(h, m.hits, [&](const data::HitDef& hit) { feed(h, hit); });
  optional(h, m.throw_, [&](const data::ThrowDef& t) { feed(h, t); });
  optional(h, m.projectile, [&](const data::ProjectileDef& p) { feed(h, p); });
  // Motion has no feed overload, so its fields are written here, 12 bytes per span after the
  // count.
  list(h, m.motion, [&](const data::Motion& mo) {
    h.u16(mo.from);
    h.u16(mo.to);
    h.i32(mo.x);
    h.i32(mo.y);
  });
  optional(h, m.cancel, [&](const data::Window& w) { feed(h, w); });
  list(h, m.follows, [&](const std::string& s) { h.text(s); });
  optional(h, m.enhanced, [&](const std::string& s) { h.text(s); });
  h.i32(m.cost);
  optional(h, m.invincible, [&](const data::Window& w) { feed(h, w); });
  optional(h, m.armor, [&](const data::Window& w) { feed(h, w); });
  optional(h, m.counter, [&](const data::CounterDef& c) {
    feed(h, c.window);
    h.text(c.into);
  });
  optional(h, m.warp, [&](const data::WarpDef& w) {
    h.u16(w.at);
    h.i32(w.distance);
  });
  optional(h, m.clip, [&](const std::string& s) { h.text(s); });
}

void feed(Fnv& h, const data::DamnationDef& d) {
  h.text(d.id);
  h.text(d.name);
  feed(h, d.trigger);
  pair(h, d.range);
  h.i32(d.gap);
  h.u16(d.approach);
  h.u16(d.total);
  // Each beat takes three bytes, the 16-bit first value and then the 8-bit second.
  list(h, d.beats, [&](const std::pair<std::uint16_t, std::uint8_t>& beat) {
    h.u16(beat.first);
    h.u8(beat.second);
  });
}

void feed(Fnv& h, const data::FighterDef& f) {
  h.text(f.id);
  h.text(f.name);
  h.text(f.title);
  h.i32(f.health);
  h.i32(f.walk_forward);
  h.i32(f.walk_back);
  // The order of this array is part of the format: forward first, then back, six bytes each.
  for (const data::Dash* dash : {&f.dash_forward, &f.dash_back}) {
    h.i32(dash->speed);
    h.u16(dash->frames);
  }
  h.i32(f.jump_speed);
  h.i32(f.jump_drift);
  h.u8(f.air_jumps);
  h.i32(f.gravity);
  h.i32(f.push_half);
  for (const auto* boxes : {&f.stand, &f.crouch, &f.air}) {
    list(h, *boxes, [&](const collision::LocalBox& b) { feed(h, b); });
  }
  // The style numbers are fed without a presence mark, unlike the optional boss record after them.
  h.u32(f.style.rush);
  h.u32(f.style.zone);
  h.u32(f.style.air);
  h.u32(f.style.grab);
  optional(h, f.boss, [&](const data::BossDef& b) {
    h.i32(b.health);
    h.i32(b.damage);
    h.i32(b.speed);
    h.i32(b.meter);
  });
  list(h, f.moves, [&](const data::MoveDef& m) { feed(h, m); });
  list(h, f.damnations, [&](const data::DamnationDef& d) { feed(h, d); });
}

// The second definition continues from the state the first one left, so swapping two different
// fighters generally gives another fingerprint.
std::uint64_t fingerprint(const data::FighterDef& side0, const data::FighterDef& side1) {
  Fnv h;
  feed(h, side0);
  feed(h, side1);
  return h.value();
}

}  // namespace sim::hash
