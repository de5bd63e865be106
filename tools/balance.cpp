// Plays the computer against itself across every pairing of the roster and prints who
// beats whom. A design aid for the fighter files, not part of the game:
//
//   balance [--assets DIR] [--seeds N] [--skills S,S...] [--boss] [--pair A B] [--threads N]
//
// The asset folder defaults to the source tree's. With --boss the devil rages when it
// plays on the right, as it does at the end of the arcade ladder. --pair plays only the
// two fighters named, so that one matchup can be measured with many more seeds. --threads
// caps the worker threads, for a machine that is shared.
//
// Every ordered pairing (each fighter on each side against every other fighter) is played
// once per seed with the standard rules of a direct match, at each skill asked for. A draw
// counts as a win for nobody. The table reads "row beats column"; the summary gives each
// fighter's share of wins against the others apart from the boss, against everyone, and its
// mean round time; the spread names the most lopsided pairings apart from the boss.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "kestrune_sim/ai.hpp"
#include "kestrune_sim/data.hpp"
#include "kestrune_sim/world.hpp"

namespace {

using sim::data::FighterDef;
using Def = std::shared_ptr<const FighterDef>;

constexpr std::array<std::string_view, 8> ROSTER{"lucifer", "hel",   "lord",   "queen",
                                                 "marquis", "harpy", "reaper", "devil"};
constexpr std::string_view BOSS = "devil";
// A match that has not ended after this many steps is called a draw (five full rounds with
// their intros and pauses take far less).
constexpr std::uint32_t STEP_LIMIT = 60 * 60 * 12;

// The matchups the roster is tuned to: each pairing apart from the boss in this band.
constexpr double FAIR_LOW = 35.0;
constexpr double FAIR_HIGH = 65.0;
// And each fighter's share against the field apart from the boss in this one.
constexpr double FIELD_LOW = 45.0;
constexpr double FIELD_HIGH = 55.0;

struct Options {
  std::string assets = KESTRUNE_ASSETS_DIR;
  std::uint32_t seeds = 200;
  std::vector<std::uint32_t> skills{50, 100};
  bool boss = false;
  std::optional<std::array<std::string, 2>> pair;
  std::size_t threads = 0;  // 0: as many as the machine has
};

struct Outcome {
  std::optional<std::size_t> winner;  // side
  std::uint32_t rounds = 0;
  std::uint32_t fight_steps = 0;  // steps spent in the fight phase over all rounds
  // By side: the damage each move dealt and how many hits the side's armour absorbed.
  std::array<std::vector<std::uint64_t>, 2> damage;
  std::array<std::uint32_t, 2> armored{};
};

Outcome play(const Def& left, const Def& right, std::uint64_t seed, std::uint32_t skill, const Options& options) {
  sim::world::Rules rules;
  rules.rounds_to_win = 2;
  rules.round_seconds = 99;
  rules.seed = seed;
  rules.health = {100, 100};
  rules.boss = options.boss && right->id == BOSS;
  sim::world::World world({left, right}, rules);
  // Different seeds per side, so a mirror of behaviour is not built in.
  std::array<sim::ai::Ai, 2> ai{sim::ai::Ai(skill, seed * 2 + 1), sim::ai::Ai(skill, seed * 2 + 2)};
  Outcome outcome;
  outcome.damage = {std::vector<std::uint64_t>(left->moves.size()), std::vector<std::uint64_t>(right->moves.size())};
  for (std::uint32_t n = 0; n < STEP_LIMIT; ++n) {
    const std::uint32_t input =
        static_cast<std::uint32_t>(ai[0].next(world, 0)) | (static_cast<std::uint32_t>(ai[1].next(world, 1)) << 16);
    const bool fighting = world.phase.is<sim::world::Phase::Fight>() && world.hit_stop == 0;
    for (const auto& event : world.step(input)) {
      if (event.is<sim::world::Event::RoundOver>()) {
        ++outcome.rounds;
      } else if (const auto* hit = event.as<sim::world::Event::Hit>()) {
        auto& by_move = outcome.damage[hit->side];
        if (hit->move_index < by_move.size() && hit->damage > 0) {
          by_move[hit->move_index] += static_cast<std::uint64_t>(hit->damage);
        }
      } else if (const auto* armor = event.as<sim::world::Event::Armor>()) {
        ++outcome.armored[1 - armor->side];  // the side is the attacker's
      } else if (const auto* over = event.as<sim::world::Event::MatchOver>()) {
        outcome.winner = over->winner;
        return outcome;
      }
    }
    if (fighting) {
      ++outcome.fight_steps;
    }
  }
  return outcome;
}

std::optional<Def> load(const std::string& assets, std::string_view id) {
  const std::string path = fmt::format("{}/fighters/{}.ron", assets, id);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    fmt::print(stderr, "cannot read {}\n", path);
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  auto def = FighterDef::from_ron(text.str());
  if (!def) {
    fmt::print(stderr, "{}: {}\n", path, def.error().text);
    return std::nullopt;
  }
  return std::make_shared<const FighterDef>(std::move(*def));
}

std::optional<std::vector<std::uint32_t>> parse_skills(std::string_view text) {
  std::vector<std::uint32_t> skills;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string one(text.substr(0, comma));
    char* end = nullptr;
    const unsigned long skill = std::strtoul(one.c_str(), &end, 10);
    if (one.empty() || *end != '\0' || skill > 100) {
      return std::nullopt;
    }
    skills.push_back(static_cast<std::uint32_t>(skill));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  if (skills.empty()) {
    return std::nullopt;
  }
  return skills;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  const auto usage = [] {
    fmt::print(stderr,
               "usage: balance [--assets DIR] [--seeds N] [--skills S,S...] [--boss] [--pair A B] [--threads N]\n");
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--assets" && has_value) {
      options.assets = argv[++i];
    } else if (arg == "--seeds" && has_value) {
      options.seeds = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if ((arg == "--skills" || arg == "--skill") && has_value) {
      auto skills = parse_skills(argv[++i]);
      if (!skills) {
        return usage();
      }
      options.skills = std::move(*skills);
    } else if (arg == "--threads" && has_value) {
      options.threads = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--boss") {
      options.boss = true;
    } else if (arg == "--pair" && i + 2 < argc) {
      options.pair = std::array<std::string, 2>{argv[i + 1], argv[i + 2]};
      i += 2;
    } else {
      return usage();
    }
  }
  if (options.seeds == 0) {
    options.seeds = 1;
  }
  return options;
}

struct Tally {
  std::uint32_t wins = 0;
  std::uint32_t games = 0;
};

double percent(std::uint32_t wins, std::uint32_t games) { return games ? 100.0 * wins / games : 0.0; }

void run(const std::vector<Def>& defs, std::uint32_t skill, const Options& options) {
  const std::size_t n = defs.size();
  // wins[a][b]: matches fighter a won against fighter b, over both sides and all seeds.
  std::vector<std::vector<Tally>> table(n, std::vector<Tally>(n));
  std::vector<std::uint64_t> round_steps(n, 0);
  std::vector<std::uint64_t> rounds(n, 0);

  struct Job {
    std::size_t a, b;
    std::uint64_t seed;
    Outcome outcome;
  };
  std::vector<Job> jobs;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) {
        continue;
      }
      for (std::uint64_t s = 0; s < options.seeds; ++s) {
        jobs.push_back({a, b, s + 1, {}});
      }
    }
  }
  tbb::parallel_for(std::size_t{0}, jobs.size(), [&](std::size_t j) {
    jobs[j].outcome = play(defs[jobs[j].a], defs[jobs[j].b], jobs[j].seed, skill, options);
  });

  for (const Job& job : jobs) {
    const std::array<std::size_t, 2> who{job.a, job.b};
    for (std::size_t side = 0; side < 2; ++side) {
      Tally& t = table[who[side]][who[1 - side]];
      ++t.games;
      if (job.outcome.winner == side) {
        ++t.wins;
      }
      round_steps[who[side]] += job.outcome.fight_steps;
      rounds[who[side]] += job.outcome.rounds;
    }
  }

  fmt::print("win rate, row beats column ({} seeds, both sides, skill {}{})\n\n", options.seeds, skill,
             options.boss ? ", boss rules" : "");
  fmt::print("{:>9}", "");
  for (const Def& d : defs) {
    fmt::print(" {:>8}", d->id);
  }
  fmt::print("\n");
  for (std::size_t a = 0; a < n; ++a) {
    fmt::print("{:>9}", defs[a]->id);
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) {
        fmt::print(" {:>8}", "-");
      } else {
        const Tally& t = table[a][b];
        fmt::print(" {:>7.1f}%", percent(t.wins, t.games));
      }
    }
    fmt::print("\n");
  }

  fmt::print("\n{:>9} {:>12} {:>12} {:>16}\n", "", "vs non-boss", "vs all", "mean round (s)");
  std::vector<std::string_view> off_field;
  for (std::size_t a = 0; a < n; ++a) {
    Tally peers, all;
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) {
        continue;
      }
      all.wins += table[a][b].wins;
      all.games += table[a][b].games;
      if (defs[b]->id != BOSS) {
        peers.wins += table[a][b].wins;
        peers.games += table[a][b].games;
      }
    }
    const double mean = rounds[a] ? static_cast<double>(round_steps[a]) / static_cast<double>(rounds[a]) / 60.0 : 0.0;
    fmt::print("{:>9} {:>11.1f}% {:>11.1f}% {:>16.1f}\n", defs[a]->id, percent(peers.wins, peers.games),
               percent(all.wins, all.games), mean);
    const double field = percent(peers.wins, peers.games);
    if (defs[a]->id != BOSS && (field < FIELD_LOW || field > FIELD_HIGH)) {
      off_field.push_back(defs[a]->id);
    }
  }
  fmt::print("against the field outside {:.0f}-{:.0f}%: {}\n", FIELD_LOW, FIELD_HIGH,
             off_field.empty() ? std::string("none") : fmt::format("{}", fmt::join(off_field, ", ")));

  // The spread of the matchups apart from the boss: each pairing once, from the side of
  // the fighter that wins it more often.
  struct Matchup {
    std::size_t a, b;
    double rate;
  };
  std::vector<Matchup> matchups;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (defs[a]->id == BOSS || defs[b]->id == BOSS) {
        continue;
      }
      const double rate = percent(table[a][b].wins, table[a][b].games);
      const double back = percent(table[b][a].wins, table[b][a].games);
      matchups.push_back(rate >= back ? Matchup{a, b, rate} : Matchup{b, a, back});
    }
  }
  std::sort(matchups.begin(), matchups.end(), [](const Matchup& x, const Matchup& y) { return x.rate > y.rate; });
  if (!matchups.empty()) {
    std::size_t unfair = 0;
    for (const Matchup& m : matchups) {
      const double loser = percent(table[m.b][m.a].wins, table[m.b][m.a].games);
      if (m.rate > FAIR_HIGH || loser < FAIR_LOW) {
        ++unfair;
      }
    }
    fmt::print("\nspread of the {} pairings apart from the boss: {} outside {:.0f}-{:.0f}%\n", matchups.size(), unfair,
               FAIR_LOW, FAIR_HIGH);
    for (std::size_t i = 0; i < std::min<std::size_t>(5, matchups.size()); ++i) {
      const Matchup& m = matchups[i];
      fmt::print("  {:>8} beats {:<8} {:5.1f}%  (loses {:5.1f}%)\n", defs[m.a]->id, defs[m.b]->id, m.rate,
                 percent(table[m.b][m.a].wins, table[m.b][m.a].games));
    }
  }
  fmt::print("\n");
}

