// Binding: a loaded fighter model becomes one that posing and colouring can drive.

#include <charconv>
#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/log.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::model {
namespace {

// Names must match exactly, including case. The weapon is compared last, so a weapon that shares
// one of the fixed names doesn't take that node's role.
std::optional<PartKind> part_kind(std::string_view name, std::string_view weapon) {
  if (name == "Stump") return PartKind::Stump;
  if (name == "Head_loose") return PartKind::HeadLoose;
  if (name == "Head_on") return PartKind::HeadOn;
  if (name == weapon) return PartKind::Weapon;
  return std::nullopt;
}

// The match cannot begin: say why once, and leave every root of it unbound for good, so
// that neither this nor the other side's trouble is told again.
void refuse(engine::World& w, const std::string& why) {
  for (auto e : w.query<Body>().entities_list())
    if (!w.has<Animator>(e)) w.insert(e, Unbindable{});
  bridge::cannot_begin(w, "model", why);
}

}  // namespace

// Returns the descendants level by level, without the root itself. The order matters to `bind`:
// where a name occurs twice, the node nearest the root is found first and wins. The hierarchy must
// have no cycles, or the walk wouldn't end.
std::vector<engine::Entity> breadth_first(engine::World& w, engine::Entity root) {
  std::vector<engine::Entity> out;
  std::deque<engine::Entity> todo{root};
  while (!todo.empty()) {
    const auto e = todo.front();
    todo.pop_front();
    if (e != root) out.push_back(e);
    if (const auto* children = w.get<engine::Children>(e))
      for (auto c : children->list) todo.push_back(c);
  }
  return out;
}

