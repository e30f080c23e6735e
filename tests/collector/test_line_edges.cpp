// The PC's line as the collector follows it: levels and the driver's change counts, read one
// after the other, turned into the levels the model is given.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "collector/line_edges.h"

namespace collector {
namespace {

// Feeds LineEdges tables of successive looks at one line and checks which levels it hands on after
// each. A Look holds the level read, the driver's change count if there is one, and the levels
// expected in return; a Case is a named run of looks. The looks of a case depend on one another,
// so their order matters.
struct Look {
    bool level;
    std::optional<int> changes;
    std::vector<bool> given;
};

struct Case {
    const char* name;
    std::vector<Look> looks;
};

TEST(LineEdges, ShouldGiveTheModelEveryChangeThatHappenedBetweenTwoLooks) {
    // In the second case the level is true at counts 1 and 3, so two changes lie between and
    // false, true is expected.
    const std::vector<Case> cases{
        {"toggles seen one by one", {{false, 0, {}}, {true, 1, {true}}, {false, 2, {false}}}},
        {"a pulse between two looks", {{true, 1, {true}}, {true, 3, {false, true}}}},
        {"three changes between two looks", {{false, 0, {}}, {true, 3, {true, false, true}}}},
        {"a change counted before its level was read",
         {{true, 1, {true}}, {true, 2, {}}, {false, 2, {false}}}},
        {"a pulse counted half before its level was read",
         {{true, 1, {true}}, {true, 2, {}}, {true, 3, {false, true}}}},
        {"a driver that counts nothing",
         {{true, std::nullopt, {true}}, {true, std::nullopt, {}}, {false, std::nullopt, {false}}}},
        {"counts that start again", {{true, 5, {true}}, {false, 0, {false}}, {true, 1, {true}}}},
        {"a pulse the driver folded into one change",
         {{true, 1, {true}}, {true, 2, {}}, {false, 3, {false}}, {true, 4, {true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps counts from leaking into the next.
        LineEdges edges;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            SCOPED_TRACE(i);
            const Look& look = c.looks[i];
            const LineSteps steps = edges.look(look.level, look.changes);
            // Only the first steps.count entries of levels belong to this look.
            const std::vector<bool> given(steps.levels.begin(), steps.levels.begin() + steps.count);
            EXPECT_EQ(given, look.given);
        }
    }
}

} // namespace
} // namespace collector
