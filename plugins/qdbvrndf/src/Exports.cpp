// The exports the toolkit and the tray application look up by name.
#include "QCModelFileASM.h"

extern "C" {

__attribute__((visibility("default"))) QCModelFilePluginAPI* GetQCModelFileAPI() {
    return new QCModelFileASM;
}

// Reads a package into a node of the caller's tray; nothing is reported and
// nothing cancels. Always 0, as its callers expect.
__attribute__((visibility("default"))) int ReadAsmNode(const char* path, QxNode* node) {
    QCModelFileASM reader;
    QCModelFileReadCallback quiet;
    reader.Read(path, node, &quiet);
    return 0;
}
}
