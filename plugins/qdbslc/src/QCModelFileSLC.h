#pragma once
// The reader of SLC contour files: the slicer reads the contours and gives
// the model its display mesh, and the model is marked "SLC" = "1". While the
// slicer builds (the job server), the file is not read here: the slicer reads
// it itself when it slices, so only the mark is set.
// Thread rule: the scene's thread.
#include "qxscene/QCModelFilePluginAPI.h"

class QCModelFileSLC : public QCModelFilePluginAPI {
public:
    // 1 without a node or when read (or marked in build mode); 0 when the
    // slicer cannot read the file (the node is left unmarked).
    int Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) override;
};
