/*
 * Checks that a message reaches the handler while one is set, and that an empty function takes the
 * handler away, so later messages no longer reach it.
 */
#include "platform/Prompt.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace prompt_test {

TEST(Prompt, HandlerSeesMessagesAndHeadlessFormNeedsNone) {
    std::vector<std::string> seen;
    platform::prompt::SetMessageHandler([&](const std::string& text) { seen.push_back(text); });
    platform::prompt::ShowMessage("first");
    platform::prompt::SetMessageHandler({});
    platform::prompt::ShowMessage("second goes to the debug log");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "first");
}

} // namespace prompt_test
