// The fighters' own material and what changes it: the swap at binding, the dye of a mirror
// match's second fighter, the mip chains of their pictures, and the hit flash, skin change
// and meter shine while the fight runs.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <variant>

#include "engine/log.hpp"
#include "engine/tasks.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::model {
namespace {

namespace math = engine::math;

// Dye work is cut into pieces of this many bytes: few, large tasks.
constexpr std::size_t DYE_CHUNK = std::size_t{1} << 20;
// A new mip level is computed in bands of this many rows, one task each.
constexpr std::uint32_t BAND_ROWS = 64;
// Pictures longer than this lose their top level below High quality.
constexpr std::uint32_t LOW_QUALITY_SIDE = 2048;
// Selection: the smallest square picture and the smallest side of a model's picture.
constexpr std::uint32_t SQUARE_SIDE = 256;
// This is compared with the shorter side, so a 64x512 picture from a model qualifies and a 63x512
// one does not.
constexpr std::uint32_t GLB_SIDE = 64;
constexpr std::uint16_t MIPPED_ANISOTROPY = 8;

// A flash of 1 is gone after 1/7 s of game time.
constexpr float FLASH_FALL = 7.0f;
// A flash of 1 gives an emissive red of 0.13, with green and blue at a quarter and 8 percent of
// that.
constexpr float FLASH_GLOW = 0.13f;
// Below this change of the shine level a material is not written (and not uploaded).
constexpr float SHINE_STEP = 0.1f;
constexpr float SHINE_DOWN = 0.25f;
constexpr float SHINE_EMPTY = 2.6f;
constexpr float SHINE_SPAN = 5.0f;
// The meter value that adds the full SHINE_SPAN. Nothing clamps the ratio, so a larger meter would
// shine beyond 7.6.
constexpr float METER_FULL = 300.0f;
constexpr float SKIN_TRANSMISSION = 0.01f;
constexpr math::float4 NO_GLOW{0.0f, 0.0f, 0.0f, 1.0f};
constexpr math::float4 SPECTRAL_GLOW{0.1f, 1.5f, 1.05f, 1.0f};

using maths::clamp01;
// Ease curve with flat ends: 0 gives 0, 0.5 gives 0.5 and 1 gives 1. It does not clamp, so callers
// pass a value already within 0 to 1.
float smooth(float q) { return q * q * (3.0f - 2.0f * q); }

// Per skin kind: the roughness it tends to, its own light, and how far each base channel
// moves (a factor of -0.94 keeps 6 percent of the colour).
struct SkinRow {
  float roughness;
  math::float3 emissive;
  math::float3 base;
};
// Indexed by the numeric value of Skin, so the rows must stay in the order of its enumerators.
constexpr std::array<SkinRow, 3> SKIN_TABLE{{
    {0.12f, {0.035f, 0.1f, 0.19f}, {-0.25f, 0.14999998f, 0.6f}},  // Ice
    {0.95f, {0.05f, 0.008f, 0.0f}, {-0.94f, -0.95f, -0.95f}},     // Ash
    {0.95f, {0.012f, 0.01f, 0.006f}, {-0.25f, -0.32f, -0.45f}},   // Dry
}};

// The rotation about the grey axis for one dye, worked out once per task.
struct Turn {
  // Cosine and sine of the angle, then the two shared factors of a rotation about (1, 1, 1): sine
  // over the square root of 3, and (1 - cosine) / 3. A hue of 120 degrees gives c = -0.5 and k1 =
  // k2 = 0.5, which moves red to green, green to blue and blue to red.
  float c, s, k1, k2;
  explicit Turn(float hue) {
    const float angle = hue * 0.017453292f;
    c = std::cos(angle);
    s = std::sin(angle);
    k1 = s / 1.7320508f;
    k2 = (1.0f - c) / 3.0f;
  }
};

// Truncates instead of rounding: 0.5 becomes 127. Out-of-range results of the rotation and the
// tint are cut to 0 to 255 here, so recolour does not clamp in between.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(clamp01(v) * 255.0f, 0.0f, 255.0f)); }

// Rotates the hue, pulls weak colours toward a tinted grey and lifts dark tones; bright
// oranges and yellows (flames, gold, eyes of fire) keep their colour.
void recolour(std::uint8_t* px, const Turn& turn, const Dye& dye) {
  // The fourth byte is neither read nor written, so alpha survives the dye.
  const float r = static_cast<float>(px[0]) / 255.0f;
  const float g = static_cast<float>(px[1]) / 255.0f;
  const float b = static_cast<float>(px[2]) / 255.0f;
  const float hi = std::max({r, g, b});
  const float lo = std::min({r, g, b});
  const float sum = r + g + b;
  const float mean = sum / 3.0f;

  // The rotation keeps the sum of the three channels, which is why the mean of the original colour
  // still fits the rotated one below.
  const float r1 = turn.c * r + turn.k2 * sum + turn.k1 * (b - g);
  const float g1 = turn.c * g + turn.k2 * sum + turn.k1 * (r - b);
  const float b1 = turn.c * b + turn.k2 * sum + turn.k1 * (g - r);

  // Saturation mapped so that 0.35 or less gives 0 and 0.7 or more gives 1. Black has no
  // saturation to divide for; the -1 clamps to 0 and it counts as grey.
  const float t = clamp01(hi > 0.0f ? ((hi - lo) / hi - 0.35f) / 0.35f : -1.0f);
  const float grey = 1.0f - smooth(t);
  // Means up to 0.3 are multiplied by the full lift, means from 0.8 up by 1, with an eased passage
  // between.
  const float u = clamp01((mean - 0.3f) * 2.0f);
  const float shade = dye.lift + (1.0f - dye.lift) * smooth(u);

  const float r2 = (r1 + (dye.tint[0] * mean - r1) * grey) * shade;
  const float g2 = (g1 + (dye.tint[1] * mean - g1) * grey) * shade;
  const float b2 = (b1 + (dye.tint[2] * mean - b1) * grey) * shade;

  // With red highest and blue lowest, (g - b) / (hi - lo) runs from 0 at red to 1 at yellow. Below
  // 0.16 nothing is kept and from 0.36 on the band is full, so (1, 0.5, 0) with 0.5 keeps its
  // colour while pure red is dyed.
  float band = 0.0f;
  if (r > g && g >= b && hi > lo) band = smooth(clamp01(((g - b) / (hi - lo) - 0.16f) / 0.20000002f));
  // Brightness must agree as well: the highest channel counts from 0.28 and counts fully from
  // 0.45, so dark browns in the same hue range still take the dye.
  const float keep = smooth(clamp01((hi - 0.28f) / 0.16999999f)) * band;

  // Blends from the dyed value back to the original; a keep of 1 restores the original channel.
  px[0] = to_byte(r2 + (r - r2) * keep);
  px[1] = to_byte(g2 + (g - g2) * keep);
  px[2] = to_byte(b2 + (b - b2) * keep);
}

std::uint16_t nearest16(float v) { return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }
std::uint8_t nearest8(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// One band of destination rows of a new level from the level before it (W x H).
void filter_rows(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::uint8_t* dst, std::uint32_t dw,
                 std::uint32_t first, std::uint32_t end, bool srgb, const Gamma& gamma) {
  for (std::uint32_t y = first; y < end; ++y) {
    // An odd height drops its last row: 5 rows give 2, made from rows 0 to 3. The clamp of y1
    // matters for a height of 1, where row 0 stands in for both.
    const std::uint32_t y0 = 2 * y;
    const std::uint32_t y1 = std::min(2 * y + 1, h - 1);
    const std::uint8_t* row0 = src + std::size_t{y0} * w * 4;
    const std::uint8_t* row1 = src + std::size_t{y1} * w * 4;
    std::uint8_t* out = dst + std::size_t{y} * dw * 4;
    for (std::uint32_t x = 0; x < dw; ++x) {
      const std::size_t x0 = std::size_t{2} * x * 4;
      // In a picture one pixel wide there is no right neighbour, so the same pixel is taken twice
      // rather than reading into the next row.
      const std::size_t x1 = w == 1 ? x0 : x0 + 4;
      const std::uint8_t* p[4] = {row0 + x0, row0 + x1, row1 + x0, row1 + x1};
      for (std::size_t c = 0; c < 4; ++c) {
        // Colour is averaged as light, not as stored bytes: two black and two white pixels give
        // 188, where a plain average gives 127. Alpha and pictures that are not sRGB hold plain
        // quantities and take the plain average.
        if (srgb && c < 3) {
          const auto& lin = gamma.to_linear;
          // Four 16-bit values add up to at most 262140, so the sum fits and a quarter of it is at
          // most 65535, the top of the reverse table.
          const std::uint32_t s = std::uint32_t{lin[p[0][c]]} + lin[p[1][c]] + lin[p[2][c]] + lin[p[3][c]];
          out[x * 4 + c] = gamma.to_srgb[s / 4];
        } else {
          out[x * 4 + c] = static_cast<std::uint8_t>((std::uint32_t{p[0][c]} + p[1][c] + p[2][c] + p[3][c]) / 4);
        }
      }
    }
  }
}

// Bytes of all levels down to 1x1, four per pixel: 4x2 needs 32 + 8 + 4 = 44. The halving must
// match the loop in append_mipmaps, which writes into a buffer of this size.
std::size_t chain_bytes(std::uint32_t w, std::uint32_t h) {
  std::size_t bytes = std::size_t{w} * h * 4;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    bytes += std::size_t{w} * h * 4;
  }
  return bytes;
}

// A parameter of another type counts as absent, the same as a missing one.
std::optional<engine::Texture> texture_param(const engine::Material& m, const char* name) {
  auto it = m.params.find(name);
  if (it == m.params.end()) return std::nullopt;
  if (const auto* t = std::get_if<engine::Texture>(&it->second)) return *t;
  return std::nullopt;
}

// The name is erased even if it held something other than a texture, so the material never keeps a
// leftover under it.
std::optional<engine::Texture> take_texture(engine::Material& m, const char* name) {
  auto t = texture_param(m, name);
  m.params.erase(name);
  return t;
}

}  // namespace

