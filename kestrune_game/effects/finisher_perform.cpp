// The staging of a running Damnation scene: it is found every frame, its anchor points are
// measured on the two fighter models, its acts are timed against the scene frame and
// played, and the props they queue are spawned; once the scene is over, the props go.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "kestrune_game/effects/finisher_acts.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::finisher {

namespace acts {

bool Timing::beat(std::uint16_t from, std::uint16_t to, std::uint32_t period) const {
  constexpr std::uint32_t LAST = 65535;
  const std::uint32_t lo = std::max(std::min(std::uint32_t{prev} + 1, LAST), std::uint32_t{from});
  const std::uint32_t hi = std::min(std::min(std::uint32_t{frame} + 1, LAST), std::uint32_t{to});
  if (lo >= hi || period == 0) return false;
  // The first beat frame at or after lo.
  const std::uint32_t first = from + (lo - from + period - 1) / period * period;
  return first < hi;
}

void fling(engine::Commands& cmd, engine::Handle<engine::Mesh> mesh, engine::Handle<engine::Material> material,
           const engine::Transform& place, const Flying& flying) {
  cmd.spawn(bridge::Fleeting{}, Debris{}, flying, engine::MeshRenderer{mesh, material}, place,
            engine::GlobalTransform{place.matrix()});
}

}  // namespace acts

