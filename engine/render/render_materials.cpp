/*
 * Turns a Material, which names a package and holds parameters by name, into a Filament material
 * instance. Control enters at material(), which loads the package if needed, makes an instance and
 * has bind() write the parameters; each picture comes through texture(), which hands render
 * targets and six-faced images to their own paths. Two counters decide how much work is redone: a
 * version says an asset's contents changed, a generation says another texture object took the old
 * one's place and must be bound again. Packages, textures and instances stay in the Renderer's
 * maps between calls, so an unchanged asset costs only lookups.
 */
#include <cstring>
#include <fstream>

#include <filament/MaterialChunkType.h>
#include <filament/MaterialEnums.h>
#include <filament/TextureSampler.h>

#include "engine/log.hpp"
#include "engine/render/render_private.hpp"

namespace engine {

// Builds on standard() and then changes the package, so the picture comes on top of the tint,
// metallic and roughness parameters. Parameters that the chosen package does not declare do no
// harm, as bind() passes over them.
Material Material::textured(Texture picture, Color tint, float metallic, float roughness) {
  Material m = standard(tint, metallic, roughness);
  m.package = "textured";
  m.params["baseColorMap"] = picture;
  return m;
}

// The keys must match the parameter names declared in the package, since bind() looks them up by
// string and skips unknown ones without a message.
Material Material::standard(Color base, float metallic, float roughness, Color emissive) {
  Material m;
  m.package = "standard";
  m.params["baseColor"] = math::float4{base.r, base.g, base.b, base.a};
  m.params["metallic"] = metallic;
  m.params["roughness"] = roughness;
  m.params["emissive"] = math::float4{emissive.r, emissive.g, emissive.b, emissive.a};
  return m;
}

// Checks the chunk layout before Filament parses the bytes, and returns a message for the first
// problem or nullopt when there is none. For example, a version chunk takes 12 + 4 bytes, so the
// second chunk's tag is read at offset 16.
std::optional<std::string> package_problem(std::span<const std::uint8_t> bytes) {
  // Each chunk: an eight-byte tag, a four-byte little-endian length, then that many bytes.
  constexpr std::size_t HEAD = 12;
  // Puts n bytes together, lowest first: 01 02 gives 0x0201. It does no bounds check, so every
  // caller has to know beforehand that at + n lies within the span.
  const auto read = [&](std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
    return v;
  };
  if (bytes.size() < HEAD) return fmt::format("not a material package ({} bytes)", bytes.size());
  // The version chunk has to come first; the size check above makes these eight bytes readable.
  if (read(0, 8) != filamat::MaterialVersion) return std::string("not a material package");
  bool shaders = false;
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); ++count) {
    if (bytes.size() - at < HEAD) return fmt::format("not a material package: chunk {} is cut short", count);
    const auto tag = read(at, 8);
    const auto size = static_cast<std::size_t>(read(at + 8, 4));
    // Compared by subtraction, which cannot wrap because the check above leaves at least HEAD
    // bytes after `at`. With 40 bytes in all and a chunk at 16, 12 bytes remain for data; a stated
    // size of 20 is reported as 8 past the end.
    if (size > bytes.size() - at - HEAD)
      return fmt::format("not a material package: chunk {} runs {} bytes past the end", count,
                         size - (bytes.size() - at - HEAD));
    if (tag == filamat::MaterialVersion) {
      // The length is checked before the value is read, so the four-byte read stays inside this
      // chunk.
      if (size != 4) return std::string("not a material package: its version chunk is not 4 bytes");
      if (const auto version = read(at + HEAD, 4); version != filament::MATERIAL_VERSION)
        return fmt::format("material package version {}, the renderer reads {}", version, filament::MATERIAL_VERSION);
    }
    if (tag == filamat::MaterialGlsl) shaders = true;
    // Even an empty chunk moves on by HEAD, so the loop ends; the last chunk leaves `at` exactly
    // at the size of the span.
    at += HEAD + size;
  }
  if (!shaders) return std::string("no OpenGL shaders in this material package");
  return std::nullopt;
}

}  // namespace engine