// ---- tables and pixels ----

Gamma Gamma::make() {
  Gamma g;
  for (std::size_t i = 0; i < g.to_linear.size(); ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    // The sRGB curve: a straight piece near black, a power above it. The loop below applies the
    // inverse, with its own threshold on the linear side.
    const float y = x <= 0.0f ? x : x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    g.to_linear[i] = nearest16(y * 65535.0f);
  }
  for (std::size_t v = 0; v < g.to_srgb.size(); ++v) {
    const float x = static_cast<float>(v) / 65535.0f;
    const float y = x <= 0.0f ? x : x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    g.to_srgb[v] = nearest8(y * 255.0f);
  }
  return g;
}

const Gamma& SharedGamma::operator*() const {
  // Built at the first use, which may come from several mip tasks at once; the language lets one
  // of them build it while the others wait.
  static const Gamma gamma = Gamma::make();
  return gamma;
}

void Dye::dye(std::span<std::uint8_t> pixels) const {
  // Rounded up, so 2.5 MiB makes three pieces and an empty span none. The piece size is a multiple
  // of 4, so no pixel is split between two tasks.
  const std::size_t chunks = (pixels.size() + DYE_CHUNK - 1) / DYE_CHUNK;
  engine::parallel_for(chunks, [&](std::size_t chunk) {
    const Turn turn(hue);
    const std::size_t first = chunk * DYE_CHUNK;
    const std::size_t end = std::min(pixels.size(), first + DYE_CHUNK);
    // Stops before an incomplete pixel: one to three spare bytes at the end stay as they are.
    for (std::size_t i = first; i + 4 <= end; i += 4) recolour(pixels.data() + i, turn, *this);
  });
}

