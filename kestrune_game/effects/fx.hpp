#pragma once
// Effects: one shared particle pool that every effect of the game pushes into, its
// emitters, the motion that ages it, and its drawing as three meshes (one per layer) that
// are refilled every frame; the effects of fight events and projectiles; the risers (bony
// hands and crystals) that grow out of the floor.
//
// Effect space is world metres, y up, the floor at y = 0, the fighters on z = 0 and the
// camera on +z; simulation units are divided by 1000. Colours are linear RGBA and may go
// above 1 to glow under bloom. All randomness comes from the pool's one generator, drawn in
// a fixed order, so a seeded pool gives the same effects every time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::fx {

namespace math = engine::math;
using Vec3 = math::float3;
using Vec4 = math::float4;

// A simulation point in metres, `z` metres out of the fighting plane.
inline Vec3 metres(std::int32_t x, std::int32_t y, float z = 0) { return {units::metres(x), units::metres(y), z}; }

// The most particles the pool holds; a push into a full pool drops the oldest.
inline constexpr std::size_t POOL_SIZE = 2600;

struct Particle {
  Vec4 colour{0};        // at birth
  float start_size = 0;  // half edge of the quad at age 0, metres
  float end_size = 0;    // half edge at the end of its life
  float angle = 0;       // radians about the view axis; a settled particle's turn about Y
  float spin = 0;        // radians a second
  Vec3 position{0};
  Vec3 velocity{0};         // metres a second
  float age = 0;            // seconds
  float lifetime = 0;       // seconds; gone once age reaches it
  float gravity = 0;        // m/s² downward; positive gravity meets the floor
  float drag = 0;           // velocity lost per second
  float stretch = 0;        // seconds of velocity drawn as a streak
  float wobble = 0;         // m/s² of sideways flutter
  float extra = 0;          // handed to the layer's material
  std::uint8_t sprite = 0;  // atlas cell 0..7
  std::uint8_t layer = 0;   // 0 blood, 1 lit, 2 glow
  bool sticks = false;      // stains the floor instead of bouncing
  bool settled = false;     // lies on the floor and no longer moves
};

// A ripple in the picture where a strong blow landed.
struct Mark {
  Vec3 position{0};
  float age = 0;
  float lifetime = 0;
  float size = 0;
};

// A point and a strength: a flash request or the air ripple.
struct Pulse {
  Vec3 position{0};
  float strength = 0;
};

// A fixed ring of particles, oldest first: its storage is made once, so pushing, ageing and
// removing never allocate.
class Ring {
 public:
  Ring() : slots_(POOL_SIZE) {}
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  Particle& operator[](std::size_t i) { return slots_[(head_ + i) % POOL_SIZE]; }
  const Particle& operator[](std::size_t i) const { return slots_[(head_ + i) % POOL_SIZE]; }
  const Particle& front() const { return (*this)[0]; }
  const Particle& back() const { return (*this)[count_ - 1]; }
  // Drops the oldest when full; nothing is refused.
  void push(const Particle& p);
  void clear() { head_ = count_ = 0; }
  // Removes the particles `gone` picks, keeping the order of the others.
  template <class F>
  void erase_if(F gone) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      Particle& p = (*this)[i];
      if (gone(p)) continue;
      if (kept != i) (*this)[kept] = p;
      ++kept;
    }
    count_ = kept;
  }

 private:
  std::vector<Particle> slots_;
  std::size_t head_ = 0, count_ = 0;
};

struct Particles {
  Ring particles;
  std::vector<Mark> marks;
  std::optional<Pulse> flash;   // taken by fade: flashes the impact light
  std::optional<Pulse> ripple;  // the current air ripple, fading on its own
  std::uint32_t rng = 0x9E3779B9u;
  bool calm = false;

  Particles() { marks.reserve(64); }

  void push(const Particle& p) { particles.push(p); }
  // The next number in [0, 1] from the shared generator (xorshift 13, 17, 5).
  float random();

