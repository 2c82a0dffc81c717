#pragma once
// The reader of the toolkit's text scenes: a header line "QXS<major>.<minor>"
// and records of a keyword line, a matrix line, the keyword's own lines and a
// closing "." line, each inserting one node into the target:
//   "#InsertFile"  a model file (its path line)
//   "#PolygonList" a polygon list ("V N", V vertex lines, N index lines)
//   "#Box"         a box (two corner lines)
// A record that fails inserts nothing and reading goes on with its next line.
// Thread rule: the scene's thread.
#include "qxscene/QCModelFilePluginAPI.h"

class QCModelFileQXS : public QCModelFilePluginAPI {
public:
    // 0 when the file cannot be opened or lacks the header; else 1, also when
    // records failed or the caller cancelled.
    int Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) override;
};