namespace engine::render {

namespace {
// The built-in packages stay arrays, not pointers, because package() takes their length with
// sizeof.
const std::uint8_t standard_package[] = {
#include "materials/standard.inc"
};
const std::uint8_t textured_package[] = {
#include "materials/textured.inc"
};
const std::uint8_t lit_package[] = {
#include "materials/lit.inc"
};
const std::uint8_t gizmo_package[] = {
#include "materials/gizmo.inc"
};
const std::uint8_t gizmo_top_package[] = {
#include "materials/gizmo_top.inc"
};
const std::uint8_t ui_package[] = {
#include "materials/ui.inc"
};
}  // namespace

// Bytes of an image's whole mip chain at four bytes a texel, each side halved down to no less than
// 1. A 4x2 image with three levels needs 32 + 8 + 4 = 44. Zero levels count as one.
std::size_t chain_bytes(const Image& img) {
  std::size_t bytes = 0;
  std::uint32_t w = img.width, h = img.height;
  for (std::uint32_t level = 0; level < std::max(img.levels, 1u); ++level) {
    bytes += std::size_t{w} * h * 4;
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return bytes;
}

// Looks a package up by name and builds it on first use. Failures are cached as empty entries, so
// a bad name is logged once and later calls return null without touching the disk again.
fl::Material* Renderer::package(World& w, const std::string& name) {
  if (auto it = packages_.find(name); it != packages_.end()) return it->second.get();
  std::vector<std::uint8_t> bytes;
  std::filesystem::path found;  // none for the built-in packages
  const void* data = nullptr;
  std::size_t size = 0;
  if (name == "standard") {
    data = standard_package;
    size = sizeof(standard_package);
  } else if (name == "textured") {
    data = textured_package;
    size = sizeof(textured_package);
  } else if (name == "lit") {
    data = lit_package;
    size = sizeof(lit_package);
  } else if (name == "gizmo") {
    data = gizmo_package;
    size = sizeof(gizmo_package);
  } else if (name == "gizmo_top") {
    data = gizmo_top_package;
    size = sizeof(gizmo_top_package);
  } else if (name == "ui") {
    data = ui_package;
    size = sizeof(ui_package);
  } else {
    std::vector<std::filesystem::path> places;
    if (!settings_.material_dir.empty()) places.push_back(settings_.material_dir / (name + ".filamat"));
    if (auto* server = w.try_res<AssetServer>()) places.push_back(server->resolve("materials/" + name + ".filamat"));
#ifdef ENGINE_BUILT_MATERIALS
    // Compiled by the build (kestrune_materials), for runs from the build tree.
    places.push_back(std::filesystem::path(ENGINE_BUILT_MATERIALS) / (name + ".filamat"));
#endif
    // The first file that opens wins, in the order the places were added. If that file turns out
    // damaged, the later places are not tried.
    for (auto& p : places) {
      std::ifstream in(p, std::ios::binary | std::ios::ate);
      if (!in) continue;
      // The stream was opened at its end, so the position is the file's size; it must go back to
      // the start before reading.
      auto size_read = static_cast<std::size_t>(in.tellg());
      bytes.resize(size_read);
      in.seekg(0);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size_read));
      found = p;
      break;
    }
    // A missing package only logs and returns null, whereas a damaged one also asks the app to
    // exit. An empty file counts as found and is turned down by package_problem() for its 0 bytes.
    if (found.empty()) {
      LOG_ERROR("engine::render", "material package {} not found", name);
      packages_[name] = {};
      return nullptr;
    }
    if (auto problem = package_problem(bytes)) {
      // A damaged file would leave its surfaces undrawn without a word: the run ends on it.
      LOG_ERROR("engine::render", "{}: {}", found.string(), *problem);
      packages_[name] = {};
      w.write(AppExit::error(1));
      return nullptr;
    }
    // `data` points into the local vector, which has to stay alive and unresized until build() has
    // run.
    data = bytes.data();
    size = bytes.size();
  }
  fl::Material* m = nullptr;
  try {
    m = fl::Material::Builder().package(data, size).build(*engine_);
  } catch (...) {
    // Filament's panics are not std::exceptions; what matters is that this package is out.
    m = nullptr;
  }
  if (!m) {
    LOG_ERROR("engine::render", "{}: not a valid material package", found.empty() ? name : found.string());
    w.write(AppExit::error(1));
  }
  packages_[name] = {engine_, m};
  if (m) warming_.push_back({m, {}});
  return m;
}