  void dust(Vec3 p, std::uint32_t count, float speed);
  void blood(Vec3 p, Vec3 direction, std::uint32_t count, float speed);
  void flame(Vec3 p, float scale);
  void flare(Vec3 p, float size, Vec4 colour, float lifetime);
  void flash_burst(Vec3 p, float size, Vec4 colour);  // three short glows
  void smoke(Vec3 p, std::uint32_t count, Vec4 colour, float speed);
  void embers(Vec3 p, std::uint32_t count, Vec4 colour, float speed);
  void impact(Vec3 p, Vec3 direction, float scale, Vec4 colour);
  void sparks(Vec3 p, Vec3 direction, std::uint32_t count, float speed, Vec4 colour);
  void vanish(Vec3 p, Vec4 colour);
  void streaks(Vec3 p, Vec3 direction, std::uint32_t count, float speed, Vec4 colour);
  // A ring of light: `size` and `colour` dimmed when calm, starting at a fifth of its size.
  void ring(Vec3 p, float size, Vec4 colour, float lifetime);
  // A ring lying on the floor, never dimmed.
  void floor_ring(Vec3 p, float from, float to, Vec4 colour, float lifetime);

  // A rate per second as a whole count for this frame: the fraction decides by one draw.
  std::uint32_t count_for(float rate, float dt);
  // A random unit vector (z, then the turn).
  Vec3 sphere();
};

// A gust of grit and glints swirling up a column of height `height`, 1500 a second.
void whirl(Particles& pool, Vec3 p, float height, float dt);

// The dimmed copy of a size and colour for the calm setting.
std::pair<float, Vec4> calmed(float size, Vec4 colour);

// The linear RGB that each magic tints effects with; above 1 glows.
Vec3 magic_colour(model::Magic magic);

// The one point light that blows flash.
struct ImpactLight {
  float strength = 0;
};

// Per fighter the recent samples of the weapon's edge (tip, inner point), newest first.
struct Trails {
  using Sample = std::pair<Vec3, Vec3>;
  std::array<std::deque<Sample>, 2> samples;
  std::array<float, 2> clocks{};
};

// How long a trail reaches back, seconds of motion, and the bounds of its sample count.
inline constexpr float TRAIL_SPAN = 0.23333333f;
inline constexpr std::size_t MIN_TRAIL = 4, MAX_TRAIL = 14;
// Game seconds between two trail samples (and between two samples shed by a fading trail).
inline constexpr float TRAIL_STEP = 0.015f;
// How many samples a trail keeps when they come `interval` seconds apart.
std::size_t trail_keep(float interval);
// Whether the side's weapon draws a trail now: a swinging strike, a weapon strike, or the
// blows around a Damnation's strike frame.
bool trail_active(const sim::world::World& world, const model::Looks& looks, std::size_t side);
// One frame of one side's trail: a new sample of the edge (tip, inner), the head following
// the blade, or the tail shed; fast swings give off embers of `magic`.
void sample_trail(Trails& trails, std::size_t side, Trails::Sample edge, bool active, bool hit_stop, float dt,
                  Particles& pool, model::Magic magic);

// A burning spot left on the floor by hellfire; seen only through its flames.
struct Pyre {
  float left = 0;  // seconds still to burn
};
inline constexpr float PYRE_LIFE = 0.75f;

// The three effect layers and the component of the one mesh entity of each.
enum class Layer : std::uint8_t { Blood = 0, Lit = 1, Glow = 2 };
struct Canvas {
  Layer layer = Layer::Blood;
};

// A vertex builder for one layer mesh: four vertices and six indices a quad. Cleared and
// refilled every frame, it keeps its storage.
struct Quads {
  std::vector<Vec3> positions;
  std::vector<math::float2> uvs;
  std::vector<math::float2> uvs2;
  std::vector<Vec4> colours;
  std::vector<Vec3> normals;
  std::vector<Vec4> tangents;
  std::vector<std::uint32_t> indices;

  void quad(const std::array<Vec3, 4>& corners, const std::array<math::float2, 4>& uv,
            const std::array<Vec4, 4>& colour, math::float2 second);
  void clear();
  void reserve(std::size_t quads);
  [[nodiscard]] std::size_t count() const { return positions.size() / 4; }
  // The builder's quads as a mesh, written into `into` (its storage reused); an empty
  // builder gives one all-zero quad, so the mesh is never empty.
  static void mesh(const Quads& q, engine::Mesh& into);
  static engine::Mesh mesh(const Quads& q);
};

