#pragma once
// The marker of the main camera, apart from the camera's systems (stage.hpp): whatever
// follows or faces the camera finds it by this without depending on how the camera moves.

namespace kestrune::stage {

// Marks the main camera: exactly one, from the pre-start-up stage to the end.
struct Eye {};

}  // namespace kestrune::stage
