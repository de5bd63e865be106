#pragma once
// Whether the running match may be shown and stepped, apart from the loading curtain that
// sets it (loading.hpp): the fixed step, the fighters' limbs and the title emblem wait on it.

namespace kestrune::loading {

struct Ready {
  bool value = false;
};

}  // namespace kestrune::loading