// Puts a dyed copy in the slot and leaves the source picture alone, since the first fighter may
// still use it. When there is nothing to dye the slot keeps its handle, and DyedPictures::dye
// relies on that to tell.
void dye_copy(engine::Assets<engine::Image>& images, const Dye& dye, std::optional<engine::Texture>& slot) {
  if (!slot) return;
  const engine::Image* source = images.get(slot->image);
  if (!source) return;
  // Copied in full before the store is added to, so the pointer into the store is not needed after
  // it changes.
  engine::Image copy = *source;
  if (copy.rgba.empty()) return;
  dye.dye(copy.rgba);
  slot->image = images.add(std::move(copy));
}

void DyedPictures::dye(engine::Assets<engine::Image>& images, const Dye& dye, std::optional<engine::Texture>& slot) {
  if (!slot) return;
  const auto source = slot->image;
  // A copy is reused for the same source and the same dye, provided the store still holds it;
  // otherwise a new one is made below and remembered too.
  for (const auto& c : copies)
    if (c.source == source && c.dye == dye && images.get(c.dyed)) {
      slot->image = c.dyed;
      return;
    }
  dye_copy(images, dye, slot);
  // An unchanged handle means no copy was made, so there is nothing to remember.
  if (slot->image != source) copies.push_back({source, dye, slot->image});
}

