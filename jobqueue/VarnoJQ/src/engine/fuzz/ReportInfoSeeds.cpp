// Seeds: a queue file of two jobs, one with report settings and one without.
#include "ReportInfoCalls.h"

#include "VxBuildProperies/ReportInfo.h"
#include "jq/QueueFile.h"

#include <fstream>
#include <string>

// Takes the output folder as its argument, returning 2 without one, and writes report.cfg there
// from two jobs built in memory.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    // Comes before the copy below, since copying and storing a job's settings go through the
    // registered calls.
    RegisterReportInfoCalls();
    myel a, b;
    a.sTitle = "tray";
    a.iJobNumber = 7;
    CReportInfo info;
    info.SendByEmail = 1;
    info.EmailRecipients = {RepItemData("op@example.org", 4)};
    info.SmsRecipients = {RepItemData("+4912345", 1)};
    a.pReportInfo = jq::CopyReportInfo(&info);
    b.sTitle = "plain";
    const std::vector<uint8_t> bytes = jq::QueueFileBytes({&a, &b}, "");
    std::ofstream(std::string(argv[1]) + "/report.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return 0;
}
