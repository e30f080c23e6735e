// What the PC did with one of its lines since the collector last looked, from the line's level
// and the driver's count of its changes, so that a pulse shorter than the time between two
// looks still reaches the model.
#pragma once

#include <array>
#include <optional>

namespace collector {

// The levels to give the model, in order.
struct LineSteps {
    std::array<bool, 3> levels{};
    int count = 0;
};

class LineEdges {
public:
    // level is read before changes (the driver's count, where it keeps one), so the count may be
    // one change ahead of the level read with it: that change is taken at the next look.
    LineSteps look(bool level, std::optional<int> changes);

private:
    bool level_ = false;
    std::optional<int> counted_;
};

} // namespace collector
