#pragma once
// The library's application object: what it learns about the machine at load.
// Thread rule: any thread.

class CSolidSlicerApp {
public:
    // Number of logical processors, computed once (at least 1).
    int GetProcessorCount() const { return m_nProcessorCount; }

private:
    CSolidSlicerApp();
    friend CSolidSlicerApp& SolidSlicerApp();
    int m_nProcessorCount;
};

// The one application object of the library.
CSolidSlicerApp& SolidSlicerApp();
