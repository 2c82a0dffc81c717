#include "ReportInfoCalls.h"

#include "VxBuildProperies/ReportInfo.h"
#include "jq/ReportInfo.h"

#include <memory>

namespace {

// A job without report settings carries the null object where the record
// would be; the record's own reader takes only the record.
bool Load(platform::archive::ArchiveReader& ar, CReportInfo*& info) {
    info = nullptr;
    platform::archive::ObjectTag tag;
    if (!ar.ReadObjectOf(CReportInfo::kClass, tag, true))
        return false;
    if (tag.kind == platform::archive::ObjectTag::Kind::Null)
        return true;
    // The tag is read: the fields follow in the record's order.
    auto record = std::make_unique<CReportInfo>();
    int32_t fields[3];
    if (!ar.ReadI32(fields[0]) || !ar.ReadI32(fields[1]) || !ar.ReadI32(fields[2]) ||
        !ar.ReadString(record->PrinterName) || !ar.ReadI32(record->DoSoundAlert) ||
        !ar.ReadI32(record->SoundDevice))
        return false;
    record->SendByEmail = fields[0];
    record->SendToPrinter = fields[1];
    record->SendToSms = fields[2];
    for (std::vector<RepItemData>* list : {&record->EmailRecipients, &record->SmsRecipients}) {
        uint32_t count = 0;
        // The smallest recipient: a class tag, an empty address, its events.
        if (!ar.ReadU32(count) || !ar.CheckCount(count, 2 + 1 + 4, "report recipients"))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            platform::archive::ObjectTag item;
            RepItemData recipient;
            if (!ar.ReadObjectOf(RepItemData::kClass, item, false) || !recipient.Serialize(ar))
                return false;
            list->push_back(std::move(recipient));
        }
    }
    info = record.release();
    return true;
}

void Store(platform::archive::ArchiveWriter& ar, const CReportInfo* info) {
    if (!info) {
        ar.WriteNullObject();
        return;
    }
    info->Store(ar);
}

CReportInfo* Copy(const CReportInfo& info) {
    return new CReportInfo(info);
}

void Free(CReportInfo* info) {
    delete info;
}

const jq::ReportInfoCalls kCalls{&Load, &Store, &Copy, &Free};

} // namespace

void RegisterReportInfoCalls() {
    jq::SetReportInfoCalls(&kCalls);
}
