// Seeds of the outbox record reader: records as the outbox writes them.
#include "Outbox.h"

#include "platform/ArchiveWriter.h"

#include <fstream>
#include <string>

// Serializes three job records and writes each to its own file, record0 to record2, in the folder
// given as the first argument; that folder must exist, since ofstream creates no folders.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    for (int i = 0; i < 3; ++i) {
        CJobInfo job;
        job.sTitle = "tray " + std::to_string(i);
        job.sOwner = "user";
        job.sText2 = COutbox::NewSubmissionId();
        job.sPkgFilePath = "/home/user/.local/share/Outbox/job.abcdef/package.vrnzf";
        job.bFlags = 1;
        job.iTime = 60 * i;
        // Record 0 keeps an empty resin and a zero time, so the seeds hold both empty and filled
        // fields.
        job.sResin = i ? "VeroClear" : "";
        platform::archive::ArchiveWriter ar;
        job.WriteObject(ar);
        // The temporary stream closes at the end of the statement, which flushes the file.
        std::ofstream(std::string(argv[1]) + "/record" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(ar.Bytes().data()), std::streamsize(ar.Size()));
    }
    return 0;
}
