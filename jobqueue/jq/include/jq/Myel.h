#pragma once
// The element type that queues hold ("myel", schema 2): a job with its
// numbers. Stored, it is the job's fields followed by iStartNumber and
// iFirstNumber; loaded, the first of the two goes into iJobNumber (and
// iStartNumber stays 0), so that enqueueing a loaded job makes its stored key
// its start number again.
// Thread rule: a value; one thread at a time.
#include "jq/El.h"
#include "jq/jqExport.h"

class JQ_API myel : public el<CJobInfo> {
public:
    static const platform::archive::ArchiveClass& RuntimeClass(); // "myel", schema 2

    myel() = default;
    explicit myel(const CJobInfo* job) : el<CJobInfo>(job) {}
    // Copies the numbers and the job's fields through CopyData (so without
    // sSecondPath, sText3, the statistics times, bProgress and the report
    // settings).
    myel(const myel& other);
    myel& operator=(const myel& other) = default;

    // Same key, same start, same state and slice, same package path.
    bool operator==(const myel& other) const;

    void Store(platform::archive::ArchiveWriter& ar) const;
    bool Load(platform::archive::ArchiveReader& ar);
    // As an object of the archive (tag, then Store).
    void WriteObject(platform::archive::ArchiveWriter& ar) const;
    bool ReadObject(platform::archive::ArchiveReader& ar);
};
