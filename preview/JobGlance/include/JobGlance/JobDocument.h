#pragma once
// The job preview's document: a tray read into a tree of its own (the light
// scene graph) with its models' meshes placed in the tray, the colours the
// preview gave them and the height it is clipped at.
//
// Thread rule: one thread at a time.
#include "JobGlance/JobGlanceExport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QxNode_;

class JOBGLANCE_API CJobDocument {
public:
    // Colour of a model nobody coloured (0x00BBGGRR).
    static constexpr uint32_t kDefaultColor = 0x00C8B4B4;

    // One layer of a contour model: its contours' edges between two heights,
    // in the model file's frame (mm).
    struct Slab {
        float bottom = 0, top = 0;
        std::vector<float> edges; // 4 floats an edge: x0, y0, x1, y1
    };

    struct Model {
        QxNode_* node = nullptr;
        std::vector<float> triangles; // 9 floats a triangle, tray mm
        // A contour (SLC) model: its layers, placed in the tray by
        // `placement` (row vectors, translation in 12-14) when drawn.
        std::vector<Slab> slabs;
        float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float box[6] = {}; // min x, max x, min y, max y, min z, max z; tray mm
        uint32_t color = kDefaultColor;

        bool HasGeometry() const { return !triangles.empty() || !slabs.empty(); }
    };

    CJobDocument();
    ~CJobDocument();
    CJobDocument(const CJobDocument&) = delete;
    CJobDocument& operator=(const CJobDocument&) = delete;

    // Reads the tray and every model file it names (STL meshes; SLC contour
    // files by their ".slc" extension or the node's "SLC" mark; a model whose
    // file cannot be read is kept without geometry). False with the reason when
    // the tray cannot be read.
    bool Open(const std::string& path, std::string& error);

    const std::string& Path() const { return m_sPath; }
    const std::string& Title() const { return m_sTitle; }
    void SetTitle(const std::string& title) { m_sTitle = title; }
    QxNode_* Root() const { return m_pRoot.get(); }
    // The node with the identifier in this document, or the node at a tray
    // key (JobPreviewNodeKey), or null.
    QxNode_* FindNode(const std::string& id) const;
    std::vector<Model>& Models() { return m_Models; }
    const std::vector<Model>& Models() const { return m_Models; }
    // The node and every node above it are visible.
    static bool IsShown(const QxNode_* node);

    void SetClipHeight(float height) { m_Clip = height; }
    const std::optional<float>& ClipHeight() const { return m_Clip; }

    // The picture files beside the tray file: its path up to the last "."
    // of the file name, then `suffix` ("NAME.bmp", "NAME_progress.jpg").
    std::string PicturePath(const std::string& suffix) const;

private:
    std::string m_sPath, m_sTitle;
    std::unique_ptr<QxNode_> m_pRoot;
    std::vector<Model> m_Models;
    std::optional<float> m_Clip;
};
