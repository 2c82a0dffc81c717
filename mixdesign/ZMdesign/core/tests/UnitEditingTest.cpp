// Slice and volume editing through zmd_tool, against references computed
// another way in the test.
#include "ToolRunner.h"

namespace {

using zmd_test::ToolTest;

class UnitEditing : public ToolTest {};

TEST_F(UnitEditing, NewUnitTakesStoredDefaults) {
    const auto r = Ok({"new", Path("u.zmu"), "--models", "2"});
    EXPECT_EQ(r.Value("size"), "50,50,30");
    EXPECT_EQ(r.Value("totals"), "75000,0,0,0,0");
}

} // namespace
