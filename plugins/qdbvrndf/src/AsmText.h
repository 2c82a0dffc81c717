#pragma once
// The records of "asmpack.qxs" read into a node and written from one.
// Thread rule: the scene's thread.
#include "TextScene/TextSceneReader.h"

#include "qxscene/QCModelFilePluginAPI.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class QxNode;

namespace asm_text {

struct ReadContext {
    textscene::CLineReader* lines;
    QCModelFileReadCallback* callback;
    std::string folder; // where the package's models were unpacked
    std::string title;  // the package's file title, for group names
};

// One record (and, for a group, its children) under `parent`; false when it
// fails. Groups deeper than a package can sensibly hold fail too.
bool ReadRecord(ReadContext& c, QxNode& parent, bool topLevel, int depth = 0);

// Files of the package: source path -> the name stored in the archive.
struct FileList {
    std::vector<std::pair<std::string, std::string>> files;
    // The name a file is stored under: its own, or, when another file took
    // that name, a unique one.
    std::string Store(const std::string& source);
};

// A node the writer takes: a model node, not a slave, not the tray.
bool IsWritten(const QxNode* node);
// Writes one record; false when the node is not of type 1.
bool WriteRecord(std::FILE* out, QxNode& node, FileList& files);

} // namespace asm_text
