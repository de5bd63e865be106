#include "kestrune_sim/trials.hpp"

#include "notation/notation.hpp"

namespace sim::trials {

// How trials are written in "trials.ron": a record per trial, a tuple per step.
const notation::Record<Step>& describe(notation::Tag<Step>) {
    static const notation::Record<Step> record{
        "Step",
        notation::Shape::Tuple,
        {notation::req<&Step::wait>("wait"), notation::req<&Step::move>("move")}};
    return record;
}

const notation::Record<Trial>& describe(notation::Tag<Trial>) {
    static const notation::Record<Trial> record{
        "Trial", {notation::req<&Trial::gap>("gap"), notation::req<&Trial::steps>("steps")}};
    return record;
}

std::expected<TrialList, std::string> read_list(std::string_view text) {
    auto list = notation::from_text<TrialList>(text);
    if (!list) return std::unexpected(list.error().text());
    return std::move(*list);
}

}  // namespace sim::trials
