/*
 * Holds the copying and the archive form of one job's record. Store writes the fields in a fixed
 * order with the report last, and Load reads them back in that order; WriteObject and ReadObject
 * add the class tag around them. Times are 64-bit in memory but 32-bit in the archive, so they
 * pass through StoreTime on the way out and through locals on the way in. Copies go through
 * operator=, which uses CopyData for the plain fields and treats the report apart.
 */
#include "jq/JobInfo.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <limits>

using platform::archive::ArchiveClass;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

const ArchiveClass& CJobInfo::RuntimeClass() {
    static const ArchiveClass cls{"CJobInfo", 2};
    return cls;
}

// Clamps instead of casting, because a cast would wrap a late time to a negative one: 2147483648
// is stored as 2147483647.
int32_t CJobInfo::StoreTime(int64_t t) {
    if (t > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (t < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

CJobInfo::CJobInfo(const CJobInfo& other) {
    *this = other;
}

// Copies field by field: a field not named here keeps the target's value, so a new field that
// copies must carry needs its own line.
void CJobInfo::CopyData(const CJobInfo& o) {
    sText1 = o.sText1;
    sText2 = o.sText2;
    sPkgFilePath = o.sPkgFilePath;
    sTitle = o.sTitle;
    sOwner = o.sOwner;
    iState = o.iState;
    iSavedState = o.iSavedState;
    iNumSlices = o.iNumSlices;
    iCurSlice = o.iCurSlice;
    fHeight = o.fHeight;
    bFlags = o.bFlags;
    iSpare = o.iSpare;
    tStart = o.tStart;
    iTime = o.iTime;
    for (int i = 0; i < 8; ++i) {
        afModelCmptn[i] = o.afModelCmptn[i];
        afActModelCmptn[i] = o.afActModelCmptn[i];
    }
    fSpprtCmptn = o.fSpprtCmptn;
    fActSpprtCmptn = o.fActSpprtCmptn;
    iContSlice = o.iContSlice;
    tEnd = o.tEnd;
    iMode = o.iMode;
    sResin = o.sResin;
    sSupport = o.sSupport;
}

CJobInfo& CJobInfo::operator=(const CJobInfo& other) {
    if (this == &other)
        return *this;
    CopyData(other);
    // Copied through a helper because the record holds the report by pointer and CopyData leaves
    // it out.
    pReportInfo = jq::CopyReportInfo(other.pReportInfo.get());
    return *this;
}

// The order is the format and differs from CopyData's. iSavedState is not written, so it does not
// survive a round trip.
void CJobInfo::Store(ArchiveWriter& ar) const {
    ar.WriteString(sTitle);
    ar.WriteString(sOwner);
    ar.WriteString(sText1);
    ar.WriteString(sText2);
    ar.WriteString(sPkgFilePath);
    ar.WriteI32(iState);
    ar.WriteI32(iNumSlices);
    ar.WriteI32(iCurSlice);
    ar.WriteI32(iContSlice);
    ar.WriteF32(fHeight);
    ar.WriteU8(bFlags);
    ar.WriteI32(iSpare);
    ar.WriteI32(StoreTime(tStart));
    ar.WriteI32(iTime);
    ar.WriteF32(fSpprtCmptn);
    ar.WriteF32(fActSpprtCmptn);
    ar.WriteI32(StoreTime(tEnd));
    ar.WriteString(sSecondPath);
    ar.WriteU8(iMode);
    ar.WriteString(sResin);
    ar.WriteString(sSupport);
    ar.WriteString(sText3);
    ar.WriteU8(bProgress);
    // The two arrays are interleaved: model 0, actual 0, model 1, actual 1 and so on. Load reads
    // them in the same pairs.
    for (int i = 0; i < 8; ++i) {
        ar.WriteF32(afModelCmptn[i]);
        ar.WriteF32(afActModelCmptn[i]);
    }
    jq::StoreReportInfo(ar, pReportInfo.get());
}

bool CJobInfo::Load(ArchiveReader& ar) {
    // The archive holds 32-bit times, so they are read here and widened into tStart and tEnd once
    // the fields before the report have been read.
    int32_t start = 0, end = 0;
    bool ok = ar.ReadString(sTitle) && ar.ReadString(sOwner) && ar.ReadString(sText1) &&
              ar.ReadString(sText2) && ar.ReadString(sPkgFilePath) && ar.ReadI32(iState) &&
              ar.ReadI32(iNumSlices) && ar.ReadI32(iCurSlice) && ar.ReadI32(iContSlice) &&
              ar.ReadF32(fHeight) && ar.ReadU8(bFlags) && ar.ReadI32(iSpare) && ar.ReadI32(start) &&
              ar.ReadI32(iTime) && ar.ReadF32(fSpprtCmptn) && ar.ReadF32(fActSpprtCmptn) &&
              ar.ReadI32(end) && ar.ReadString(sSecondPath) && ar.ReadU8(iMode) &&
              ar.ReadString(sResin) && ar.ReadString(sSupport) && ar.ReadString(sText3) &&
              ar.ReadU8(bProgress);
    // Testing ok first stops the loop at the first failed read. On false the record may be partly
    // overwritten, so the caller should not go on using it.
    for (int i = 0; ok && i < 8; ++i)
        ok = ar.ReadF32(afModelCmptn[i]) && ar.ReadF32(afActModelCmptn[i]);
    if (!ok)
        return false;
    tStart = start;
    tEnd = end;
    return jq::LoadReportInfo(ar, pReportInfo);
}

void CJobInfo::WriteObject(ArchiveWriter& ar) const {
    if (ar.BeginObject(RuntimeClass(), this))
        Store(ar);
}

bool CJobInfo::ReadObject(ArchiveReader& ar) {
    ObjectTag tag;
    return ar.ReadObjectOf(RuntimeClass(), tag, false) && Load(ar);
}
