// Plays the computer against itself across every pairing of the roster and prints who
// beats whom. A design aid for the fighter files, not part of the game:
//
//   balance [--assets DIR] [--seeds N] [--skill S] [--boss]
//
// The asset folder defaults to the source tree's. With --boss the devil rages when it
// plays on the right, as it does at the end of the arcade ladder.
//
// Every ordered pairing (each fighter on each side against every other fighter) is played
// once per seed with the standard rules of a direct match. A draw counts as a win for
// nobody. The table reads "row beats column"; the summary gives each fighter's share of
// wins against the others apart from the boss, against everyone, and its mean round time.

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
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "kestrune_sim/ai.hpp"
#include "kestrune_sim/data.hpp"
#include "kestrune_sim/world.hpp"

namespace {

using sim::data::FighterDef;
using Def = std::shared_ptr<const FighterDef>;

constexpr std::array<std::string_view, 8> ROSTER{"lucifer", "hel",    "lord",   "queen",
                                                 "marquis", "harpy",  "reaper", "devil"};
constexpr std::string_view BOSS = "devil";
// A match that has not ended after this many steps is called a draw (five full rounds with
// their intros and pauses take far less).
constexpr std::uint32_t STEP_LIMIT = 60 * 60 * 12;

struct Options {
    std::string assets = KESTRUNE_ASSETS_DIR;
    std::uint32_t seeds = 8;
    std::uint32_t skill = 100;
    bool boss = false;
};

struct Outcome {
    std::optional<std::size_t> winner;  // side
    std::uint32_t rounds = 0;
    std::uint32_t fight_steps = 0;      // steps spent in the fight phase over all rounds
};

Outcome play(const Def& left, const Def& right, std::uint64_t seed, const Options& options) {
    sim::world::Rules rules;
    rules.rounds_to_win = 2;
    rules.round_seconds = 99;
    rules.seed = seed;
    rules.health = {100, 100};
    rules.boss = options.boss && right->id == BOSS;
    sim::world::World world({left, right}, rules);
    // Different seeds per side, so a mirror of behaviour is not built in.
    std::array<sim::ai::Ai, 2> ai{sim::ai::Ai(options.skill, seed * 2 + 1), sim::ai::Ai(options.skill, seed * 2 + 2)};
    Outcome outcome;
    for (std::uint32_t n = 0; n < STEP_LIMIT; ++n) {
        const std::uint32_t input =
            static_cast<std::uint32_t>(ai[0].next(world, 0)) | (static_cast<std::uint32_t>(ai[1].next(world, 1)) << 16);
        const bool fighting = world.phase.is<sim::world::Phase::Fight>() && world.hit_stop == 0;
        for (const auto& event : world.step(input)) {
            if (event.is<sim::world::Event::RoundOver>()) {
                ++outcome.rounds;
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

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--assets" && has_value) {
            options.assets = argv[++i];
        } else if (arg == "--seeds" && has_value) {
            options.seeds = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--skill" && has_value) {
            options.skill = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--boss") {
            options.boss = true;
        } else {
            fmt::print(stderr, "usage: balance [--assets DIR] [--seeds N] [--skill S] [--boss]\n");
            return std::nullopt;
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

int run(const std::vector<Def>& defs, const Options& options) {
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
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 6);
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            for (std::size_t j = w; j < jobs.size(); j += workers) {
                jobs[j].outcome = play(defs[jobs[j].a], defs[jobs[j].b], jobs[j].seed, options);
            }
        });
    }
    for (auto& t : pool) {
        t.join();
    }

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

    fmt::print("win rate, row beats column ({} seeds, both sides, skill {}{})\n\n", options.seeds, options.skill,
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
                fmt::print(" {:>7}%", t.games ? t.wins * 100 / t.games : 0);
            }
        }
        fmt::print("\n");
    }

    fmt::print("\n{:>9} {:>12} {:>12} {:>16}\n", "", "vs non-boss", "vs all", "mean round (s)");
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
        fmt::print("{:>9} {:>11.1f}% {:>11.1f}% {:>16.1f}\n", defs[a]->id,
                   peers.games ? 100.0 * peers.wins / peers.games : 0.0, all.games ? 100.0 * all.wins / all.games : 0.0,
                   mean);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        return 2;
    }
    std::vector<Def> defs;
    for (std::string_view id : ROSTER) {
        auto def = load(options->assets, id);
        if (!def) {
            return 1;
        }
        defs.push_back(std::move(*def));
    }
    return run(defs, *options);
}