namespace {

namespace math = engine::math;
using acts::Anchors;
using acts::Vec3;

// What the staging remembers between runs.
struct Memory {
  std::uint16_t last = 0;  // the scene frame of the previous run; 0 while no scene runs
  Vec3 trail{0};           // where a trail last sampled the hips
};

// A world placement taken apart: the scale's first axis carries the mirror of a left-handed
// matrix, so the rotation left over stays a proper one.
struct Parts {
  Vec3 translation{0};
  math::quatf rotation{1, 0, 0, 0};
  Vec3 scale{1};
};
Parts decompose(const math::mat4f& m) {
  Parts out;
  out.translation = m[3].xyz;
  const Vec3 x = m[0].xyz, y = m[1].xyz, z = m[2].xyz;
  const float det = dot(x, cross(y, z));
  out.scale = {length(x) * (det < 0 ? -1.0f : 1.0f), length(y), length(z)};
  if (out.scale.x == 0 || out.scale.y == 0 || out.scale.z == 0) return out;
  const math::mat3f r{x / out.scale.x, y / out.scale.y, z / out.scale.z};
  out.rotation = normalize(r.toQuaternion());
  return out;
}

// The loose head as the anchors saw it: its entity and its placement.
struct Head {
  engine::Entity entity;
  Parts place;
};

// Measures the anchors of this frame on the two fighters' models, each falling back to the
// fighter's simulation position where a piece of the model is missing.
Anchors measure(engine::World& w, const sim::world::World& world, const model::Looks& looks, std::size_t performer,
                std::optional<Head>& head) {
  const std::size_t victim = 1 - performer;
  const auto& vf = world.fighters.at(victim);
  const auto& pf = world.fighters.at(performer);
  Anchors at;
  at.victim = fx::metres(vf.x, vf.y);
  at.facing = vf.facing < 0 ? -1.0f : 1.0f;
  const Vec3 vp = fx::metres(pf.x, pf.y);

  std::optional<Vec3> chest, root;
  Vec3 correction{0};
  std::optional<engine::Entity> hips;
  for (auto [e, body, place, world_place, animator] :
       w.query<model::Body, engine::Transform, engine::GlobalTransform, model::Animator>()) {
    if (body.side == performer) {
      chest = place.translation + Vec3{0, 1.3f, 0};
    } else if (body.side == victim) {
      root = place.translation;
      // The placement moved this frame; the bones' world placements are last frame's.
      correction = place.translation - world_place.translation();
      hips = animator.hips;
    }
  }
  at.chest = chest.value_or(vp + Vec3{0, 1.3f, 0});
  at.root = root.value_or(at.victim);
  const auto* hip_place = hips ? w.get<engine::GlobalTransform>(*hips) : nullptr;
  at.hips = hip_place ? hip_place->translation() + correction : at.victim + Vec3{0, 1, 0};

  std::optional<Vec3> weapon;
  const float blade = looks.looks.at(performer).weapon.second;
  for (auto [e, part, world_place] : w.query<model::Part, engine::GlobalTransform>()) {
    if (part.side == performer && part.kind == model::PartKind::Weapon) {
      weapon = (world_place.matrix * math::float4{0, 0.8f * blade, 0, 1}).xyz;
    } else if (part.side == victim && part.kind == model::PartKind::HeadLoose) {
      head = Head{e, decompose(world_place.matrix)};
    }
  }
  at.weapon = weapon.value_or(Vec3{vp.x, vp.y + 1.3f, 0});
  if (head) {
    const Vec3 t = head->place.translation + correction;
    const Vec3 up = head->place.rotation * Vec3{0, 1, 0};
    at.head = t;
    at.neck = t - 0.17f * up;
  } else {
    at.neck = at.victim + Vec3{0, 1.5f, 0};
  }

  at.ground = {at.root.x, std::max(at.root.y, 0.05f), at.root.z};
  at.above = at.chest + Vec3{0, 1.1f, 0};
  at.drain = at.chest + Vec3{0.12f * at.facing, 0.33f, 0};
  const Vec3 aim = at.neck - at.above;
  const float reach = length(aim);
  at.bolt = std::isfinite(reach) && reach > 1e-6f ? aim / reach : Vec3{1, 0, 0};
  return at;
}

// Spawns the props the acts queued, in a fixed order so that the draws stay in step.
void spawn_props(acts::Run& s, const Stock& stock) {
  auto& pool = s.pool;
  for (std::size_t k = 0; k < s.spawns.growing.size(); ++k) {
    const auto& g = s.spawns.growing[k];
    Growing growing;
    growing.age = -0.05f * pool.random();  // a little stagger between neighbours
    growing.scale = {g.width, g.height, g.width};
    engine::Transform place;
    place.translation = g.position;
    place.rotation = math::quatf::fromAxisAngle(Vec3{0, 0, 1}, g.lean) *
                     math::quatf::fromAxisAngle(Vec3{0, 1, 0}, 7.0f * g.position.x);
    place.scale = Vec3{0.001f};
    s.cmd.spawn(bridge::Fleeting{}, Debris{}, growing, engine::MeshRenderer{s.pieces.mesh(k % 3), s.pieces.material(0)},
                place, engine::GlobalTransform{place.matrix()});
  }
  constexpr int SWARM = 46;
  for (const std::uint16_t release : s.spawns.bats)
    for (int i = 0; i < SWARM; ++i) {
      Bat bat;
      bat.phase = 6.3f * pool.random();
      bat.radius = 0.35f + 0.9f * pool.random();
      bat.height = 2.0f * pool.random() - 0.9f;
      bat.speed = 3.5f + 4.5f * pool.random();
      bat.start_frame = release;
      const auto place = engine::Transform::at(s.at.chest);
      s.cmd.spawn(bridge::Fleeting{}, Debris{}, bat, engine::MeshRenderer{stock.bat, stock.dark}, place,
                  engine::GlobalTransform{place.matrix()});
    }
  for (const Vec3 p : s.spawns.hands) {
    const float yaw = 6.0f * pool.random() - 3.0f;
    const float pitch = 0.6f * pool.random() - 0.1f;
    const float roll = 0.8f * pool.random() - 0.4f;
    fx::Riser riser;
    riser.rotation = engine::Transform::euler_yxz(yaw, pitch, roll);
    riser.height = 0.5f + 0.45f * pool.random();
    riser.base = p;
    // Below the floor until the riser's own motion lifts it.
    const auto place = engine::Transform::at(p - Vec3{0, 2, 0});
    s.cmd.spawn(bridge::Fleeting{}, riser, engine::MeshRenderer{s.bones.mesh, s.bones.material}, place,
                engine::GlobalTransform{place.matrix()});
  }
  for (const auto& pit : s.spawns.pits) {
    Hole hole;
    hole.open_frame = pit.from;
    hole.close_frame = pit.to;
    engine::Transform place;
    // A hair above the floor, so that the floor never shows through it.
    place.translation = {pit.position.x, 0.014f, pit.position.z};
    place.scale = Vec3{0.001f};
    s.cmd.spawn(bridge::Fleeting{}, Debris{}, hole, engine::MeshRenderer{stock.pit, stock.glow}, place,
                engine::GlobalTransform{place.matrix()});
  }
}

// The loose head flies off as a copy of its meshes: the model's own head parts are shown
// and hidden by the model systems.
void fling_head(engine::World& w, engine::Commands& cmd, const Anchors& at, const Head& head) {
  if (!at.head) return;
  Flying flying;
  flying.velocity = {2.3f * at.facing, 3.4f, 0.9f};
  flying.spin = {2.0f, 4.0f, -9.0f * at.facing};
  flying.radius = 0.13f;
  flying.bleeds = true;
  engine::Transform place;
  place.translation = *at.head;
  place.rotation = head.place.rotation;
  place.scale = head.place.scale;
  const auto flown = cmd.spawn(bridge::Fleeting{}, Debris{}, flying, place, engine::GlobalTransform{place.matrix()},
                               engine::Visibility{true});
  const auto* materials = w.try_res<engine::Assets<engine::Material>>();
  auto nodes = engine::descendants(w, head.entity);
  nodes.push_back(head.entity);
  for (const auto node : nodes) {
    const auto* mesh = w.get<engine::MeshRenderer>(node);
    if (!mesh || !materials) continue;
    const auto* material = materials->get(mesh->material);
    if (!material || material->package != model::FIGHTER_PACKAGE) continue;
    cmd.spawn_child(flown, engine::MeshRenderer{mesh->mesh, mesh->material}, engine::Transform{},
                    engine::GlobalTransform{});
  }
}

}  // namespace

