/*
 * Leaves a fight by queueing a backdrop order and flagging a redraw.
 */
#include "kestrune_game/flow.hpp"

namespace kestrune::flow {

void Flow::leave() {
  orders.emplace_back(order::Backdrop{});
  page = View::MainMenu;
  redraw = true;
}

}  // namespace kestrune::flow