bool from_glb(std::string_view asset_path) {
  // The label goes first because it may hold slashes or dots of its own: "a/b.glb#x/y.z" must be
  // judged as "b.glb".
  const auto label = asset_path.find('#');
  if (label != std::string_view::npos) asset_path = asset_path.substr(0, label);
  const auto slash = asset_path.find_last_of('/');
  const auto file = slash == std::string_view::npos ? asset_path : asset_path.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  // A name that is all extension, such as ".glb", does not count, and the comparison below is case
  // sensitive.
  if (dot == std::string_view::npos || dot == 0) return false;
  return file.substr(dot + 1) == "glb";
}

bool wants_mipmaps(const engine::Image& image, bool from_glb) {
  if (image.faces != 1 || image.levels != 1 || image.render_target || image.texels != engine::Image::Texels::Rgba8 ||
      image.rgba.empty())
    return false;
  // A 256x256 picture qualifies from any source; 300x300 is no power of two and qualifies only
  // through the model rule.
  const bool square = image.width == image.height && image.width >= SQUARE_SIDE && std::has_single_bit(image.width);
  return square || (from_glb && std::min(image.width, image.height) >= GLB_SIDE);
}

bool append_mipmaps(engine::Image& image) {
  const std::uint32_t w0 = image.width;
  const std::uint32_t h0 = image.height;
  const std::size_t top = std::size_t{w0} * h0 * 4;
  if (w0 == 0 || h0 == 0 || image.rgba.size() < top) {
    LOG_WARN("model", "a picture of {}x{} holds {} of its {} bytes: it keeps its one level", w0, h0, image.rgba.size(),
             top);
    return false;
  }
  // The whole chain in one buffer whose bytes are all written below, the top level copied
  // band by band like the levels under it: nothing of it is left to one thread.
  engine::TexelBytes chain;
  chain.resize(chain_bytes(w0, h0));
  const std::size_t row = std::size_t{w0} * 4;
  // The last band is cut at the end of the top level: 100 rows make one band of 64 and one of 36.
  // Bytes the picture holds beyond its top level are not copied.
  engine::parallel_for((h0 + BAND_ROWS - 1) / BAND_ROWS, [&](std::size_t band) {
    const std::size_t first = band * BAND_ROWS * row;
    const std::size_t end = std::min(top, first + BAND_ROWS * row);
    std::memcpy(chain.data() + first, image.rgba.data() + first, end - first);
  });
  const bool srgb = image.srgb;
  // Byte offsets of the level being read and the one being written. For 4x4 they go from 0 and 64
  // to 64 and 80, and the chain ends at 84.
  std::size_t from = 0, to = top;
  std::uint32_t w = w0, h = h0, levels = 1;
  while (w > 1 || h > 1) {
    const std::uint32_t dw = std::max(1u, w / 2);
    const std::uint32_t dh = std::max(1u, h / 2);
    const std::uint8_t* src = chain.data() + from;
    std::uint8_t* dst = chain.data() + to;
    // Bands of one level write separate rows and may run together, but the next level reads this
    // one, so all bands must be done before the offsets and sizes move on. The lambda also holds
    // those variables by reference.
    engine::parallel_for((dh + BAND_ROWS - 1) / BAND_ROWS, [&](std::size_t band) {
      const Gamma& gamma = *GAMMA;
      const auto first = static_cast<std::uint32_t>(band) * BAND_ROWS;
      filter_rows(src, w, h, dst, dw, first, std::min(first + BAND_ROWS, dh), srgb, gamma);
    });
    from = to;
    to += std::size_t{dw} * dh * 4;
    w = dw;
    h = dh;
    ++levels;
  }
  // The picture is replaced only once the chain is complete. The count includes the top level, so
  // 4x4 reports 3.
  image.rgba = std::move(chain);
  image.levels = levels;
  return true;
}

void fit_quality(engine::Image& image, bool full_size) {
  // A single-level picture is kept whatever its size, since dropping its level would leave no
  // pixels. A side of exactly 2048 is kept too.
  if (full_size || std::max(image.width, image.height) <= LOW_QUALITY_SIDE || image.levels < 2) return;
  // The top level comes first in the buffer, so cutting its bytes makes the second level the new
  // top. Just one level goes: 8192 becomes 4096, not 2048.
  image.rgba.erase(image.rgba.begin(),
                   image.rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{image.width} * image.height * 4));
  image.width = std::max(1u, image.width / 2);
  image.height = std::max(1u, image.height / 2);
  --image.levels;
}