void perform(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  const auto* options = w.try_res<cli::Options>();
  const auto* stock = w.try_res<Stock>();
  const auto* bones = w.try_res<fx::Bones>();
  const auto* pieces = w.try_res<fx::Pieces>();
  if (!match || !looks || !options || !stock || !bones || !pieces || !w.has_resource<fx::Particles>()) return;
  auto& memory = w.init_resource(Memory{});
  auto cmd = w.commands();

  const auto running = model::current_scene(match->world, *looks);
  if (!running) {
    if (memory.last != 0)
      for (const auto e : w.query<Debris>().entities_list()) cmd.despawn_recursive(e);
    memory.last = 0;
    return;
  }
  const acts::Timing time{memory.last, running->frame};
  memory.last = running->frame;

  std::optional<Head> head;
  const Anchors at = measure(w, match->world, *looks, running->performer, head);
  const auto* clock = w.try_res<engine::VirtualTime>();
  auto& pool = w.res_mut<fx::Particles>();
  acts::Spawns spawns;
  acts::Run s{at,
              time,
              options->gore,
              clock ? static_cast<float>(clock->delta) : 0.0f,
              match->world.phase.is<sim::world::Phase::Intro>(),
              looks->looks.at(running->performer).magic,
              pool,
              cmd,
              *pieces,
              *bones,
              memory.trail,
              spawns};
  const model::Scene& scene = *running->scene;
  for (const auto& [from, to, act] : scene.acts) acts::play(s, from, to, act);
  if (s.gore == cli::Gore::Off) acts::embers(s, scene.strike);
  spawn_props(s, *stock);
  if (spawns.head && head) fling_head(w, cmd, at, *head);
}

}  // namespace kestrune::finisher
