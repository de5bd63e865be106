#pragma once
// The request to end the program, apart from the systems that carry it out (quit.hpp), so
// that what asks for it (the screenshot of a run) needs nothing else of them.

namespace kestrune::quit {

struct Leave {};

}  // namespace kestrune::quit
