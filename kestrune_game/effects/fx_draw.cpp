// The effects' pictures and meshes: the sprite atlas, the blood splats and the bony arm,
// made once from closed formulas; and the three layer meshes refilled every frame.

#include <algorithm>
#include <cmath>

#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/venue.hpp"
#include "kestrune_game/effects/fx.hpp"

namespace kestrune::fx {

namespace {

// Pictures come from closed noise formulas, and each frame the particle pool and weapon trails
// become quads in three builders. The cell and splat functions give alpha or height for one point,
// and atlas and splats sample them into pixels. Each frame draw reads the camera, lights and magic
// colours, build clears and refills the builders, and hand_over swaps their arrays into the canvas
// meshes. After that swap a builder holds a mesh's former arrays, so it has to be cleared before
// new quads go in. Both picture strips are eight cells wide, and the u coordinates of the quads
// rely on that.
std::uint8_t byte(float t) { return static_cast<std::uint8_t>(255.0f * std::clamp(t, 0.0f, 1.0f)); }

// Hashes a grid corner to a fixed value between 0 and 1. The arithmetic is unsigned so that
// negative coordinates and large products wrap in a defined way. Equal corners give equal values,
// which is what lets neighbouring noise squares join without a seam.
float lattice(std::int32_t i, std::int32_t j) {
  std::uint32_t h = (static_cast<std::uint32_t>(i) * 374761393u) ^ (static_cast<std::uint32_t>(j) * 668265263u);
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h) * 0x1p-32f;
}

// Blends the values of the four surrounding corners. Flooring, unlike a plain cast, keeps tx and
// ty in the same range for negative input. The weight 3t² - 2t³ is flat at both ends, so no crease
// shows along grid lines; t = 0.25 gives 0.156.
float octave(float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  const auto i = static_cast<std::int32_t>(fx), j = static_cast<std::int32_t>(fy);
  const float tx = x - fx, ty = y - fy;
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  return lerp(lerp(lattice(i, j), lattice(i + 1, j), sx), lerp(lattice(i, j + 1), lattice(i + 1, j + 1), sx), sy);
}

// The alpha (and grey) of one atlas cell at (x, v), both in [-1, 1], v down.
std::pair<float, float> cell(int c, float x, float v) {
  const float r = std::sqrt(x * x + v * v);
  // The corners of a cell lie at r = 1.41, so r is capped at 1 to keep the falloff at 0 there
  // instead of letting it rise again once squared.
  const float rim = 1 - std::min(r, 1.0f) * std::min(r, 1.0f);
  const float n = rim * rim;
  // Height within the cell: 0 at the bottom edge (v = 1), 1 at the top (v = -1).
  const float s = std::clamp((1 - v) / 2, 0.0f, 1.0f);
  const auto sq = [](float a) { return a * a; };
  switch (c) {
    case 0: return {n, 1};
    // Solid up to r = 0.8, then a linear fade to 0 at r = 1. Values outside [0, 1] are left to
    // byte, which clamps them.
    case 1: return {5 * (1 - r), 1};
    case 2: {
      // The same axes turned by 45 degrees, so the weaker diagonal rays reuse the formula of the
      // main ones.
      const float du = 0.70710677f * (x - v), dw = 0.70710677f * (x + v);
      const float axes = std::exp(-38 * std::abs(v)) * sq(std::max(1 - std::abs(x), 0.0f)) +
                         std::exp(-38 * std::abs(x)) * sq(std::max(1 - std::abs(v), 0.0f)) + std::exp(-7 * r);
      const float diagonals = std::exp(-38 * std::abs(dw)) * sq(std::max(1 - std::abs(du), 0.0f)) +
                              std::exp(-38 * std::abs(du)) * sq(std::max(1 - std::abs(dw), 0.0f));
      return {rim * std::min(axes + 0.45f * diagonals, 1.0f), 1};
    }
    case 3: return {std::min(0.18f * n + std::exp(-sq((r - 0.78f) / 0.09f)), 1.0f), 1};
    case 4: {
      const float p = fractal(2.2f * x + 3.1f, -1.7f - 2.2f * v);
      // The same noise read a little to the right and above. Where density drops in that direction
      // p - q is positive and the grey rises, which shades the puff as if lit from the upper
      // right.
      const float q = fractal(2.2f * (x + 0.1f) + 3.1f, 2.2f * (0.16f - v) - 1.7f);
      return {(1.1f * p + 0.35f) * n - 0.12f, std::clamp((p - q) * 1.5f + 0.74f - 0.12f * v, 0.35f, 1.0f)};
    }
    case 5: {
      // The sideways bend grows from nothing at the bottom, where s = 0, so the foot stays centred
      // while the upper part leans. The width shrinks from 0.67 at the foot to 0.05 at the top;
      // its added 0.05 also keeps the division by width finite.
      const float t = x + 0.42f * s * (1 - 0.4f * s) * std::sin(0.8f - 3.4f * v);
      const float width = 0.62f * std::pow(1 - s, 0.7f) + 0.05f;
      const float w = std::max(1 - sq(t / width), 0.0f) * std::max(1 - sq(sq(v)), 0.0f);
      const float f = fractal(4.2f * t, 5 - 1.5f * v);
      return {(0.9f * f + 0.75f) * w - 0.12f - 0.5f * s * (1 - f), 1};
    }
    case 6: return {std::exp(-9 * std::abs(x)) * std::max(1 - v * v, 0.0f), 1};
    default:
      return {(fractal(2 * x + 9, -3 * v) + 0.5f) * std::exp(-sq((x - 0.35f * std::sin(-2.4f * v)) / 0.22f)) *
                  std::max(1 - v * v, 0.0f),
              1};
  }
}

}  // namespace