std::optional<std::uint8_t> tail_index(std::string_view name) {
  if (!name.starts_with("Tail")) return std::nullopt;
  std::string_view digits = name.substr(4);
  // `from_chars` takes no leading plus, so one is stripped here. A second one, as in "Tail++3",
  // fails the digit check below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still be too large: "Tail99999999999" overflows `unsigned` and sets `ec`,
  // while "Tail256" parses but wouldn't fit the 8-bit result.
  if (ec != std::errc{} || end != digits.data() + digits.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Meant to be called again and again: a root whose file or animation player isn't there yet is
// passed over unchanged and tried at the next call. A root leaves the search once it carries an
// Animator or is marked Unbindable.
void bind(engine::World& w) {
  const auto* looks = w.try_res<Looks>();
  if (!looks) return;
  // Roots are gathered first because binding inserts components, which mustn't happen while the
  // query is being walked. The test on `side` keeps the index into `looks` in range.
  std::vector<std::pair<engine::Entity, Body>> roots;
  for (auto [e, body] : w.query<Body>())
    if (!w.has<Animator>(e) && !w.has<Unbindable>(e) && body.side < 2) roots.emplace_back(e, body);

  auto& server = w.res_mut<engine::AssetServer>();
  for (const auto& [root, body] : roots) {
    const Look& look = looks->looks[body.side];
    if (server.state(body.gltf) == engine::LoadState::Failed) {
      const auto why = server.error(body.gltf);
      refuse(w, why.empty()                                 ? fmt::format("cannot load {}", look.model)
                : why.find(look.model) == std::string::npos ? fmt::format("{}: {}", look.model, why)
                                                            : why);
      return;
    }
    const auto* store = w.try_res<engine::Assets<engine::ModelFile>>();
    const engine::ModelFile* file = store ? store->get(body.gltf) : nullptr;
    if (!file) continue;
    const auto nodes = breadth_first(w, root);
    auto player_at = std::ranges::find_if(nodes, [&](auto e) { return w.has<engine::AnimationPlayer>(e); });
    if (player_at == nodes.end()) continue;

    // `try_emplace` keeps the first entity for a name, which in breadth-first order is the one
    // nearest the root.
    ByName<engine::Entity> bones;
    for (auto e : nodes)
      if (const auto* name = w.get<engine::Name>(e)) bones.try_emplace(name->text, e);
    auto bone = [&](std::string_view name) -> std::optional<engine::Entity> {
      auto it = bones.find(name);
      return it == bones.end() ? std::nullopt : std::optional(it->second);
    };
    // Required nodes first, so that a model that cannot be bound changes nothing.
    std::string missing;
    for (std::string_view name : {"Hips", "neck"})
      if (missing.empty() && !bone(name)) missing = name;
    for (const auto& limb : LIMB_NODES)
      for (auto name : limb)
        if (missing.empty() && !bone(name)) missing = name;
    if (!missing.empty()) {
      refuse(w, fmt::format("{}: no node {}", look.model, missing));
      return;
    }

    Animator animator;
    animator.player = *player_at;
    auto& player = w.component<engine::AnimationPlayer>(*player_at);
    // A clip has the same index in the file and in the player, so the loop stops at the shorter
    // list. Unnamed clips can't be looked up and are left unplayed; of two clips with one name,
    // the map keeps the first.
    for (std::size_t i = 0; i < file->clips.size() && i < player.clips.size(); ++i) {
      const auto& clip = file->clips[i];
      if (clip.name.empty()) continue;
      // Every clip runs from the start, paused and without weight, until animation weighs it.
      player.play(i);
      player.pause(i);
      player.set_weight(i, 0.0f);
      animator.clips.try_emplace(clip.name, static_cast<std::uint32_t>(i), clip.seconds);
    }

    const auto& weapon_name = look.weapon.first;
    Wardrobe wardrobe{body.side, looks->looks[0].model == looks->looks[1].model, &looks->looks[1].second, {}, {}};
    for (auto e : nodes) {
      if (const auto* name = w.get<engine::Name>(e)) {
        if (auto kind = part_kind(name->text, weapon_name)) w.insert(e, Part{body.side, *kind});
        const auto* local = w.get<engine::Transform>(e);
        const auto rest = local ? local->rotation : engine::math::quatf{1, 0, 0, 0};
        if (auto index = tail_index(name->text)) w.insert(e, Tail{rest, body.side, *index});
        if (name->text == "WingL" || name->text == "WingR")
          w.insert(e, Wing{rest, body.side, name->text == "WingL" ? 1.0f : -1.0f, 0.0f});
      }
      wardrobe.swap(w, e);
    }
    // This has to follow the loop above, since the weapon's glowing copy is made from the material
    // it wears after the swap.
    if (look.spectral)
      if (auto weapon = bone(weapon_name)) wardrobe.spectral(w, *weapon);
    animator.materials = wardrobe.list(w);
    // Bound after its match's looks arrived: the release at the next looks lets go of these.
    auto& shown = w.init_resource(Shown{});
    for (const auto& paint : animator.materials) shown.paints.insert(paint.material.id);
    // The eyes look about only where they have a mask to look with.
    std::optional<engine::Handle<engine::Material>> eyes;
    if (const auto* paints = w.try_res<engine::Assets<engine::Material>>(); paints && wardrobe.eyes)
      if (const auto* m = paints->get(*wardrobe.eyes); m && Fabric::of(*m).gaze.z > 0.0f) eyes = wardrobe.eyes;

    // These dereferences rely on the check for missing nodes above. The weapon and the loose head
    // aren't required, so they stay optional.
    animator.hips = *bone("Hips");
    for (std::size_t limb = 0; limb < LIMB_NODES.size(); ++limb)
      for (std::size_t j = 0; j < 3; ++j) animator.limbs[limb][j] = *bone(LIMB_NODES[limb][j]);
    animator.neck = *bone("neck");
    animator.weapon = bone(weapon_name);
    if (auto head = bone("Head_loose"); head && eyes) animator.eyes = std::pair{*eyes, *head};
    // Inserted last: an Animator on the root is what marks it as bound, so by then it must be
    // filled in completely.
    w.insert(root, std::move(animator));
  }
}

}  // namespace kestrune::model
