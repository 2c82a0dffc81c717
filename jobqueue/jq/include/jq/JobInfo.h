#pragma once
// One print job: what the submitter sent, where its package lies, how far the
// build got and what it used. The same fields, in the order of Serialize,
// travel in the queue files, the queue image and the job queue link, so the
// archive form is a file and wire format: 32-bit numbers are int32_t/float,
// flags and modes one byte. Times are seconds since 1970, held in 64 bits and
// stored in the format's 32 bits (clamped, see StoreTime).
// Thread rule: a value; one thread at a time.
#include "jq/ReportInfo.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <string>

namespace platform::archive {
class ArchiveReader;
class ArchiveWriter;
struct ArchiveClass;
} // namespace platform::archive

class JQ_API CJobInfo {
public:
    static const platform::archive::ArchiveClass& RuntimeClass(); // "CJobInfo", schema 2

    CJobInfo() = default;
    CJobInfo(const CJobInfo& other);
    CJobInfo& operator=(const CJobInfo& other);
    virtual ~CJobInfo() = default;

    // Copies every field but sSecondPath, sText3, the three statistics times,
    // bProgress and the report settings.
    void CopyData(const CJobInfo& other);

    // The job's fields in archive order (no class tag: callers write the
    // object's tag first). Load fails with the reason kept on the reader.
    void Store(platform::archive::ArchiveWriter& ar) const;
    bool Load(platform::archive::ArchiveReader& ar);

    // Writes this record as a "CJobInfo" object; reads one (never null).
    void WriteObject(platform::archive::ArchiveWriter& ar) const;
    bool ReadObject(platform::archive::ArchiveReader& ar);

    std::string sText1;
    std::string sText2;
    std::string sPkgFilePath; // the job's package: a tray document or a packed tray
    std::string sSecondPath;  // the packed file it came in, or an exported package
    std::string sTitle;
    std::string sOwner;
    std::string sText3;
    int32_t iState = 11;      // jq::JobState; a new record is Spooling
    int32_t iSavedState = -1; // the state to go back to when an edit is discarded
    int32_t iNumSlices = 0;
    int32_t iCurSlice = 0;
    float fHeight = 0.0f;
    uint8_t bFlags = 0; // jq::JobFlag bits
    int32_t iSpare = 0;
    int64_t tStart = 0; // start or scheduled time
    int32_t iTime = 0;  // estimated build time, seconds
    float afModelCmptn[8] = {};
    float fSpprtCmptn = 0.0f;
    float afActModelCmptn[8] = {};
    float fActSpprtCmptn = 0.0f;
    int64_t tStat1 = 0; // also when editing began
    int64_t tStat2 = 0;
    int64_t tStat3 = 0;
    int32_t iContSlice = 0;
    int64_t tEnd = 0; // below 1: the job never started
    uint8_t iMode = 0;
    uint8_t bProgress = 0;
    std::string sResin;
    std::string sSupport;
    jq::ReportInfoPtr pReportInfo; // optional, owned

    // A time in the format's signed 32 bits: times past 2038 (or before 1901)
    // are clamped rather than wrapped into the past.
    static int32_t StoreTime(int64_t t);
};