// Each octave doubles the frequency and halves the weight. The weights add up to 1 + 0.5 + 0.25 +
// 0.125 = 1.875, and dividing by that keeps the range of a single octave.
float fractal(float x, float y) {
  return (octave(x, y) + 0.5f * octave(2 * x, 2 * y) + 0.25f * octave(4 * x, 4 * y) + 0.125f * octave(8 * x, 8 * y)) /
         1.875f;
}

engine::Image atlas() {
  constexpr std::uint32_t CELL = 256, CELLS = 8;
  engine::Image img;
  img.width = CELL * CELLS;
  img.height = CELL;
  img.rgba.resize(std::size_t{img.width} * img.height * 4);
  for (std::uint32_t y = 0; y < CELL; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      // Samples at pixel centres, so a cell is symmetric: its first column gives -0.996 and its
      // last 0.996. The modulo restarts the coordinate in each cell, and x / CELL picks the
      // formula.
      const float u = (static_cast<float>(x % CELL) + 0.5f) / 128.0f - 1;
      const float v = (static_cast<float>(y) + 0.5f) / 128.0f - 1;
      const auto [alpha, grey] = cell(static_cast<int>(x / CELL), u, v);
      auto* px = &img.rgba[(std::size_t{y} * img.width + x) * 4];
      px[0] = px[1] = px[2] = byte(grey);
      px[3] = byte(alpha);
    }
  return img;
}

float splat(std::uint32_t seed, float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  if (seed == 0) return std::sqrt(std::max(1 - r * r, 0.0f));
  // Shifts both the noise and the droplet angles, so each seed gets an outline of its own.
  const float c = 7.3f * static_cast<float>(seed);
  const float a = std::atan2(y, x);
  // The noise is read along a circle, not along the angle itself, so the outline closes without a
  // step where atan2 jumps from π to -π.
  const float p = fractal(1.9f * std::cos(a) + c, 1.9f * std::sin(a) - c);
  const float q = fractal(5 * std::cos(a) - c, 5 * std::sin(a) + c);
  // Depth inside the outline: positive within the stain, negative outside. The outline's radius
  // varies with direction, from 0.24 up to at most about 0.86.
  float g = 0.5f * std::max(q - 0.45f, 0.0f) + 0.34f * p + 0.24f - r;
  // Adds nine separate droplets, 0.55 to 0.93 from the centre with radii of 0.03 to 0.10. Taking
  // the larger depth joins them to the main shape.
  for (int k = 0; k < 9; ++k) {
    const float t = c + 2.4f * static_cast<float>(k);
    const float d = 0.38f * std::abs(std::sin(3.7f * t)) + 0.55f;
    const float e = 0.07f * std::abs(std::cos(5.1f * t)) + 0.03f;
    const float dx = x - d * std::cos(t), dy = y - d * std::sin(t);
    g = std::fmax(g, e - std::sqrt(dx * dx + dy * dy));
  }
  // Rounds the border and leaves the middle flat: a depth of 0.0225 gives height 0.5, and from
  // 0.09 inward the height stays at 1.
  return std::sqrt(std::min(std::max(g, 0.0f), 0.09f) / 0.09f);
}