// Returns the up-to-date GPU texture of an image, uploading it first if its version changed. Null
// means there is nothing usable yet: no image, a zero side, or fewer bytes than its mip chain
// needs.
GpuTexture* Renderer::texture(World& w, const Texture& t) {
  auto* store = w.try_res<Assets<Image>>();
  const Image* img = store ? store->get(t.image) : nullptr;
  if (img && img->render_target) return target_texture(w, t.image);
  if (img && img->faces == 6) return cube_texture(w, t.image);
  if (!img || img->width == 0 || img->height == 0 || img->rgba.size() < chain_bytes(*img)) return nullptr;
  auto version = store->version(t.image);
  auto& g = textures_[t.image.id];
  if (g.texture && g.version == version) return &g;
  // A chain of the image's own goes up level by level; otherwise the GPU makes one.
  const bool own_chain = img->levels > 1;
  // When only the pixels changed, the texture object is reused and its generation stays, so
  // materials that hold it need no new binding.
  bool same = g.texture && g.width == img->width && g.height == img->height && g.srgb == img->srgb &&
              g.mipmaps == t.mipmaps && g.levels == img->levels;
  if (!same) {
    // Materials still point at the old texture until they are bound again this frame;
    // it is destroyed at the end of the frame.
    if (g.texture) retired_textures_.push_back(std::move(g.texture));
    auto levels = static_cast<std::uint8_t>(std::min<std::uint32_t>(img->levels, 255));
    // One more level for each halving of the longer side. An image of 256x64 that came with one
    // level gets 8 more, 9 in all, down to 1x1.
    if (t.mipmaps && !own_chain)
      for (auto m = std::max(img->width, img->height); m > 1; m /= 2) ++levels;
    g.texture = {engine_,
                 fl::Texture::Builder()
                     .width(img->width)
                     .height(img->height)
                     .levels(levels)
                     .sampler(fl::Texture::Sampler::SAMPLER_2D)
                     .format(img->srgb ? fl::Texture::InternalFormat::SRGB8_A8 : fl::Texture::InternalFormat::RGBA8)
                     .usage(fl::Texture::Usage::DEFAULT)
                     .build(*engine_)};
    g.width = img->width;
    g.height = img->height;
    g.srgb = img->srgb;
    g.mipmaps = t.mipmaps;
    g.levels = img->levels;
    ++g.generation;
  }
  // The sampler reads the first row given at v = 0 from the bottom; pictures are handed
  // over bottom row first so that v = 0 is their top edge, as in model files.
  std::size_t at = 0;
  std::uint32_t lw = img->width, lh = img->height;
  // Bounded by what the texture really has, so that no upload names a level that does not exist.
  const std::uint32_t own_levels = own_chain ? std::min<std::uint32_t>(img->levels, g.texture->getLevels()) : 1;
  for (std::uint32_t level = 0; level < own_levels; ++level) {
    const std::size_t bytes = std::size_t{lw} * lh * 4;
    // Each level is copied out because the rows are flipped in place and the stored image must
    // keep its order.
    std::vector<std::uint8_t> rows(img->rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                   img->rgba.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    flip_rows(rows, lw, lh);
    // Filament reads the pixels after this call has returned, so it gets a heap copy of its own,
    // which free_copy releases when the upload is done.
    g.texture->setImage(*engine_, level,
                        fl::Texture::PixelBufferDescriptor(heap_copy(rows), rows.size(), fl::Texture::Format::RGBA,
                                                           fl::Texture::Type::UBYTE, free_copy));
    at += bytes;
    lw = std::max(1u, lw / 2);
    lh = std::max(1u, lh / 2);
  }
  // Must follow the upload of level 0, from which the smaller levels are computed. An image with
  // its own chain keeps the levels it came with.
  if (!own_chain && g.texture->getLevels() > 1) g.texture->generateMipmaps(*engine_);
  g.version = version;
  return &g;
}

// Wraps a render target's colour texture so that materials can sample it like a picture. Nothing
// is uploaded, so there is no version to compare: a different colour texture object is what raises
// the generation and makes material() bind again.
GpuTexture* Renderer::target_texture(World& w, Handle<Image> h) {
  Target* t = target(w, h);
  if (!t) return nullptr;
  auto& g = target_views_[h.id];
  if (g.view != t->color.get()) {
    g.view = t->color.get();
    g.width = t->width;
    g.height = t->height;
    g.mipmaps = false;
    ++g.generation;
  }
  return &g;
}

namespace {
// Filament takes the diffuse light from the cube's texels around the normal, one texel
// apart: a face of one texel would blend with its neighbours everywhere, so such faces go
// up as evenly filled larger ones, whose centres then hold their own colour.
constexpr std::uint32_t SMALL_CUBE = 16;
}  // namespace

// Uploads six square faces stored one after the other, without flipping rows. Unlike a flat
// picture, a cube gets a new texture at every version change, so its generation rises each time
// and sync_environment() rebuilds the light made from it.
GpuTexture* Renderer::cube_texture(World& w, Handle<Image> h) {
  const auto& store = w.res<Assets<Image>>();
  const Image* img = store.get(h);
  if (!img) return nullptr;
  const std::size_t texel = img->texel_bytes();
  const std::size_t face = std::size_t{img->width} * img->height * texel;
  // The height needs no zero test of its own, as it must equal the width. Bytes beyond the sixth
  // face are allowed and left out of the upload.
  if (img->width == 0 || img->width != img->height || img->rgba.size() < face * 6) return nullptr;
  auto version = store.version(h);
  auto& g = textures_[h.id];
  if (g.texture && g.version == version) return &g;
  const bool half = img->texels == Image::Texels::Rgba16f;
  const std::uint32_t size = img->width == 1 ? SMALL_CUBE : img->width;
  if (g.texture) retired_textures_.push_back(std::move(g.texture));
  g.texture = {engine_, fl::Texture::Builder()
                            .width(size)
                            .height(size)
                            .levels(1)
                            .sampler(fl::Texture::Sampler::SAMPLER_CUBEMAP)
                            .format(half ? fl::Texture::InternalFormat::RGBA16F
                                         : (img->srgb ? fl::Texture::InternalFormat::SRGB8_A8
                                                      : fl::Texture::InternalFormat::RGBA8))
                            .build(*engine_)};
  g.width = img->width;
  g.height = img->height;
  g.srgb = img->srgb;
  g.mipmaps = false;
  ++g.generation;
  std::vector<std::uint8_t> bytes(img->rgba.begin(), img->rgba.begin() + static_cast<std::ptrdiff_t>(face * 6));
  std::size_t face_bytes = face;
  if (size != img->width) {
    face_bytes = std::size_t{size} * size * texel;
    std::vector<std::uint8_t> filled(face_bytes * 6);
    // Here a source face is a single texel, so face f starts at f * texel, and that texel fills
    // all 256 places of the larger face.
    for (std::size_t f = 0; f < 6; ++f)
      for (std::size_t i = 0; i < std::size_t{size} * size; ++i)
        std::memcpy(&filled[f * face_bytes + i * texel], &bytes[f * texel], texel);
    bytes = std::move(filled);
  }
  // The faces lie one after the other in the order Filament takes them: +X, -X, +Y, -Y, +Z, -Z.
  fl::Texture::FaceOffsets offsets;
  // Offsets are in bytes of the data as uploaded, after any enlarging. At 8 bytes a texel a 16x16
  // face takes 2048, so the faces start at 0, 2048 and so on up to 10240.
  for (std::size_t f = 0; f < 6; ++f) offsets[f] = f * face_bytes;
  g.texture->setImage(
      *engine_, 0,
      fl::Texture::PixelBufferDescriptor(heap_copy(bytes), bytes.size(), fl::Texture::Format::RGBA,
                                         half ? fl::Texture::Type::HALF : fl::Texture::Type::UBYTE, free_copy),
      offsets);
  g.version = version;
  return &g;
}

// Writes a material's values into the existing instance g.mi, which must not be null, and notes in
// g.images the generation of each texture bound, for material() to compare later.
void Renderer::bind(World& w, GpuMaterial& g, const Material& src) {
  g.images.clear();
  const fl::Material* package = g.mi->getMaterial();
  if (package->isDoubleSided()) g.mi->setDoubleSided(src.double_sided);
  // Filament's offset pushes away from the camera for positive values.
  g.mi->setPolygonOffset(0.0f, -src.depth_bias);
  // A sampler left unbound reads undefined texels; white leaves a factor as it is.
  std::vector<fl::Material::ParameterInfo> infos(package->getParameterCount());
  package->getParameters(infos.data(), infos.size());
  for (const auto& info : infos) {
    if (!info.isSampler) continue;
    auto it = src.params.find(info.name);
    if (it == src.params.end() || !std::holds_alternative<Texture>(it->second))
      g.mi->setParameter(info.name, white(), fl::TextureSampler{});
  }
  for (auto& [name, value] : src.params) {
    // Filament panics on a parameter name the package does not declare, so this test lets a
    // Material carry extra values.
    if (!g.mi->getMaterial()->hasParameter(name.c_str())) continue;
    if (const auto* t = std::get_if<Texture>(&value)) {
      GpuTexture* gt = texture(w, *t);
      if (!gt) continue;
      using S = fl::TextureSampler;
      const auto* own = w.res<Assets<Image>>().get(t->image);
      // The image's own sampler settings, if it has any, decide only the blending between mip
      // levels and the anisotropy; smoothing and repeating come from the Texture.
      const auto& said = own ? own->sampler : std::nullopt;
      const auto mips =
          said && !said->linear_mipmaps ? S::MinFilter::LINEAR_MIPMAP_NEAREST : S::MinFilter::LINEAR_MIPMAP_LINEAR;
      // A mipmap filter is chosen only when the texture has more than one level. A smooth texture
      // with one level gets LINEAR, and one that is not smooth gets NEAREST whatever its levels.
      S sampler(t->smooth ? (gt->get()->getLevels() > 1 ? mips : S::MinFilter::LINEAR) : S::MinFilter::NEAREST,
                t->smooth ? S::MagFilter::LINEAR : S::MagFilter::NEAREST,
                t->repeat ? S::WrapMode::REPEAT : S::WrapMode::CLAMP_TO_EDGE);
      if (said && said->anisotropy > 1) sampler.setAnisotropy(said->anisotropy);
      g.mi->setParameter(name.c_str(), gt->get(), sampler);
      g.images[t->image.id] = gt->generation;
      continue;
    }
    std::visit(
        [&](const auto& v) {
          // Textures were dealt with above, but visit compiles this body for every alternative,
          // and setParameter has no form that takes a Texture.
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, Texture>) g.mi->setParameter(name.c_str(), v);
        },
        value);
  }
}

