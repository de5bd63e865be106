#pragma once
// The roster as the menu pages know it: each of the eight fighters' validated definition
// and its story in English and German, loaded once before the first frame. Plain records
// and functions; the pages' systems come with the pages module.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune_sim/data.hpp"

namespace kestrune::pages {

// One fighter's story texts, written in the fighter's voice.
struct Story {
  std::string wish;
  std::string taunt;
  std::vector<std::string> ending;  // the screens of the arcade ending

  friend bool operator==(const Story&, const Story&) = default;
};

// Fighter id to story, as "stories.ron" and "words/stories_de.ron" hold them.
using Stories = std::map<std::string, Story, std::less<>>;

struct Cast {
  std::map<std::string, std::pair<sim::data::FighterDef, Story>, std::less<>> fighters;  // English stories
  Stories german;                                                                        // may lack a fighter

  // The roster fighter's definition; for an id outside the roster (a match from the command
  // line may name any fighter file) `otherwise`, the running match's definition of that side.
  const sim::data::FighterDef& def(std::string_view id, const sim::data::FighterDef& otherwise) const;
  // The roster fighter's definition, or none for an id outside the roster.
  const sim::data::FighterDef* try_def(std::string_view id) const;
  // The story to show: German when asked for and written, else English; an empty story for
  // an id outside the roster.
  const Story& story(std::string_view id, bool german) const;

  // Reads the eight fighter files and both story files from the asset folder. The error is
  // the message for the crash report, led by the file it concerns.
  static std::expected<Cast, std::string> load(const std::filesystem::path& assets);
};

// The stories of a story file's text; the error is the notation reader's, with its position.
std::expected<Stories, std::string> parse_stories(std::string_view text);

}  // namespace kestrune::pages