void add_mipmaps(engine::World& w) {
  using Event = engine::AssetEvent<engine::Image>;
  if (!w.messages<Event>()) return;
  const auto events = w.reader<Event>().read();
  auto* images = w.try_res_mut<engine::Assets<engine::Image>>();
  if (events.empty() || !images) return;
  const auto* server = w.try_res<engine::AssetServer>();
  const auto* saved = w.try_res<save::Save>();
  // Without a save the pictures keep their full size.
  const bool full_size = !saved || saved->settings.quality >= save::Quality::High;
  for (const auto& event : events) {
    // Only a picture's arrival: the change this system makes must not bring it back.
    if (event.kind != engine::AssetEventKind::Added) continue;
    // Looked at read-only first; the mutable access comes only for a picture that will get a
    // chain.
    const engine::Image* image = images->get(event.handle);
    if (!image) continue;
    const auto path = server ? server->path(event.handle) : std::nullopt;
    // Without a server or a known path, only the square rule can apply.
    if (!wants_mipmaps(*image, path && from_glb(*path))) continue;
    engine::Image* chain = images->get_mut(event.handle);
    if (!chain || !append_mipmaps(*chain)) continue;
    // Must follow append_mipmaps, because it drops a level only where a second one exists.
    fit_quality(*chain, full_size);
    if (chain->sampler) {
      chain->sampler->linear_mipmaps = true;
      chain->sampler->anisotropy = MIPPED_ANISOTROPY;
    }
  }
}

// ---- the fighter material ----

engine::Material Fabric::wear(engine::Material base) const {
  base.package = std::string(FIGHTER_PACKAGE);
  base.params["surface"] = surface;
  base.params["gaze"] = gaze;
  base.params["lids"] = lids;
  // The base may carry these from an earlier wear; without the erase, a Fabric that has no mask or
  // glow would leave the old picture in place.
  base.params.erase("mask");
  base.params.erase("glow");
  if (mask) base.params["mask"] = *mask;
  if (glow) base.params["glow"] = *glow;
  return base;
}

// Reads back what wear wrote. Lanes that are missing come out as zeros and missing pictures as
// empty.
Fabric Fabric::of(const engine::Material& material) {
  return Fabric{lane(material, "surface"), lane(material, "gaze"), lane(material, "lids"),
                texture_param(material, "mask"), texture_param(material, "glow")};
}

// Gives a node the fighter version of its material. Nodes that share a source share one result
// through `made`. Call it once per node: a swapped node holds a fighter handle, which `made` does
// not know as a source.
void Wardrobe::swap(engine::World& w, engine::Entity node) {
  auto* mesh = w.get<engine::MeshRenderer>(node);
  auto* store = w.try_res_mut<engine::Assets<engine::Material>>();
  if (!mesh || !store) return;
  const auto source = mesh->material;
  const engine::Material* original = store->get(source);
  if (!original) return;
  const auto* gltf = w.get<engine::GltfMaterial>(node);
  const bool is_eyes = gltf && gltf->name == "Eyes";

  auto known = std::ranges::find(made, source, &decltype(made)::value_type::first);
  engine::Handle<engine::Material> fighter;
  if (known != made.end()) {
    fighter = known->second;
  } else {
    engine::Material base = *original;
    Fabric fabric;
    // Both pictures are taken out of the base and travel as mask and glow, so the standard names
    // no longer refer to them. The emissive colour is then free for the flash and the skin change.
    fabric.mask = take_texture(base, "occlusionMap");
    fabric.glow = take_texture(base, "emissiveMap");
    base.params["emissive"] = NO_GLOW;
    // The eyes have a mask as well but are not skin: they get no transmission and no dye.
    const bool skin = fabric.mask && !is_eyes;
    if (skin) base.params["transmission"] = SKIN_TRANSMISSION;
    if (mirror && side == 1 && skin && dye) {
      // One store of dyed pictures for the whole world, created by the first material that needs
      // it.
      if (!w.has_resource<DyedPictures>()) w.insert_resource(DyedPictures{});
      auto& dyed = w.res_mut<DyedPictures>();
      auto& images = w.res_mut<engine::Assets<engine::Image>>();
      auto colour = texture_param(base, "baseColorMap");
      dyed.dye(images, *dye, colour);
      if (colour) base.params["baseColorMap"] = *colour;
      dyed.dye(images, *dye, fabric.glow);
    }
    // Shine level, skin flag, twice the side, glow flag. The shine starts at 0, further than
    // SHINE_STEP from even the lowest level, 0.25, so shine writes the true one on its first run.
    fabric.surface = {0.0f, skin ? 1.0f : 0.0f, 2.0f * static_cast<float>(side), fabric.glow ? 1.0f : 0.0f};
    fabric.gaze = {0.0f, 0.0f, is_eyes && fabric.mask ? 1.0f : 0.0f, 0.0f};
    fighter = store->add(fabric.wear(std::move(base)));
    made.emplace_back(source, fighter);
  }
  mesh->material = fighter;
  if (is_eyes) eyes = fighter;
}

