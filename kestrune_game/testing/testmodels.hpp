#pragma once
// Small fighter models for tests: the engine's skinned column with every node that binding
// needs, and an asset folder that holds the build's assets with such a model for every
// fighter. Tests that start a match need one until the generated fighters are built.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/testdata/skinned_fixture.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::testing {

inline const std::vector<std::string>& required_nodes() {
  static const std::vector<std::string> names{"Hips",     "neck",         "LeftArm",   "LeftForeArm", "LeftHand",
                                              "RightArm", "RightForeArm", "RightHand", "LeftUpLeg",   "LeftLeg",
                                              "LeftFoot", "RightUpLeg",   "RightLeg",  "RightFoot"};
  return names;
}

// The column fixture with `extra` nodes under its root joint: by default every required
// node; `without` leaves one out.
inline std::string fighter_model(std::vector<std::string> extra = required_nodes(), std::string_view without = "") {
  auto doc = fixture::skinned_document();
  for (const auto& name : extra) {
    if (name == without) continue;
    doc["nodes"][1]["children"].push_back(doc["nodes"].size());
    doc["nodes"].push_back({{"name", name}});
  }
  return doc.dump();
}

// The build's asset folder with a fixture model for every fighter, linked entry by entry.
class StandIns {
 public:
  StandIns() {
    const std::filesystem::path built = KESTRUNE_BUILD_DIR "/assets";
    for (const auto& entry : std::filesystem::directory_iterator(built))
      if (entry.path().filename() != "models")
        std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), folder_ / entry.path().filename());
    std::filesystem::create_directories(folder_ / "models");
    for (const auto& look : std::filesystem::directory_iterator(built / "looks"))
      write_file(folder_ / "models" / (look.path().stem().string() + ".glb"), fighter_model());
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  Scratch folder_;
};

}  // namespace kestrune::testing
