#pragma once
// The operator's reminders of a build, caught instead of delivered.
#include "report/ReportText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reminderfixtures {

// E-mails land in `mails` as "subject|text", text messages in `texts`; a
// reminder goes without attachment, as event 2. Both lists must outlive the
// build.
inline ReportDelivery Catch(std::vector<std::string>& mails, std::vector<std::string>& texts) {
    ReportDelivery delivery;
    delivery.sendEmail = [&mails](const char* text, const char* subject, const char* attachment,
                                  int event) {
        EXPECT_EQ(attachment, nullptr);
        EXPECT_EQ(event, 2);
        mails.push_back(std::string(subject) + "|" + text);
        return 1;
    };
    delivery.sendSms = [&texts](const char* text, int event) {
        EXPECT_EQ(event, 2);
        texts.push_back(text);
        return 1;
    };
    return delivery;
}

} // namespace reminderfixtures