// Makes a weapon glow in its own colour picture. It must follow swap, since nodes whose material
// is not a result in `made` are skipped. The new materials are not entered there, so list does not
// report them and the originals stay unchanged for other nodes.
void Wardrobe::spectral(engine::World& w, engine::Entity weapon) {
  auto& store = w.res_mut<engine::Assets<engine::Material>>();
  // The weapon's parts first, then its own node.
  auto nodes = breadth_first(w, weapon);
  nodes.push_back(weapon);
  for (auto node : nodes) {
    auto* mesh = w.get<engine::MeshRenderer>(node);
    if (!mesh) continue;
    auto ours = std::ranges::find(made, mesh->material, &decltype(made)::value_type::second);
    if (ours == made.end()) continue;
    const engine::Material* fighter = store.get(ours->second);
    if (!fighter) continue;
    engine::Material copy = *fighter;
    copy.params["emissive"] = SPECTRAL_GLOW;
    if (auto colour = texture_param(copy, "baseColorMap"))
      copy.params["emissiveMap"] = *colour;
    else
      copy.params.erase("emissiveMap");
    mesh->material = store.add(std::move(copy));
  }
}

// Records the resting colour and roughness from which change_skin works out each frame. Take it
// before a skin change is shown, or the altered values would become the resting ones.
std::vector<Animator::Paint> Wardrobe::list(engine::World& w) const {
  std::vector<Animator::Paint> out;
  const auto* store = w.try_res<engine::Assets<engine::Material>>();
  if (!store) return out;
  for (const auto& [source, fighter] : made) {
    const engine::Material* m = store->get(fighter);
    if (!m) continue;
    Animator::Paint paint{fighter, engine::Color{}, 0.5f};
    const auto base = lane(*m, "baseColor");
    // lane gives zeros for a missing colour, so the test keeps the default instead of a black one.
    if (m->params.contains("baseColor")) paint.base = {base.x, base.y, base.z, base.w};
    if (auto it = m->params.find("roughness"); it != m->params.end())
      if (const auto* r = std::get_if<float>(&it->second)) paint.roughness = *r;
    out.push_back(paint);
  }
  return out;
}

// ---- effects while the fight runs ----

float fade_flash(float flash, float dt) { return std::max(flash - FLASH_FALL * dt, 0.0f); }

float skin_value(const std::vector<SkinKey>& keys, float frame) {
  if (keys.empty()) return 0.0f;
  // Counts the keys at or before the frame, so when two keys share a frame the later one counts
  // from there on.
  const auto n = static_cast<std::size_t>(
      std::ranges::upper_bound(keys, frame, {}, [](const SkinKey& k) { return static_cast<float>(k.first); }) -
      keys.begin());
  if (n == 0) return keys.front().second;
  if (n == keys.size()) return keys.back().second;
  const auto& [fa, va] = keys[n - 1];
  const auto& [fb, vb] = keys[n];
  const auto span = static_cast<std::uint16_t>(fb - fa);
  const float u = (frame - static_cast<float>(fa)) / static_cast<float>(std::max<std::uint16_t>(span, 1));
  return va + clamp01((3.0f - 2.0f * u) * u * u) * (vb - va);
}

// A standing fighter goes from 2.6 with an empty meter through 5.1 at 150 to 7.6 at 300.
float shine_level(const sim::fighter::Fighter& fighter) {
  if (fighter.state.is<sim::fighter::FighterState::Damned>() || fighter.health <= 0) return SHINE_DOWN;
  return SHINE_EMPTY + SHINE_SPAN * static_cast<float>(fighter.meter) / METER_FULL;
}