std::pair<engine::Image, engine::Image> splats() {
  constexpr std::uint32_t LEVELS = 5, CELL = 128;
  engine::Image colour, normal;
  colour.width = normal.width = 8 * CELL;
  colour.height = normal.height = CELL;
  colour.levels = normal.levels = LEVELS;
  colour.sampler = normal.sampler = engine::Image::Sampler{.linear_mipmaps = true, .anisotropy = 8};
  normal.srgb = false;
  // Each level is computed afresh from the formula and appended after the larger one, with cells
  // of 128, 64, 32, 16 and 8 pixels. The order of the loops is therefore the memory layout of both
  // images.
  for (std::uint32_t l = 0; l < LEVELS; ++l) {
    const std::uint32_t n = CELL >> l;
    const float step = 2.0f / static_cast<float>(n);
    for (std::uint32_t row = 0; row < n; ++row)
      for (std::uint32_t col = 0; col < 8 * n; ++col) {
        const std::uint32_t seed = col / n;
        const float x = (static_cast<float>(col % n) + 0.5f) * step - 1;
        // Rows run downward while the formula's y points up, hence the flip; the slopes below rely
        // on the same direction.
        const float y = 1 - (static_cast<float>(row) + 0.5f) * step;
        const float h = splat(seed, x, y);
        const auto grey = static_cast<std::uint8_t>(std::clamp(255.0f - 70.0f * h, 0.0f, 255.0f));
        // Opacity is full from height 0.625, so the thin border alone is translucent.
        colour.rgba.insert(colour.rgba.end(), {grey, grey, grey, byte(std::min(1.6f * h, 1.0f))});
        const float k = seed == 0 ? 0.9f : 0.16f;
        // A central difference over one pixel to each side, taken as left minus right so that the
        // normal leans away from rising height. On flat ground both slopes are 0 and the normal
        // points straight out. The step grows with the level, so smaller levels get smoother
        // slopes.
        const float gx = (splat(seed, x - step, y) - splat(seed, x + step, y)) / (2 * step) * k;
        const float gy = (splat(seed, x, y - step) - splat(seed, x, y + step)) / (2 * step) * k;
        const Vec3 up = normalize(Vec3{gx, gy, 1});
        normal.rgba.insert(normal.rgba.end(),
                           {byte(up.x * 0.5f + 0.5f), byte(up.y * 0.5f + 0.5f), byte(up.z * 0.5f + 0.5f), 255});
      }
  }
  return {std::move(colour), std::move(normal)};
}