// The camera and lights a frame's particles are drawn for.
struct View {
  Vec3 eye{0};
  Vec3 right{1, 0, 0};
  Vec3 up{0, 1, 0};
  std::vector<std::pair<Vec3, Vec3>> lights;  // position, weight colour
};
// Fills the three builders from the pool and the trails (trails in `colours`, per side).
void build(const Particles& pool, const Trails& trails, const std::array<Vec3, 2>& trail_colours, const View& view,
           std::array<Quads, 3>& layers);

// The prop meshes and materials of "models/pieces.glb".
struct Pieces {
  std::vector<engine::Handle<engine::Mesh>> meshes;
  std::vector<engine::Handle<engine::Material>> materials;
  // Checked: the file holds twelve meshes and four materials, the users never ask beyond.
  [[nodiscard]] engine::Handle<engine::Mesh> mesh(std::size_t i) const;
  [[nodiscard]] engine::Handle<engine::Material> material(std::size_t i) const;
};
inline constexpr std::size_t PIECE_MESHES = 12, PIECE_MATERIALS = 4;

// The bony arm that rises from the floor for Grave spells.
struct Bones {
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<engine::Material> material;
};

// A mesh that rises out of the floor, sways, and sinks within 0.75 s.
struct Riser {
  math::quatf rotation{1, 0, 0, 0};
  float height = 0;  // metres the origin rises
  float age = 0;     // seconds; may start above 0
  Vec3 base{0};
};
inline constexpr float RISER_LIFE = 0.75f;

// The lights and shards that projectiles show for one frame.
struct ProjectileLight {};

// The most bony hands one Grave launch raises: the count grows with the hit box's width,
// and a box a few metres wide already fills the fighting line.
inline constexpr std::uint32_t MAX_HANDS = 24;
// The hands for a hit box `width` metres wide: five a metre and one more, at most MAX_HANDS.
std::uint32_t hands_for(float width);

// Four octaves of value noise in [0, 1).
float fractal(float x, float y);
// The height in [0, 1] of splat shape `seed` (0 a droplet bead, 1..7 stains) at (x, y).
float splat(std::uint32_t seed, float x, float y);
// The eight-cell sprite atlas, 2048 x 256, sRGB.
engine::Image atlas();
// The splat colour (sRGB) and normal (linear) strips with their five levels.
std::pair<engine::Image, engine::Image> splats();
// The skeletal forearm and hand, 0.65 m tall along +Y.
engine::Mesh bony_arm();

// The riser's pose at its age: (translation, rotation); scale is 1.4.
std::pair<Vec3, math::quatf> riser_pose(const Riser& r);

// Resolves a move of a side's validated data; anything else is a broken contract.
const sim::data::MoveDef& move_of(const sim::world::World& world, std::size_t side, std::size_t move);
// The same for a side's fighter and look: a side other than 0 or 1 stops with its number.
const sim::fighter::Fighter& fighter_of(const sim::world::World& world, std::size_t side);
const model::Look& look_of(const model::Looks& looks, std::size_t side);

// The system as the frame runs it: fight data that the simulation cannot produce (a side past
// 1, a move the side does not have) stops it for that frame and is told once; the fight goes on.
engine::Entry kept(engine::SystemFn system);

// The game clock's frame time and elapsed time, seconds (0 without a clock).
float frame_seconds(const engine::World& w);
float elapsed(const engine::World& w);

// Systems, in the order the frame runs them.
void spawn(engine::World& w);
void clean(engine::World& w);
void react(engine::World& w);
void raise_hands(engine::World& w);
void grow_rubies(engine::World& w);
void burn(engine::World& w);
void move_hands(engine::World& w);
void projectiles(engine::World& w);
void frost(engine::World& w);
void drink(engine::World& w);
void fade(engine::World& w);
void record_trails(engine::World& w);
void draw(engine::World& w);

// Registers the pool and trails, the start-up spawn and both chains.
void plugin(engine::App& app);

}  // namespace kestrune::fx
