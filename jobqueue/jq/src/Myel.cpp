/*
 * Copies, compares and archives a job entry whose main data lives in CJobInfo. WriteObject and
 * ReadObject handle the object's class record first and then pass the fields to Store and Load.
 */
#include "jq/Myel.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

using platform::archive::ArchiveClass;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

const ArchiveClass& myel::RuntimeClass() {
    static const ArchiveClass cls{"myel", 2};
    return cls;
}

// The base starts out fresh rather than copied; CopyData and the three assignments bring over the
// job's data.
myel::myel(const myel& other) : el<CJobInfo>() {
    CopyData(other);
    iJobNumber = other.iJobNumber;
    iStartNumber = other.iStartNumber;
    iFirstNumber = other.iFirstNumber;
}

bool myel::operator==(const myel& o) const {
    // State and slice count too, so a copy taken earlier stops being equal once the job moves on.
    // iFirstNumber is not compared.
    return iJobNumber == o.iJobNumber && iStartNumber == o.iStartNumber && iState == o.iState &&
           iCurSlice == o.iCurSlice && sPkgFilePath == o.sPkgFilePath;
}

void myel::Store(ArchiveWriter& ar) const {
    CJobInfo::Store(ar);
    ar.WriteI32(iStartNumber);
    ar.WriteI32(iFirstNumber);
}

bool myel::Load(ArchiveReader& ar) {
    if (!CJobInfo::Load(ar))
        return false;
    iStartNumber = 0;
    return ar.ReadI32(iJobNumber) && ar.ReadI32(iFirstNumber);
}

void myel::WriteObject(ArchiveWriter& ar) const {
    if (ar.BeginObject(RuntimeClass(), this))
        Store(ar);
}

bool myel::ReadObject(ArchiveReader& ar) {
    ObjectTag tag;
    return ar.ReadObjectOf(RuntimeClass(), tag, false) && Load(ar);
}
