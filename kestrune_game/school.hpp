#pragma once
// The tutorial and trial state. The lessons come with the menus; for now it keeps the
// trial list read at start-up.

#include <utility>

#include "kestrune_sim/trials.hpp"

namespace kestrune::school {

struct School {
  sim::trials::TrialList trials;

  School() = default;
  explicit School(sim::trials::TrialList list) : trials(std::move(list)) {}
};

}  // namespace kestrune::school