// Tells whether every image the material names is in the store; it neither uploads nor checks
// sizes. A material without textures is ready at once, an unknown one is not.
bool Renderer::pictures_ready(World& w, Handle<Material> h) {
  const auto* store = w.try_res<Assets<Material>>();
  const Material* src = store ? store->get(h) : nullptr;
  if (!src) return false;
  const auto* images = w.try_res<Assets<Image>>();
  for (auto& [name, value] : src->params)
    if (const auto* t = std::get_if<Texture>(&value); t && !(images && images->contains(t->image))) return false;
  return true;
}

// Returns the instance for a material, bound to its current values, or null when the material or
// its package cannot be had. Calling it also keeps the bound pictures current, even if the
// material itself did not change.
fl::MaterialInstance* Renderer::material(World& w, Handle<Material> h) {
  auto* store = w.try_res<Assets<Material>>();
  const Material* src = store ? store->get(h) : nullptr;
  if (!src) return nullptr;
  auto version = store->version(h);
  auto& g = materials_[h.id];
  bool stale = !g.mi || g.version != version;
  // A picture that changed is uploaded again; a new texture object must be bound again.
  for (auto& [id, generation] : g.images) {
    auto img = Handle<Image>{id};
    for (auto& [name, value] : src->params)
      if (const auto* t = std::get_if<Texture>(&value); t && t->image == img) {
        // This call uploads changed pixels by itself. Only a changed generation, as after a
        // resize, makes the material stale.
        GpuTexture* gt = texture(w, *t);
        if (gt && gt->generation != generation) stale = true;
      }
  }
  if (!stale) return g.mi.get();
  // An instance belongs to one package, so another package needs a new instance; changed values
  // alone are written into the one already there.
  if (!g.mi || g.package != src->package) {
    fl::Material* m = package(w, src->package);
    if (!m) return nullptr;
    g.mi = {engine_, m->createInstance()};
    g.package = src->package;
    g.lamps = m->hasParameter("lamps");
    // share_lamps() reaches only the instances that exist when it runs, so a new one is given the
    // current lamps here.
    give_lamps(g);
  }
  bind(w, g, *src);
  // Recorded only after binding, so a call that returned early for want of a package leaves the
  // material stale.
  g.version = version;
  return g.mi.get();
}

// One white texel, made on first use and shared by all samplers that have no picture. Multiplying
// by it changes nothing.
fl::Texture* Renderer::white() {
  if (white_) return white_.get();
  // Static because the upload reads it after this function returns; that is also why the
  // descriptor needs no release callback.
  static const std::uint8_t pixel[4] = {255, 255, 255, 255};
  white_ = {
      engine_,
      fl::Texture::Builder().width(1).height(1).levels(1).format(fl::Texture::InternalFormat::RGBA8).build(*engine_)};
  white_->setImage(*engine_, 0,
                   fl::Texture::PixelBufferDescriptor(pixel, 4, fl::Texture::Format::RGBA, fl::Texture::Type::UBYTE));
  return white_.get();
}

}  // namespace engine::render