// Merges a capsule for each bone and a slightly thicker sphere at both of its ends, which covers
// the joints between segments.
engine::Mesh bony_arm() {
  struct Bone {
    Vec3 a, b;
    float radius;
  };
  // Two forearm bones, then four fingers of four segments each, then two thumb segments: 20 in
  // all. Within a finger or the thumb each segment starts exactly where the one before ends;
  // moving one end means moving its partner too.
  static constexpr Bone BONES[] = {
      {{-0.03f, 0, 0}, {-0.018f, 0.42f, 0}, 0.015f},
      {{0.03f, 0, 0.012f}, {0.018f, 0.42f, 0}, 0.011f},
      {{-0.0255f, 0.45f, 0}, {-0.06375f, 0.55f, 0}, 0.008f},
      {{-0.06375f, 0.55f, 0}, {-0.087593f, 0.61375f, 0.0255f}, 0.0085f},
      {{-0.087593f, 0.61375f, 0.0255f}, {-0.094095f, 0.6265f, 0.08075f}, 0.007f},
      {{-0.094095f, 0.6265f, 0.08075f}, {-0.094095f, 0.58825f, 0.10625f}, 0.005f},
      {{-0.0085f, 0.45f, 0}, {-0.02125f, 0.55f, 0}, 0.008f},
      {{-0.02125f, 0.55f, 0}, {-0.031068f, 0.62875f, 0.0315f}, 0.0085f},
      {{-0.031068f, 0.62875f, 0.0315f}, {-0.033745f, 0.6445f, 0.09975f}, 0.007f},
      {{-0.033745f, 0.6445f, 0.09975f}, {-0.033745f, 0.59725f, 0.13125f}, 0.005f},
      {{0.0085f, 0.45f, 0}, {0.02125f, 0.55f, 0}, 0.008f},
      {{0.02125f, 0.55f, 0}, {0.031535f, 0.6325f, 0.033f}, 0.0085f},
      {{0.031535f, 0.6325f, 0.033f}, {0.03434f, 0.649f, 0.1045f}, 0.007f},
      {{0.03434f, 0.649f, 0.1045f}, {0.03434f, 0.5995f, 0.1375f}, 0.005f},
      {{0.0255f, 0.45f, 0}, {0.06375f, 0.55f, 0}, 0.008f},
      {{0.06375f, 0.55f, 0}, {0.090398f, 0.62125f, 0.0285f}, 0.0085f},
      {{0.090398f, 0.62125f, 0.0285f}, {0.097665f, 0.6355f, 0.09025f}, 0.007f},
      {{0.097665f, 0.6355f, 0.09025f}, {0.097665f, 0.59275f, 0.11875f}, 0.005f},
      {{0.02f, 0.45f, 0}, {0.075f, 0.5f, 0.03f}, 0.009f},
      {{0.075f, 0.5f, 0.03f}, {0.095f, 0.545f, 0.075f}, 0.0075f},
  };
  engine::Mesh arm;
  for (const auto& bone : BONES) {
    const Vec3 along = bone.b - bone.a;
    const float len = length(along);
    const Vec3 dir = along / len;
    math::quatf turn{1, 0, 0, 0};
    // Builds the rotation that takes +Y to the bone's direction. Close to -Y or +Y the cross
    // product has almost no length and cannot be normalised, so the first gets a half turn about X
    // and the second keeps the identity.
    if (dir.y < -0.99999976f)
      turn = math::quatf::fromAxisAngle(Vec3{1, 0, 0}, 3.14159265f);
    else if (dir.y <= 0.99999976f)
      turn =
          math::quatf::fromAxisAngle(normalize(cross(Vec3{0, 1, 0}, dir)), std::acos(std::clamp(dir.y, -1.0f, 1.0f)));
    // The rotation is applied first, about the capsule's own centre, and then the capsule is moved
    // to the midpoint of the bone.
    arm.merge(engine::Mesh::capsule(bone.radius, len / 2, 8, 4),
              math::mat4f::translation((bone.a + bone.b) * 0.5f) * math::mat4f(turn));
    const auto knuckle = engine::Mesh::uv_sphere(1.55f * bone.radius, 8, 6);
    arm.merge(knuckle, math::mat4f::translation(bone.a));
    arm.merge(knuckle, math::mat4f::translation(bone.b));
  }
  return arm;
}

// ---- the layer meshes ----

