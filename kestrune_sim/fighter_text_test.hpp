#pragma once

// A small valid fighter file whose fields tests replace or leave out one at a time.

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sim::testing {

// Marks a field as left out of the file.
inline const std::string OMIT = "<omit>";

struct FighterText {
  std::vector<std::pair<std::string, std::string>> fields{
      {"id", "\"t\""},
      {"name", "\"T\""},
      {"title", "\"Tt\""},
      {"health", "1000"},
      {"walk_forward", "40"},
      {"walk_back", "30"},
      {"dash_forward", "(speed: 100, frames: 10)"},
      {"dash_back", "(speed: -80, frames: 12)"},
      {"jump_speed", "150"},
      {"jump_drift", "30"},
      {"gravity", "8"},
      {"push_half", "250"},
      {"stand", "[(0, 0, 500, 1800)]"},
      {"crouch", "[(0, 0, 500, 1000)]"},
      {"air", "[(0, 100, 400, 1200)]"},
      {"moves", "[]"},
  };

  // Replaces a field's value (OMIT leaves it out); a field not yet there is appended.
  FighterText& set(const std::string& field, const std::string& value) {
    for (auto& [name, v] : fields) {
      if (name == field) {
        v = value;
        return *this;
      }
    }
    fields.emplace_back(field, value);
    return *this;
  }

  std::string str() const {
    std::string out = "FighterDef(\n";
    for (const auto& [name, v] : fields) {
      if (v != OMIT) out += "    " + name + ": " + v + ",\n";
    }
    return out + ")\n";
  }
  operator std::string() const { return str(); }  // NOLINT: tables of cases hold the text
};

// A move record with the three required fields and whatever else is given.
inline std::string move(const std::string& id, const std::string& rest = "", int total = 20) {
  return "(id: \"" + id + "\", name: \"" + id + "\", total: " + std::to_string(total) +
         (rest.empty() ? "" : ", " + rest) + ")";
}

inline std::string hit(int from, int to) {
  return "(from: " + std::to_string(from) + ", to: " + std::to_string(to) +
         ", area: (0, 0, 10, 10), damage: 10, hit_stun: 5, block_stun: 3)";
}

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace sim::testing
