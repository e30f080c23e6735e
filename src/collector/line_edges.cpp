// Turns a line's level and change count into the levels the model sees, one pulse at most
// between two looks: the PC raises RTS once for each byte it asks for, never twice in a row.
#include "collector/line_edges.h"

namespace collector {

LineSteps LineEdges::look(bool level, std::optional<int> changes) {
    const bool toggled = level != level_;
    level_ = level;
    if (!changes) {
        // A driver that counts nothing: only the level can be followed.
        return toggled ? LineSteps{.levels = {level}, .count = 1} : LineSteps{};
    }
    if (!counted_)
        counted_ = *changes;
    int n = *changes - *counted_;
    if (n < 0) {
        // The count started again (the device was opened anew): the level alone counts.
        counted_ = *changes;
        n = 0;
    }
    // A level that changed an odd number of times has toggled. Where that disagrees, one change
    // is counted but not yet seen in the level (or a driver folded two quick changes into one);
    // it is left for the next look, which sees the level it led to.
    if ((n % 2 == 1) != toggled) {
        if (n == 0)
            return LineSteps{.levels = {level}, .count = 1};
        --n;
    }
    *counted_ += n;
    if (n == 0)
        return {};
    if (!toggled)
        return LineSteps{.levels = {!level, level}, .count = 2};
    if (n == 1)
        return LineSteps{.levels = {level}, .count = 1};
    return LineSteps{.levels = {level, !level, level}, .count = 3};
}

} // namespace collector