void Quads::quad(const std::array<Vec3, 4>& c, const std::array<math::float2, 4>& uv, const std::array<Vec4, 4>& colour,
                 math::float2 second) {
  // Taken before any vertex is pushed, since the six indices count from the quad's first vertex.
  const auto base = static_cast<std::uint32_t>(positions.size());
  // Gives zero for a vector without a usable length, which the checks below recognise and replace.
  const auto unit = [](Vec3 v) {
    const float l = length(v);
    return l > 0 && std::isfinite(l) ? v / l : Vec3{0};
  };
  // The tangent follows the edge from corner 0 to corner 1 and the normal comes from that edge
  // crossed with the one to corner 3, so the order of the corners decides which way the quad
  // faces.
  Vec3 along = unit(c[1] - c[0]);
  Vec3 n = unit(cross(along, unit(c[3] - c[0])));
  // A quad without area faces the camera's default view.
  if (dot(along, along) == 0) along = {1, 0, 0};
  if (dot(n, n) == 0) n = {0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    positions.push_back(c[static_cast<std::size_t>(i)]);
    uvs.push_back(uv[static_cast<std::size_t>(i)]);
    colours.push_back(colour[static_cast<std::size_t>(i)]);
    uvs2.push_back(second);
    normals.push_back(n);
    tangents.push_back({along, 1.0f});
  }
  // Two triangles that share the diagonal from corner 0 to corner 2.
  indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void Quads::clear() {
  positions.clear();
  uvs.clear();
  uvs2.clear();
  colours.clear();
  normals.clear();
  tangents.clear();
  indices.clear();
}

void Quads::reserve(std::size_t quads) {
  positions.reserve(4 * quads);
  uvs.reserve(4 * quads);
  uvs2.reserve(4 * quads);
  colours.reserve(4 * quads);
  normals.reserve(4 * quads);
  tangents.reserve(4 * quads);
  indices.reserve(6 * quads);
}

void Quads::mesh(const Quads& q, engine::Mesh& into) {
  const auto copy = [](auto& to, const auto& from) { to.assign(from.begin(), from.end()); };
  // All four corners coincide, so the stand-by quad covers no pixels, yet its normal and tangent
  // still have unit length.
  if (q.positions.empty()) {
    into.positions.assign(4, Vec3{0});
    into.uvs.assign(4, math::float2{0});
    into.uvs2.assign(4, math::float2{0});
    into.colors.assign(4, Vec4{0});
    into.normals.assign(4, Vec3{0, 0, 1});
    into.tangents.assign(4, Vec4{1, 0, 0, 1});
    into.indices.assign({0, 1, 2, 0, 2, 3});
    return;
  }
  copy(into.positions, q.positions);
  copy(into.uvs, q.uvs);
  copy(into.uvs2, q.uvs2);
  copy(into.colors, q.colours);
  copy(into.normals, q.normals);
  copy(into.tangents, q.tangents);
  copy(into.indices, q.indices);
}

engine::Mesh Quads::mesh(const Quads& q) {
  engine::Mesh m;
  mesh(q, m);
  return m;
}

namespace {

Vec3 unit_or(Vec3 v, Vec3 fallback) {
  const float l = length(v);
  return l > 1e-12f && std::isfinite(l) ? v / l : fallback;
}

void particle(const Particle& p, const View& view, Quads& out) {
  const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
  // A settled particle keeps its full alpha until the last eighth of its life and then drops
  // linearly (0.8 at t = 0.9). A moving one fades along a curve, with 0.75 left at half its life.
  const float f = p.settled ? std::min(8 * (1 - t), 1.0f) : 1 - t * t;
  Vec4 colour = p.colour;
  // Lit particles are brightened by nearby lights. A light's weight falls to a sixth at 1 m, and
  // the sum is capped at 5 per channel, so a colour grows at most sixfold however many lights are
  // close.
  if (p.layer == 1 && !view.lights.empty()) {
    Vec3 sum{0};
    for (const auto& [at, weight] : view.lights) {
      const Vec3 d = at - p.position;
      sum += weight / (5 * dot(d, d) + 1);
    }
    colour.x *= 1 + std::min(sum.x, 5.0f);
    colour.y *= 1 + std::min(sum.y, 5.0f);
    colour.z *= 1 + std::min(sum.z, 5.0f);
  }
  colour.w *= f;
  const float z = p.start_size + (p.end_size - p.start_size) * t;
  Vec3 a, b;
  const Vec3 streak = p.stretch * p.velocity;
  // Half edges in the floor plane, ordered so that the quad's normal points up.
  if (p.settled) {
    a = z * Vec3{std::cos(p.angle), 0, std::sin(p.angle)};
    b = z * Vec3{std::sin(p.angle), 0, -std::cos(p.angle)};
  } else if (length(streak) <= z) {
    // A streak no longer than the half edge would not show, so the quad faces the camera and turns
    // with its spin.
    const float theta = p.age * p.spin + p.angle;
    a = z * (std::cos(theta) * view.right + std::sin(theta) * view.up);
    b = z * (std::cos(theta) * view.up - std::sin(theta) * view.right);
  } else {
    // The long side follows the velocity, reaching one streak length to each side of the particle,
    // and the short side is perpendicular to the line of sight. Seen end-on, the cross product
    // vanishes and world X takes its place.
    const Vec3 d = unit_or(view.eye - p.position, {0, 0, 1});
    const Vec3 side = cross(streak, d);
    a = length(side) > 1e-12f ? z * normalize(side) : Vec3{z, 0, 0};
    b = streak;
    // This sprite leans to one side; mirroring those with an angle above π makes them lean both
    // ways.
    if (p.sprite == 5 && p.angle > 3.14159265f) a = -a;
  }
  // Blood uses the splat strip instead of the atlas: shape 0 in flight, and on the floor one of 1
  // to 7 chosen by the whole part of the angle. An angle of 9.4 gives 9 % 7 + 1 = 3. The angle
  // must not be negative, or the remainder could fall outside that range.
  std::uint32_t k = p.sprite;
  if (p.layer == 0)
    k = p.settled ? static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(p.angle)) % 7) + 1 : 0;
  const float u0 = static_cast<float>(k) / 8, u1 = static_cast<float>(k + 1) / 8;
  // Sprites 4 and 5 pass on a value that grows with age; it travels with extra in the second
  // texture coordinate, the same at all four corners.
  const float g = p.sprite == 5 ? 0.6f * t : (p.sprite == 4 ? 0.75f * t : 0.0f);
  const Vec3 c = p.position;
  // The -b side takes v = 1, the bottom of the picture, so the sprite's top points along b.
  out.quad({c - a - b, c + a - b, c + a + b, c - a + b}, {{{u0, 1}, {u1, 1}, {u1, 0}, {u0, 0}}},
           {colour, colour, colour, colour}, {g, p.extra});
}

