/*
 * Reads the story and fighter files of the asset folder into one Cast and answers lookups on it by
 * fighter id. Cast::load takes the English stories, then the roster fighter by fighter, then the
 * German stories, and stops at the first failure with a message that begins with the file's
 * relative path. A lookup with an unknown id is no error: it gives null or a fallback.
 */
#include "kestrune_game/core/roster.hpp"

#include <fmt/format.h>

#include "kestrune_game/core/read_file.hpp"
#include "kestrune_sim/campaign.hpp"
#include "notation/notation.hpp"

namespace kestrune::pages {

const notation::Record<Story>& describe(notation::Tag<Story>) {
  // Built on the first call and kept for the program's life, so the reference returned stays
  // valid.
  static const notation::Record<Story> record{"Story",
                                              {
                                                  notation::req<&Story::wish>("wish"),
                                                  notation::req<&Story::taunt>("taunt"),
                                                  notation::req<&Story::ending>("ending"),
                                              }};
  return record;
}

namespace {

// A file of the asset folder; its messages name it by its path inside the folder, as
// players and modders see it.
std::expected<std::string, std::string> read(const std::filesystem::path& assets, std::string_view relative) {
  const std::filesystem::path full = assets / relative;
  auto text = files::read_file(full);
  if (!text) {
    return std::unexpected(fmt::format("{}: {}", relative, text.error()));
  }
  return text;
}

std::expected<Stories, std::string> stories(const std::filesystem::path& assets, std::string_view relative) {
  auto text = read(assets, relative);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  auto parsed = parse_stories(*text);
  if (!parsed) {
    return std::unexpected(fmt::format("{}: {}", relative, parsed.error()));
  }
  return parsed;
}

}  // namespace

std::expected<Stories, std::string> parse_stories(std::string_view text) {
  auto parsed = notation::from_text<Stories>(text);
  if (!parsed) {
    return std::unexpected(parsed.error().text());
  }
  return std::move(*parsed);
}

const sim::data::FighterDef* Cast::try_def(std::string_view id) const {
  // The map's transparent comparator lets a string_view be looked up without building a string.
  auto found = fighters.find(id);
  return found == fighters.end() ? nullptr : &found->second.first;
}

const sim::data::FighterDef& Cast::def(std::string_view id, const sim::data::FighterDef& otherwise) const {
  // The result may refer to `otherwise` itself, so that object must outlive the use of the
  // reference.
  const sim::data::FighterDef* def = try_def(id);
  return def != nullptr ? *def : otherwise;
}

const Story& Cast::story(std::string_view id, bool in_german) const {
  if (in_german) {
    if (auto found = german.find(id); found != german.end()) {
      return found->second;
    }
  }
  if (auto found = fighters.find(id); found != fighters.end()) {
    return found->second.second;
  }
  // Static because a reference is returned; a plain local would be gone before the caller reads
  // it.
  static const Story untold;
  return untold;
}

std::expected<Cast, std::string> Cast::load(const std::filesystem::path& assets) {
  auto english = stories(assets, "stories.ron");
  if (!english) {
    return std::unexpected(std::move(english.error()));
  }
  Cast cast;
  // Walks the roster, not the story file, so a story for an id outside it is parsed and then left
  // out.
  for (std::string_view id : sim::campaign::ROSTER) {
    const std::string relative = fmt::format("fighters/{}.ron", id);
    auto text = read(assets, relative);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    auto def = sim::data::FighterDef::from_ron(*text);
    if (!def) {
      return std::unexpected(fmt::format("{}: {}", relative, def.error().text));
    }
    auto story = english->find(id);
    if (story == english->end()) {
      return std::unexpected(fmt::format("stories.ron: {} has no story", id));
    }
    // Keyed by the roster id, whatever id the file itself declares.
    cast.fighters.emplace(std::string(id), std::pair{std::move(*def), std::move(story->second)});
  }
  // Not checked against the roster: an empty map loads, and Cast::story then answers in English.
  // The file itself must still exist and parse.
  auto german = stories(assets, "words/stories_de.ron");
  if (!german) {
    return std::unexpected(std::move(german.error()));
  }
  cast.german = std::move(*german);
  return cast;
}

}  // namespace kestrune::pages
