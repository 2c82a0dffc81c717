// Jobs keep their own report settings through the queue file once the
// daemon has registered the record's archive form.
#include "ReportInfoCalls.h"

#include "VxBuildProperies/ReportInfo.h"
#include "jq/QueueFile.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace report_info_calls_test {

namespace {

// Saves three jobs and loads them back, which drives the registered Store and Load through the
// queue file, then hands the same record to the properties library's own reader to show that both
// agree on the field order.
TEST(ReportInfoCalls, JobsKeepTheirReportSettingsInTheQueueFile) {
    RegisterReportInfoCalls();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char dir[] = "/tmp/varnojqrepXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/state.cfg";

    // Sized once and never grown, so the job addresses handed to SaveQueue stay valid.
    std::vector<myel> jobs(3);
    auto info = std::make_unique<CReportInfo>();
    info->SendByEmail = 1;
    info->SendToSms = 1;
    info->PrinterName = "Office";
    info->SoundDevice = 1;
    info->EmailRecipients = {RepItemData("Operator <op@example.org>", 4), RepItemData("b")};
    info->SmsRecipients = {RepItemData("+4912345", 1)};
    for (int i = 0; i < 3; ++i) {
        jobs[i].sTitle = "j" + std::to_string(i);
        jobs[i].iStartNumber = jobs[i].iJobNumber = i + 1;
    }
    // The first and the last carry settings; the middle one carries none.
    jobs[0].pReportInfo = jq::CopyReportInfo(info.get());
    // Each job gets a copy of its own: renaming the printer on this one must leave the first job
    // at \"Office\".
    jobs[2].pReportInfo = jq::CopyReportInfo(info.get());
    jobs[2].pReportInfo->PrinterName = "Lab";
    ASSERT_EQ(SaveQueue(file.c_str(), {&jobs[0], &jobs[1], &jobs[2]}, ""), 1);

    jq::LoadResult loaded = LoadQueue(file.c_str());
    ASSERT_TRUE(loaded.queue) << loaded.error;
    ASSERT_EQ(loaded.queue->GetCount(), 3u);
    const myel* first = loaded.queue->GetAt(0);
    ASSERT_TRUE(first->pReportInfo);
    EXPECT_EQ(first->pReportInfo->SendByEmail, 1);
    // Never set above. The three flags are stored as email, printer, SMS, so the pattern 1, 0, 1
    // shows up a reader that swaps the printer flag with either neighbour.
    EXPECT_EQ(first->pReportInfo->SendToPrinter, 0);
    EXPECT_EQ(first->pReportInfo->SendToSms, 1);
    EXPECT_EQ(first->pReportInfo->SoundDevice, 1);
    EXPECT_EQ(first->pReportInfo->PrinterName, "Office");
    ASSERT_EQ(first->pReportInfo->EmailRecipients.size(), 2u);
    EXPECT_EQ(first->pReportInfo->EmailRecipients[0].Address, "Operator <op@example.org>");
    EXPECT_EQ(first->pReportInfo->EmailRecipients[0].Events, 4u);
    ASSERT_EQ(first->pReportInfo->SmsRecipients.size(), 1u);
    EXPECT_EQ(first->pReportInfo->SmsRecipients[0].Address, "+4912345");
    // No settings were stored as a null object, which loads successfully as an empty pointer and
    // leaves the reader at the next job's data.
    EXPECT_FALSE(loaded.queue->GetAt(1)->pReportInfo);
    ASSERT_TRUE(loaded.queue->GetAt(2)->pReportInfo);
    EXPECT_EQ(loaded.queue->GetAt(2)->pReportInfo->PrinterName, "Lab");

    // The record read by its own library's reader gives the same fields.
    platform::archive::ArchiveWriter writer;
    jq::StoreReportInfo(writer, info.get());
    platform::archive::ArchiveReader reader(writer.Bytes());
    CReportInfo* own = nullptr;
    SerializeReportInfo(&own, reader);
    ASSERT_TRUE(own) << reader.Error();
    // The reader hands back a bare pointer; taking it over here frees the record when the test
    // ends.
    std::unique_ptr<CReportInfo> owned(own);
    EXPECT_EQ(owned->EmailRecipients.size(), 2u);
    EXPECT_EQ(owned->PrinterName, "Office");
    std::filesystem::remove_all(dir);
}

TEST(ReportInfoCalls, AForeignOrShortRecordIsRefused) {
    RegisterReportInfoCalls();
    CReportInfo info;
    info.EmailRecipients = {RepItemData("a"), RepItemData("b")};
    platform::archive::ArchiveWriter writer;
    jq::StoreReportInfo(writer, &info);
    const std::vector<uint8_t> bytes = writer.Bytes();
    // Every cut refuses with a reason, never reads past the end.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // The reader sees only the first cut bytes, from none up to one short of the whole record,
        // so the cuts fall in the tag, the fields and the recipient lists alike.
        platform::archive::ArchiveReader reader(std::span(bytes.data(), cut));
        jq::ReportInfoPtr read;
        EXPECT_FALSE(jq::LoadReportInfo(reader, read)) << cut;
        // Load gives the record out only after its last field, so a failure halfway leaves nothing
        // behind.
        EXPECT_FALSE(read);
    }
    // Another class where the record belongs.
    platform::archive::ArchiveWriter other;
    other.BeginObject({"CJobProperties", 0}, &other);
    other.WriteI32(0);
    platform::archive::ArchiveReader reader(other.Bytes());
    jq::ReportInfoPtr read;
    EXPECT_FALSE(jq::LoadReportInfo(reader, read));
    // The reason must name the class that was found, not just say that the read failed.
    EXPECT_NE(reader.Error().find("CJobProperties"), std::string::npos) << reader.Error();
}

} // namespace

} // namespace report_info_calls_test