// A Catmull-Rom curve: it passes through p1 at s = 0 and p2 at s = 1, while p0 and p3 just shape
// the tangents, so consecutive spans meet smoothly.
Vec3 catmull(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float s) {
  return 0.5f *
         (2 * p1 + (p2 - p0) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s + (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
}

void trail(const std::deque<Trails::Sample>& samples, Vec3 c, const View& view, Quads& out) {
  const std::size_t n = samples.size();
  if (n < 2) return;
  // The smoothed pairs live on the stack's worth of a vector kept between frames.
  static thread_local std::vector<Trails::Sample> pairs;
  pairs.clear();
  // At both ends the missing neighbour is replaced by the end sample itself. Each span gives five
  // points and leaves out s = 1, where the next span begins; the last sample is added afterwards.
  // 14 samples thus become 13 * 5 + 1 = 66 pairs.
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const auto& s0 = samples[j == 0 ? 0 : j - 1];
    const auto& s1 = samples[j];
    const auto& s2 = samples[j + 1];
    const auto& s3 = samples[std::min(j + 2, n - 1)];
    for (float s : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f})
      pairs.emplace_back(catmull(s0.first, s1.first, s2.first, s3.first, s),
                         catmull(s0.second, s1.second, s2.second, s3.second, s));
  }
  pairs.push_back(samples.back());
  const std::size_t m = pairs.size();
  const Vec3 hot{0.3f * c.x + 3.0f, 0.3f * c.y + 2.6f, 0.3f * c.z + 2.2f};
  // The middle of atlas cell 0, the soft round spot. With u fixed there, v alone sets the
  // brightness: nearly full at 0.55, nothing at 0 and 1.
  constexpr float U = 1.0f / 16;
  const auto mf = static_cast<float>(m);
  for (std::size_t i = 0; i + 1 < m; ++i) {
    // Freshness of the pair, 1 at the blade and 1/m at the tail. Alpha uses its square: 0.34 at
    // the head, 0.085 halfway.
    const float f0 = 1 - static_cast<float>(i) / mf, f1 = 1 - static_cast<float>(i + 1) / mf;
    const float a0 = 0.34f * f0 * f0, a1 = 0.34f * f1 * f1;
    const auto& [tip0, in0] = pairs[i];
    const auto& [tip1, in1] = pairs[i + 1];
    // The sheet swept between the tip and the inner point, bright along the tip and fading to
    // nothing inward.
    out.quad({tip0, in0, in1, tip1}, {{{U, 0.55f}, {U, 0}, {U, 0}, {U, 0.55f}}},
             {Vec4{c, a0}, Vec4{c, a0}, Vec4{c, a1}, Vec4{c, a1}}, {0, 0});
    const Vec3 d = unit_or(view.eye - tip0, {0, 0, 1});
    // Perpendicular to both the view and the tip's motion, so the strip along the edge faces the
    // camera. If the tip has not moved the strip has no width.
    const Vec3 across = cross(d, tip0 - tip1);
    const Vec3 edge = length(across) > 1e-12f ? 0.05f * normalize(across) : Vec3{0};
    const auto strip = [&](float scale, Vec3 colour, float strength) {
      const Vec3 w0 = scale * f0 * edge, w1 = scale * f1 * edge;
      out.quad({tip0 - w0, tip0 + w0, tip1 + w1, tip1 - w1}, {{{U, 1}, {U, 0}, {U, 0}, {U, 1}}},
               {Vec4{colour, strength * a0}, Vec4{colour, strength * a0}, Vec4{colour, strength * a1},
                Vec4{colour, strength * a1}},
               {0, 0});
    };
    strip(1.0f, c, 1.1f);
    // A narrow, near-white core on the newer half of the trail.
    if (2 * i < m) strip(0.3f, hot, 1.76f);
  }
}

}  // namespace

