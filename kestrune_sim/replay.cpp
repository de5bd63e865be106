/*
 * Records a match as run-length step inputs, converts the recording to and from text, and plays it
 * again. A recording starts from a world, takes one word per step through push, and needs its
 * final hash set by the caller before it is saved. Playback runs the other way: world() refuses a
 * wrong version or changed fighters, the entries are stepped through, and check() compares the end
 * state. The text passes through private form types, so the saved layout does not follow the live
 * rules type.
 */
#include "kestrune_sim/replay.hpp"

#include <utility>

#include "kestrune_sim/hash.hpp"
#include "notation/notation.hpp"

namespace sim::replay {

// Tuple shape writes an entry by position, as in (90,0,0), so the order of the three fields here
// is part of the saved format.
const notation::Record<Entry>& describe(notation::Tag<Entry>) {
  static const notation::Record<Entry> record{
      "Entry",
      notation::Shape::Tuple,
      {notation::req<&Entry::count>("count"), notation::req<&Entry::side0>("side0"),
       notation::req<&Entry::side1>("side1")}};
  return record;
}

namespace {

// The text form's own mirror of the match rules, so that its field names and order stay
// fixed whatever else describes the rules.
struct RulesForm {
  std::uint8_t rounds_to_win = 0;
  std::uint32_t round_seconds = 0;
  std::uint64_t seed = 0;
  std::array<std::int32_t, 2> health{};
  bool boss = false;
};

// to_text fills this and the nested rules by position, so reordering members means reordering that
// initialiser as well. The order in the text comes from the describe functions instead.
struct Form {
  std::uint32_t version = 0;
  std::array<std::string, 2> fighters;
  std::uint64_t data_hash = 0;
  RulesForm rules;
  std::vector<Entry> inputs;
  std::uint64_t final_hash = 0;
};

// The listed order is the order in the saved text, and each field is required: a text without
// "boss" is refused rather than read as false.
const notation::Record<RulesForm>& describe(notation::Tag<RulesForm>) {
  static const notation::Record<RulesForm> record{
      "Rules",
      {notation::req<&RulesForm::rounds_to_win>("rounds_to_win"),
       notation::req<&RulesForm::round_seconds>("round_seconds"), notation::req<&RulesForm::seed>("seed"),
       notation::req<&RulesForm::health>("health"), notation::req<&RulesForm::boss>("boss")}};
  return record;
}

const notation::Record<Form>& describe(notation::Tag<Form>) {
  static const notation::Record<Form> record{
      "Replay",
      {notation::req<&Form::version>("version"), notation::req<&Form::fighters>("fighters"),
       notation::req<&Form::data_hash>("data_hash"), notation::req<&Form::rules>("rules"),
       notation::req<&Form::inputs>("inputs"), notation::req<&Form::final_hash>("final_hash")}};
  return record;
}

}  // namespace

std::string_view message(ReplayError error) {
  switch (error) {
    case ReplayError::OtherVersion: return "the replay comes from another game version";
    case ReplayError::FightersChanged: return "the fighters were changed since this replay was recorded";
    case ReplayError::NotReproduced: return "the replay does not reproduce the recorded result";
  }
  // Reached only by a value outside the enum. With no default in the switch, a compiler can still
  // warn when a new error lacks its text.
  return "the replay cannot be played";
}

// The fingerprint takes side 0 first, so the same two fighters with sides swapped do not match.
// The inputs start empty and final_hash stays 0 until the caller sets it.
Replay::Replay(const sim::world::World& start)
    : fighters{start.def(0).id, start.def(1).id},
      data_hash(hash::fingerprint(start.def(0), start.def(1))),
      rules(start.rules) {}

void Replay::push(std::uint32_t word) {
  auto side0 = input::side_frame(word, 0);
  auto side1 = input::side_frame(word, 1);
  // Looks at the last entry alone, which keeps the order of steps: the words 0, 5, 0 become three
  // entries, while 0x00100020 three times becomes one entry {3, 0x20, 0x10}.
  if (!inputs.empty() && inputs.back().side0 == side0 && inputs.back().side1 == side1) {
    ++inputs.back().count;
    return;
  }
  inputs.push_back(Entry{1, side0, side1});
}

// Both pointers must be set, as they are followed to compute the fingerprint. The version is
// tested first, so a replay that fails on both counts reports OtherVersion. The stored fighter
// names are not compared; the data hash decides.
std::expected<sim::world::World, ReplayError> Replay::world(sim::world::Defs defs) const {
  if (version != VERSION) return std::unexpected(ReplayError::OtherVersion);
  if (hash::fingerprint(*defs[0], *defs[1]) != data_hash) return std::unexpected(ReplayError::FightersChanged);
  return sim::world::World(std::move(defs), rules);
}

std::uint64_t Replay::steps() const {
  std::uint64_t total = 0;
  for (const auto& entry : inputs) total += entry.count;
  return total;
}

Cursor::Cursor(std::vector<Entry> inputs) : inputs_(std::move(inputs)) {
  // Sums the member, because the parameter has just been moved from.
  for (const auto& entry : inputs_) remaining_ += entry.count;
  skip_empty();
}

// Restores the rule next() relies on: entry_ is either at the end or on an entry with steps left.
// The one test covers a used-up entry and an entry with count 0, since given_ is 0 on arrival.
void Cursor::skip_empty() {
  while (entry_ < inputs_.size() && given_ == inputs_[entry_].count) {
    ++entry_;
    given_ = 0;
  }
}

std::optional<std::uint32_t> Cursor::next() {
  if (entry_ == inputs_.size()) return std::nullopt;
  const Entry& entry = inputs_[entry_];
  ++given_;
  --remaining_;
  const auto word = input::step_input(entry.side0, entry.side1);
  skip_empty();
  return word;
}

std::expected<void, ReplayError> Replay::check(const sim::world::World& played) const {
  if (played.state_hash() != final_hash) return std::unexpected(ReplayError::NotReproduced);
  return {};
}

std::string Replay::to_text() const {
  Form form{version,   fighters,
            data_hash, {rules.rounds_to_win, rules.round_seconds, rules.seed, rules.health, rules.boss},
            inputs,    final_hash};
  return notation::to_text(form);
}

std::expected<Replay, std::string> Replay::from_text(std::string_view text) {
  notation::Options options;
  options.mode = notation::Mode::Tolerant;
  auto form = notation::from_text<Form>(text, options);
  if (!form) return std::unexpected(form.error().text());
  Replay r;
  // The version is taken as read; an old replay still loads here and is refused later by world().
  r.version = form->version;
  r.fighters = std::move(form->fighters);
  r.data_hash = form->data_hash;
  r.rules.rounds_to_win = form->rules.rounds_to_win;
  r.rules.round_seconds = form->rules.round_seconds;
  r.rules.seed = form->rules.seed;
  r.rules.health = form->rules.health;
  r.rules.boss = form->rules.boss;
  r.inputs = std::move(form->inputs);
  r.final_hash = form->final_hash;
  return r;
}

std::expected<sim::world::World, ReplayError> play(const Replay& replay, sim::world::Defs defs) {
  auto start = replay.world(std::move(defs));
  if (!start) return start;
  sim::world::World w = std::move(*start);
  for (const auto& entry : replay.inputs) {
    const auto word = input::step_input(entry.side0, entry.side1);
    // An entry with count 0 plays nothing, as in Cursor. The time taken grows with the number of
    // steps, not with the number of entries.
    for (std::uint32_t i = 0; i < entry.count; ++i) w.step(word);
  }
  if (auto ok = replay.check(w); !ok) return std::unexpected(ok.error());
  return w;
}

}  // namespace sim::replay
