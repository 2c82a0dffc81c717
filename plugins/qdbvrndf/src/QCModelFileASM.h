#pragma once
// The reader and writer of model assembly packages (".vrndf"): zip archives
// holding "asmpack.qxs" (a text scene of groups and model files with their
// matrices and node data) first, "preview.bmp" (128 x 128) second, the model
// files under their own names, and in the archive comment the materials the
// models use:
//   Packed Assembly File
//   <first model material>      (empty stays empty)
//   <second model material>     ("," for none)
//   <third model material>      ("," for none)
//   <support material>          ("," for none)
//   <every further material used, one a line>
// Records of the text scene:
//   #InsertGroup / #InsertFile, a matrix line, (a file's path line), data
//   lines "key.value" ended by ".", (a group's child count and children)
// Thread rule: the scene's thread.
#include "qxscene/QCModelFilePluginAPI.h"

#include <string>
#include <vector>

class QxNode;

class QCModelFileASM : public QCModelFilePluginAPI {
public:
    // Unpacks the package beside it (into the folder of its name without the
    // extension, where the models stay) and inserts its records into `node`.
    // 0 when it does not unpack or has no scene header; else 1.
    int Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) override;
    // Packs the node (a group or the tray root: its models; a model: itself).
    // Non-zero when the package was written.
    int Write(const char* path, QxNode* node, void* callback) override;
    // The package's stored picture ("preview.bmp"); 0 when it has none.
    int Preview(const char* path, QCModelFilePreview* preview) override;
};
