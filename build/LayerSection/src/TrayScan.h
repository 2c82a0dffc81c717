#pragma once
// Reads a tray scene file and walks its nodes: every model node (a node that
// names a model file) becomes a ModelSource with its placement (its own
// matrix times those of its groups), material, coats and build marks.
//
// Thread rule: one thread at a time (the light scene graph has no lock).
#include "Assemblies.h"
#include "Model.h"

#include "_QxScene/QiProfile.h"

#include <memory>
#include <string>
#include <vector>

struct TrayScan {
    std::vector<ModelSource> models;
    std::string error; // why the tray could not be read
    // Models whose node is marked "Exclude from Build".
    int excluded = 0;
    // The tray's assemblies (groups of clones are not among them).
    std::vector<AssemblyGroup> assemblies;
};

class QxNode_;

// A tray as read, kept while its models are made: the tree, the scene's
// attributes and each model's node (in the order of TrayScan::models).
struct TrayTree {
    TrayTree();
    ~TrayTree();
    TrayTree(TrayTree&&) noexcept;
    TrayTree& operator=(TrayTree&&) noexcept;
    std::unique_ptr<QxNode_> root;
    QiProfile attributes;
    std::vector<QxNode_*> nodes;
    // The scene's value of a section and key; false when it has none.
    bool SceneValue(const char* section, const char* key, std::string& out) const;
};

// False with the reason in scan.error when the file cannot be read. Model
// paths are made absolute against the tray file's folder. With `keep`, the
// tree stays readable there.
bool ScanTrayFile(const std::string& path, TrayScan& scan, TrayTree* keep = nullptr);

// The job type the tray was made for ([Job Properties] "Job Type", 0 to
// 255); 255 when it names none or cannot be read.
int TrayJobType(const std::string& path);

// The same over a tree already read (`folder`: the tray file's folder);
// `nodes` (may be null) receives each model's node, in the order of
// scan.models.
void ScanTrayTree(QxNode_* root, const std::string& folder, TrayScan& scan,
                  std::vector<QxNode_*>* nodes);

// The tray's named model materials, each once whatever its case, in tray order,
// leaving out models excluded from the build (at most the three model
// channels); empty when the tray cannot be read.
std::vector<std::string> TrayMaterialNames(const std::string& path);

// The model resin and support the tray was made for, as its scene names
// them ([Resin Type] "Color" and "Support"; empty when it names none), and
// (when `models` is given) its models. False when the tray cannot be read.
bool ReadTrayResins(const std::string& path, std::string& resin, std::string& support,
                    TrayScan* models = nullptr);
