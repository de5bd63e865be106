#pragma once
// Whether the running match may be shown and stepped. Until the loading curtain waits for
// models, arena and pipelines, a match counts as ready as soon as it has begun.

#include "engine/app.hpp"

namespace kestrune::loading {

struct Ready {
  bool value = false;
};

void plugin(engine::App& app);
// Pre-update, after the match driver's begin: marks the begun match ready.
void watch(engine::World& w);

}  // namespace kestrune::loading
