/*
 * Turns the steps of a trial into input frames, plays them and judges the events that come back.
 * step_inputs resolves a move id to frames for a fighter facing right; Performer queues those
 * frames and hands out one per call, mirrored when side 0 faces left. Attempt looks only at
 * events, so it judges a player and the demonstration alike. Both keep their place between calls,
 * and a Performer never rewinds, so each run needs a fresh one and the same trial throughout.
 */
#include "kestrune_sim/trials.hpp"

#include <algorithm>

#include "notation/notation.hpp"

namespace sim::trials {

// How trials are written in "trials.ron": a record per trial, a tuple per step.
const notation::Record<Step>& describe(notation::Tag<Step>) {
  // Static because the caller receives a reference that must outlive the call.
  static const notation::Record<Step> record{
      "Step", notation::Shape::Tuple, {notation::req<&Step::wait>("wait"), notation::req<&Step::move>("move")}};
  return record;
}

const notation::Record<Trial>& describe(notation::Tag<Trial>) {
  static const notation::Record<Trial> record{
      "Trial", {notation::req<&Trial::gap>("gap"), notation::req<&Trial::steps>("steps")}};
  return record;
}

namespace {

using input::InputFrame;

constexpr InputFrame FORWARD_JUMP = input::UP | input::RIGHT;

InputFrame dir_frame(data::Dir dir) {
  switch (dir) {
    case data::Dir::Up: return input::UP;
    case data::Dir::Down: return input::DOWN;
    case data::Dir::Forward: return input::RIGHT;
    case data::Dir::Back: return input::LEFT;
  }
  return 0;
}

const data::MoveDef* named(const data::FighterDef& fighter, std::string_view id) {
  for (const auto& move : fighter.moves) {
    if (move.id == id) return &move;
  }
  return nullptr;
}

// `depth` bounds chains of enhanced moves: enhanced ids may name each other in a circle,
// and a chain longer than the move list can only be one.
std::optional<std::vector<InputFrame>> inputs_of(const data::FighterDef& fighter, std::string_view text,
                                                 std::size_t depth) {
  if (text == "jump") return std::vector<InputFrame>{FORWARD_JUMP, FORWARD_JUMP};
  // Looked up before the move's own trigger, so an enhanced move is performed through its base.
  // The neutral frame releases the base command's button before Block goes down by itself.
  if (const data::MoveDef* base = plain(fighter, text)) {
    if (depth >= fighter.moves.size()) return std::nullopt;
    auto frames = inputs_of(fighter, base->id, depth + 1);
    if (!frames) return std::nullopt;
    frames->push_back(0);
    frames->push_back(input::BLOCK);
    return frames;
  }
  const data::MoveDef* move = named(fighter, text);
  if (!move || !move->trigger) return std::nullopt;
  // Only crouching normals get Down added; other moves use just what their trigger asks for.
  InputFrame extra =
      move->stance == data::Stance::Crouch && move->kind == data::Kind::Normal ? input::DOWN : InputFrame{0};
  return command(*move->trigger, extra);
}

}  // namespace

std::expected<TrialList, std::string> read_list(std::string_view text) {
  auto list = notation::from_text<TrialList>(text);
  if (!list) return std::unexpected(list.error().text());
  return std::move(*list);
}

std::vector<InputFrame> command(const data::Trigger& trigger, InputFrame extra) {
  std::vector<InputFrame> frames;
  frames.reserve(3 * trigger.motion.size() + 2);
  for (data::Dir dir : trigger.motion) {
    InputFrame d = dir_frame(dir);
    // The neutral frame keeps a repeated direction as two presses: Forward, Forward gives 0, R, R,
    // 0, R, R instead of one long hold.
    frames.insert(frames.end(), {InputFrame{0}, d, d});
  }
  InputFrame hold = trigger.hold ? dir_frame(*trigger.hold) : InputFrame{0};
  auto base = static_cast<InputFrame>(hold | extra);
  frames.push_back(base);
  frames.push_back(static_cast<InputFrame>(base | input::bit(trigger.button)));
  return frames;
}

std::optional<std::vector<InputFrame>> step_inputs(const data::FighterDef& fighter, std::string_view move) {
  return inputs_of(fighter, move, 0);
}

// The first match in list order wins, and the pointer is valid only as long as the fighter's move
// list.
const data::MoveDef* plain(const data::FighterDef& fighter, std::string_view id) {
  for (const auto& move : fighter.moves) {
    if (move.enhanced && *move.enhanced == id) return &move;
  }
  return nullptr;
}

// Positions are mirrored around x = 0, so an odd distance loses a unit: 1051 puts the fighters at
// -525 and 525.
world::World ring(world::Defs defs, const world::Rules& rules, std::int32_t distance) {
  world::World w(std::move(defs), rules);
  while (!w.phase.is<world::Phase::Fight>()) w.step(0);
  // Halved before the sign turns, so the most negative distance cannot overflow.
  w.fighters[0].x = -(distance / 2);
  w.fighters[1].x = distance / 2;
  w.fighters[0].meter = 300;
  w.fighters[1].meter = 300;
  return w;
}

std::optional<InputFrame> Performer::next(const world::World& world, const Trial& trial) {
  if (!queue.empty()) {
    InputFrame frame = queue.front();
    queue.pop_front();
    return frame;
  }
  if (step >= trial.steps.size()) return std::nullopt;
  // A wait of 3 yields three neutral frames, counted only after the previous step's queue has run
  // out.
  if (wait < trial.steps[step].wait) {
    ++wait;
    return InputFrame{0};
  }
  wait = 0;
  const std::string& text = trial.steps[step].move;
  // Advanced before the lookup, so after a step that yields no frames the next call goes on to the
  // following step.
  ++step;
  auto frames = step_inputs(world.def(0), text);
  if (!frames) return std::nullopt;
  // Facing is read once per step, so a side switch midway does not turn the frames already queued.
  bool left = world.fighters[0].facing <= 0;
  for (InputFrame frame : *frames) queue.push_back(left ? input::mirror(frame) : frame);
  if (queue.empty()) return std::nullopt;
  InputFrame frame = queue.front();
  queue.pop_front();
  return frame;
}

bool Attempt::observe(const data::FighterDef& fighter, const Trial& trial, std::span<const world::Event> events) {
  using world::Event;
  const std::size_t n = trial.steps.size();
  auto text = [&trial](std::size_t i) -> const std::string& { return trial.steps[i].move; };
  auto move_at = [&fighter](std::size_t index) -> const data::MoveDef* {
    return index < fighter.moves.size() ? &fighter.moves[index] : nullptr;
  };
  bool grew = false;
  auto set = [this, &grew](std::size_t value) {
    if (value > done) grew = true;
    done = value;
  };

  for (const Event& event : events) {
    std::optional<std::size_t> started;
    if (const auto* e = event.as<Event::MoveStart>(); e && e->side == 0) started = e->move_index;
    if (const auto* e = event.as<Event::Enhanced>(); e && e->side == 0) started = e->move_index;
    if (started) {
      const data::MoveDef* m = move_at(*started);
      // A move without hits, projectile or throw is credited when it starts, since it has no hit
      // of its own to wait for.
      if (m && m->hits.empty() && !m->projectile && !m->throw_ && done < n && m->id == text(done)) set(done + 1);
    } else if (const auto* jump = event.as<Event::Jump>()) {
      // A trial without steps has nothing a jump could complete.
      if (jump->side == 0 && combo == 0) set(n > 0 && text(0) == "jump" ? 1 : 0);
    } else if (const auto* land = event.as<Event::Land>()) {
      // Landing before any hit takes back the credit for the jump.
      if (land->side == 0 && combo == 0) set(0);
    } else if (const auto* hit = event.as<Event::Hit>()) {
      if (hit->side != 0 || done >= n) continue;
      const data::MoveDef* m = move_at(hit->move_index);
      if (!m) continue;
      const std::uint16_t g = hit->combo;
      // A count that did not rise means a new combo: a 1 after a 3 clears the progress before this
      // hit is judged.
      if (g <= combo) {
        done = 0;
        combo = 0;
      }
      // When only jumps precede this step, its hit must open the combo, so the count has to be 1.
      bool only_jumps = std::all_of(trial.steps.begin(), trial.steps.begin() + static_cast<std::ptrdiff_t>(done),
                                    [](const Step& s) { return s.move == "jump"; });
      bool miss = false;
      if (done > 0) {
        if (m->id == text(done) && (!only_jumps || g == 1)) {
          set(done + 1);
        } else if (m->id != text(done - 1)) {
          // Further hits of the step just credited are no miss, so a move that hits several times
          // keeps the progress.
          miss = true;
        }
      } else if (m->id == text(0) && g == 1) {
        set(1);
      } else {
        miss = true;
      }
      // A wrong hit can still open a new attempt if it is the first of its combo and matches the
      // first step.
      if (miss) set(g == 1 && m->id == text(0) ? 1 : 0);
      combo = g;
    }
  }
  // Requiring growth reports completion once, not again on later calls while done stays at n.
  return grew && done == n;
}

}  // namespace sim::trials
