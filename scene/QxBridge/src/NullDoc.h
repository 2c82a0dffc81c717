#pragma once
// The least document of a tray opened by the job queue server: its path and
// title, and its own modified flag.
#include "LinkBase/Document.h"

class CNullDoc : public CDocument {
public:
    CNullDoc();
    ~CNullDoc() override;
    // Takes the path as path name and the title (the path when null).
    bool OnOpenDocument(const char* path, const char* title);
};