void build(const Particles& pool, const Trails& trails, const std::array<Vec3, 2>& trail_colours, const View& view,
           std::array<Quads, 3>& layers) {
  // The builders may still hold the arrays swapped back from the meshes, with the quads of an
  // earlier frame.
  for (auto& q : layers) q.clear();
  for (std::size_t i = 0; i < pool.particles.size(); ++i) {
    const Particle& p = pool.particles[i];
    // Particles go in oldest first, so within a layer newer ones come later in the index order. A
    // layer number above 2 ends up in the glow mesh instead of past the array.
    particle(p, view, layers[std::min<std::size_t>(p.layer, 2)]);
  }
  // Trails share the glow layer and follow its particles.
  for (std::size_t side = 0; side < 2; ++side) trail(trails.samples[side], trail_colours[side], view, layers[2]);
}

namespace {
// The builders, kept so that a frame's quads reuse the last frame's storage.
struct Builders {
  std::array<Quads, 3> layers;
  // Kept along with the builders so that its list of lights reuses its storage too.
  View view;
};

// The builder's quads become the mesh's by a swap, not a copy; the mesh's last storage comes
// back to the builder, which clears it and fills it again next frame.
void hand_over(Quads& q, engine::Mesh& into) {
  // Swapping in empty arrays would leave the mesh empty, so this case writes the zero quad
  // instead.
  if (q.positions.empty()) {
    Quads::mesh(q, into);
    return;
  }
  into.positions.swap(q.positions);
  into.uvs.swap(q.uvs);
  into.uvs2.swap(q.uvs2);
  into.colors.swap(q.colours);
  into.normals.swap(q.normals);
  into.tangents.swap(q.tangents);
  into.indices.swap(q.indices);
}
}  // namespace

void draw(engine::World& w) {
  const auto eyes = w.query<stage::Eye, engine::GlobalTransform>().entities_list();
  // Without exactly one camera there is no view to face; the meshes then keep their previous
  // contents.
  if (eyes.size() != 1) return;
  auto& builders = w.init_resource(Builders{});
  View& view = builders.view;
  // The columns of the camera's matrix are its right, up and backward axes and its position. The
  // axes are normalised because a scaled transform would otherwise change the size of the
  // particles.
  const auto& eye = w.component<engine::GlobalTransform>(eyes[0]).matrix;
  view.eye = eye[3].xyz;
  view.right = unit_or(eye[0].xyz, {1, 0, 0});
  view.up = unit_or(eye[1].xyz, {0, 1, 0});
  view.lights.clear();
  // Fires are left out, and so are lights of 100 or less after scaling. The rest weigh in
  // proportion to 6000, so a scaled intensity of 3000 gives half the light's colour.
  for (auto [e, light, place] : w.query<engine::PointLight, engine::GlobalTransform>().without<arena::Fire>())
    if (const float lit = light.intensity * engine::PointLight::LUMEN_SCALE; lit > 100.0f)
      view.lights.emplace_back(place.matrix[3].xyz,
                               Vec3{light.color.r, light.color.g, light.color.b} * (lit / 6000.0f));
  // White stands in where no looks are present.
  std::array<Vec3, 2> trail_colours{Vec3{1}, Vec3{1}};
  if (const auto* looks = w.try_res<model::Looks>())
    for (std::size_t side = 0; side < 2; ++side) trail_colours[side] = magic_colour(looks->looks[side].magic);
  const auto* trails = w.try_res<Trails>();
  build(w.res<Particles>(), trails ? *trails : Trails{}, trail_colours, view, builders.layers);
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  // A second canvas of a layer copies the first one's mesh: the builder's quads are gone.
  std::array<const engine::Mesh*, 3> filled{};
  for (auto [e, canvas, mr] : w.query<Canvas, engine::MeshRenderer>()) {
    auto* mesh = meshes.get_mut(mr.mesh);
    // The layer is not marked as filled here, so another canvas of the same layer can still
    // receive the quads.
    if (!mesh) continue;
    const auto layer = static_cast<std::size_t>(canvas.layer);
    // Canvases may share one mesh; handing over a second time would swap the old arrays back into
    // it.
    if (filled[layer] == mesh) continue;
    if (filled[layer]) {
      *mesh = *filled[layer];
      continue;
    }
    hand_over(builders.layers[layer], *mesh);
    filled[layer] = mesh;
  }
}

}  // namespace kestrune::fx