void flash(engine::World& w) {
  auto* store = w.try_res_mut<engine::Assets<engine::Material>>();
  const auto* clock = w.try_res<engine::VirtualTime>();
  if (!store || !clock) return;
  const auto dt = static_cast<float>(clock->delta);
  for (auto [e, body, animator] : w.query<Body, Animator>()) {
    // The step that brings a flash down to 0 still gets past this test and writes zeros, which
    // puts the glow out; after that the materials are left alone.
    if (body.flash <= 0.0f) continue;
    body.flash = fade_flash(body.flash, dt);
    const float j = FLASH_GLOW * body.flash;
    for (const auto& paint : animator.materials)
      if (auto* m = store->get_mut(paint.material)) m->params["emissive"] = math::float4{j, 0.25f * j, 0.08f * j, j};
  }
}

void change_skin(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  auto* store = w.try_res_mut<engine::Assets<engine::Material>>();
  if (!match || !looks || !store) return;
  float t = 0.0f;
  std::optional<std::size_t> victim;
  Skin kind = Skin::Ice;
  if (const auto running = current_scene(match->world, *looks); running && running->scene->skin) {
    // The skin change belongs to the one the scene is performed on, the other of the two sides.
    victim = 1 - running->performer;
    kind = running->scene->skin->first;
    t = skin_value(running->scene->skin->second, static_cast<float>(running->frame));
  }
  auto& shown = w.init_resource(SkinShown{});
  // The last shown value lets one more pass run after the skin ends, and that pass writes the
  // resting values back.
  if (t == 0.0f && shown.value == 0.0f) return;
  shown.value = t;
  const SkinRow& row = SKIN_TABLE[static_cast<std::size_t>(kind)];
  for (auto [e, body, animator] : w.query<Body, Animator>()) {
    const float k = victim && body.side == *victim ? t : 0.0f;
    // Colour and roughness stop at the full change, while the light uses the unclamped value: a
    // key of 1.5 gives the full colour and one and a half times the glow.
    const float l = clamp01(k);
    for (const auto& paint : animator.materials) {
      auto* m = store->get_mut(paint.material);
      if (!m) continue;
      // Worked out from the resting paint, not from the material's present colour, so repeated
      // frames do not add up. Ice at full strength turns a blue of 0.5 into 0.8.
      m->params["baseColor"] =
          math::float4{paint.base.r * (1.0f + l * row.base.x), paint.base.g * (1.0f + l * row.base.y),
                       paint.base.b * (1.0f + l * row.base.z), 1.0f};
      m->params["roughness"] = paint.roughness + (row.roughness - paint.roughness) * l;
      // Written for both fighters while a skin shows, the other one getting zeros. flash writes
      // the same parameter, so whichever runs later in a frame decides it.
      m->params["emissive"] = math::float4{k * row.emissive.x, k * row.emissive.y, k * row.emissive.z, k};
    }
  }
}

void shine(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  auto* store = w.try_res_mut<engine::Assets<engine::Material>>();
  if (!match || !store) return;
  for (auto [e, body, animator] : w.query<Body, Animator>()) {
    const float level = shine_level(match->world.fighters.at(body.side));
    for (const auto& paint : animator.materials) {
      const engine::Material* m = store->get(paint.material);
      if (!m) continue;
      auto surface = lane(*m, "surface");
      // Compared with the level last written, not with last frame's, so slow gains add up until
      // they are worth a write: 3 points of meter move it by 0.05 and wait, 12 points move it by
      // 0.2 and are written.
      if (std::abs(surface.x - level) <= SHINE_STEP) continue;
      surface.x = level;
      // The lane read above goes back whole, which keeps the skin, side and glow values beside the
      // shine.
      if (auto* mut = store->get_mut(paint.material)) mut->params["surface"] = surface;
    }
  }
}

// A missing parameter and one of another type both give zeros; a caller that must tell them from a
// real zero has to look in the parameters itself, as list does.
math::float4 lane(const engine::Material& m, const char* name) {
  auto it = m.params.find(name);
  if (it == m.params.end()) return math::float4{0.0f};
  if (const auto* v = std::get_if<math::float4>(&it->second)) return *v;
  return math::float4{0.0f};
}

}  // namespace kestrune::model
