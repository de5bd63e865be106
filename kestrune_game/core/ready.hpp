#pragma once
// Whether the running match may be shown, apart from the loading curtain that decides it:
// what waits for the match (the fighters' limbs, the title emblem) reads it without the curtain.

namespace kestrune::loading {

// The running match may be shown and stepped.
struct Ready {
  bool value = false;
};

}  // namespace kestrune::loading