// One matchup, both sides, many seeds: the share of each fighter's wins and of draws.
void run_pair(const std::array<Def, 2>& pair, std::uint32_t skill, const Options& options) {
  std::vector<Outcome> outcomes(2 * static_cast<std::size_t>(options.seeds));
  tbb::parallel_for(std::size_t{0}, outcomes.size(), [&](std::size_t j) {
    const std::size_t left = j % 2;
    outcomes[j] = play(pair[left], pair[1 - left], j / 2 + 1, skill, options);
  });
  std::array<std::uint32_t, 2> wins{};
  std::array<std::uint32_t, 2> left_wins{};
  std::uint32_t draws = 0;
  for (std::size_t j = 0; j < outcomes.size(); ++j) {
    const std::size_t left = j % 2;
    if (!outcomes[j].winner) {
      ++draws;
      continue;
    }
    const std::size_t fighter = *outcomes[j].winner == 0 ? left : 1 - left;
    ++wins[fighter];
    if (*outcomes[j].winner == 0) {
      ++left_wins[fighter];
    }
  }
  const auto games = static_cast<std::uint32_t>(outcomes.size());
  fmt::print("{} against {} ({} seeds, both sides, skill {}{}): {:.1f}% to {:.1f}%, {:.1f}% drawn\n", pair[0]->id,
             pair[1]->id, options.seeds, skill, options.boss ? ", boss rules" : "", percent(wins[0], games),
             percent(wins[1], games), percent(draws, games));
  fmt::print("  {} wins {:.1f}% on the left, {:.1f}% on the right\n", pair[0]->id, percent(left_wins[0], options.seeds),
             percent(wins[0] - left_wins[0], options.seeds));

  // Where each fighter's damage came from, to tell a strong move from a tool the computer
  // misuses or never answers.
  for (std::size_t fighter = 0; fighter < 2; ++fighter) {
    std::vector<std::uint64_t> by_move(pair[fighter]->moves.size());
    std::uint64_t armored = 0;
    for (std::size_t j = 0; j < outcomes.size(); ++j) {
      const std::size_t side = j % 2 == fighter ? 0 : 1;
      for (std::size_t m = 0; m < by_move.size(); ++m) {
        by_move[m] += outcomes[j].damage[side][m];
      }
      armored += outcomes[j].armored[side];
    }
    std::uint64_t total = 0;
    for (std::uint64_t d : by_move) {
      total += d;
    }
    std::vector<std::size_t> order(by_move.size());
    for (std::size_t m = 0; m < order.size(); ++m) {
      order[m] = m;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return by_move[x] > by_move[y]; });
    fmt::print("  {} deals {:.0f} a match, armour absorbs {:.1f} hits a match; most from:", pair[fighter]->id,
               static_cast<double>(total) / games, static_cast<double>(armored) / games);
    for (std::size_t k = 0; k < std::min<std::size_t>(6, order.size()) && by_move[order[k]] > 0; ++k) {
      fmt::print(" {} {:.0f}%", pair[fighter]->moves[order[k]].id,
                 100.0 * static_cast<double>(by_move[order[k]]) / static_cast<double>(total));
    }
    fmt::print("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    return 2;
  }
  std::optional<tbb::global_control> cap;
  if (options->threads > 0) {
    cap.emplace(tbb::global_control::max_allowed_parallelism, options->threads);
  }
  std::vector<Def> defs;
  for (std::string_view id : ROSTER) {
    auto def = load(options->assets, id);
    if (!def) {
      return 1;
    }
    defs.push_back(std::move(*def));
  }
  if (options->pair) {
    std::array<Def, 2> pair;
    for (std::size_t k = 0; k < 2; ++k) {
      const auto found =
          std::find_if(defs.begin(), defs.end(), [&](const Def& d) { return d->id == (*options->pair)[k]; });
      if (found == defs.end()) {
        fmt::print(stderr, "unknown fighter {}\n", (*options->pair)[k]);
        return 1;
      }
      pair[k] = *found;
    }
    for (std::uint32_t skill : options->skills) {
      run_pair(pair, skill, *options);
    }
    return 0;
  }
  for (std::uint32_t skill : options->skills) {
    run(defs, skill, *options);
  }
  return 0;
}
