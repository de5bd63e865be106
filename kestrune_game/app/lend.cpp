// Lending the training's and the school's state to the match for each fixed step.

#include <utility>
#include <variant>

#include "kestrune_game/app/game.hpp"

namespace kestrune::game {

namespace {

// Moves the state both ways: `to_match` true before a step, false after it.
void swap_state(engine::World& w, bool to_match) {
  auto* match = w.try_res_mut<bridge::Match>();
  if (!match) return;
  auto move = [to_match](auto& home, auto& lent) {
    if (to_match)
      lent = std::move(home);
    else
      home = std::move(lent);
  };
  const auto* flow = w.try_res<flow::Flow>();
  if (auto* dummy = std::get_if<bridge::source::Dummy>(&match->source)) {
    if (auto* training = w.try_res_mut<training::Training>()) move(*training, dummy->training);
    dummy->behaviour = flow ? flow->dummy : 0;
    dummy->endless_meter = flow && flow->endless_meter;
    return;
  }
  auto* school = w.try_res_mut<school::School>();
  if (!school) return;
  if (auto* lesson = std::get_if<bridge::source::Lesson>(&match->source)) {
    move(*school, lesson->school);
    lesson->task = flow ? flow->task : 0;
  } else if (auto* trial = std::get_if<bridge::source::Trial>(&match->source)) {
    move(*school, trial->school);
    trial->task = flow ? flow->task : 0;
  }
}

}  // namespace

void lend(engine::World& w) { swap_state(w, true); }

void take_back(engine::World& w) { swap_state(w, false); }

}  // namespace kestrune::game
