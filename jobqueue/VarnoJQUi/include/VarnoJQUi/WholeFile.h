#pragma once
// A file that is written whole or not at all: its bytes go into a new file
// beside its place, which is renamed onto it only once they are all on disk,
// so a failed or broken writer never leaves a torn file where the user looks.
// The service archive the job queue server writes into a caller's file is
// made this way.
// Thread rule: one thread at a time.
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <string>

class VARNOJQUI_API CWholeFile {
public:
    explicit CWholeFile(std::string path);
    // A file opened but not finished is removed.
    ~CWholeFile();
    CWholeFile(const CWholeFile&) = delete;
    CWholeFile& operator=(const CWholeFile&) = delete;

    // The descriptor to write to (readable by others, as a saved file is);
    // -1 when the new file cannot be made.
    int Open();
    // `written`: the writer says it wrote everything. The bytes are flushed
    // and the file put in its place; false (and nothing left) otherwise.
    bool Finish(bool written);
    const std::string& Path() const { return m_sPath; }

private:
    void Drop();
    std::string m_sPath;
    std::string m_sTemp;
    int m_nFd = -1;
};
