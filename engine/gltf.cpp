// The glTF reader's implementation in a file of its own: it is most of what compiling the
// scene loader costs, and it changes only with the library.
#define TINYGLTF_IMPLEMENTATION
#include "engine/gltf.hpp"
