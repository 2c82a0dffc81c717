#pragma once
// One model of the tray during a job: a tray node bound to its own slicer,
// its own process record, and its layer planes (material planes, support
// grid, support material) that the slicer fills at each height and the tray
// composition places into the tray layer.
//
// Thread rule: constructed and prepared on one thread; RenderSlice on one
// worker at a time (different models render in parallel); the rest on the
// composing thread between layers.
#include "LayerPlanes.h"

#include "SolidSlicer/SliceProperties.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "ZMManager/IZMManager.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What the tray scan knows of one model node.
struct ModelSource {
    std::string nodeId;
    // The node's place in the tray file (JobPreviewNodeKey): the name the
    // job preview knows it by.
    std::string trayKey;
    std::string name; // shown in messages: the model file's base name
    std::string path;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string material;
    std::string coats[kMaxCoatings];
    bool isSlc = false;
    bool excluded = false;
    // The node's "Validate Status" mark (the tray validation's result bits; 0
    // when unmarked).
    int validity = 0;
    // Id of the outermost assembly that encloses the node; empty when none.
    std::string assemblyId;
    // Id of the group of identical clones the node is a member of; empty
    // when none. The group's first member slices for all of them.
    std::string cloneGroupId;
    // The node's "Build Style"; -1 when it has none (the record's Style).
    int buildStyle = -1;
};

// The engine settings a model reads while it prepares and renders.
struct ModelContext {
    int xFactor = 1; // X resolution factor
    int yFactor = 1; // Y resolution factor
    // Sliced at 600 dpi in Y, printed as every second row (see
    // m_nInterleaveParity).
    bool halfY = false;
    // Interleaved Y only: each slicing is two layers thick and serves two
    // layers, the first with the rows of its parity, the next with the others.
    bool useSameSlice = false;
    int extraMaterials = 0; // model materials beyond the first
    // A model pixel of a reduced layer that its source pixels cover only in
    // part is set by chance, as often as they cover it, instead of only
    // when they cover half of it: edges keep their area on average.
    bool randomPixel = false;
    float trayTop = 200.0f; // the tray box's top (mm)
    // The job's model materials in channel order (index 0 the first).
    const std::vector<std::string>* materials = nullptr;
    // Composite (material-mix) materials of the job's base materials, and
    // the server that splits a mix model's slice into the material planes.
    const std::vector<std::string>* composites = nullptr;
    IZMManager* mixServer = nullptr;
    // The tray composes its assemblies as one (at the slicing resolution): the parts
    // keep the fine-grid and outline layers the slicer leaves to it, and
    // their mixes are split once the parts' pixels are settled.
    bool assemblyCompose = false;
};

// True when `name` is one of the composite materials (any case); "generic"
// never is.
bool IsCompositeMaterial(const std::vector<std::string>& composites, const std::string& name);

class CModel {
public:
    CModel(const ModelSource& source, const MainFrame_Var& record, const ModelContext& context);
    // A group model: the parts of one assembly as one shape. It takes the
    // record, the context and the assembly of `part` (one of its parts) and
    // stands at `rect` with its top at `height` mm. With a height map (the
    // estimate's form) `rect` is in the parts' slicing pixels and the group
    // holds a zeroed 16-bit map of the rectangle's size (see HeightMap);
    // without, `rect` is in tray pixels and the group holds a zeroed 1-bit
    // plane there (see SupportMaterialPlane). It has no slicer of its own.
    CModel(const CModel& part, const PixelRect& rect, float height, bool heightMap);
    virtual ~CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Prepares the slicer from the model file with `props` (composed by the
    // caller) and allocates the planes; 1 prepared, 0 failed (reason in
    // LastError()). With `footprintOnly` the model is made ready for the
    // type-4 layers and slice rectangles of a placement alone (see
    // CSolidSlicer::InitFootprint); its other layers answer 0.
    int Prepare(const SliceProperties& props, bool footprintOnly = false);
    // Binds a twin of `master` (same file, orientation, material, coats and
    // slicing parameters) as its clone: no slicer and no planes of its own;
    // the master's slices are placed at the clone's rectangle. The master
    // must be prepared. 1.
    int PrepareAsClone(CModel& master);
    // The model's node was moved by (dx, dy) mm on the tray: its slices
    // stand there unchanged.
    void MoveBy(double dx, double dy);
    // Fills the model's planes for height z (slice type -1 normal, 5
    // pedestal, 6/7 carpet start, 4 footprint); 1 good, 0 failed.
    virtual int RenderSlice(float z, int type);

    // The model's rectangle in tray pixels (absolute, from the tray origin);
    // a group's is its own rectangle (see the group constructor).
    PixelRect GetSliceRect(float resolutionX, float resolutionY) const;
    // The model belongs to an assembly (a group model is its assembly's).
    bool IsShell() const { return !m_Source.assemblyId.empty(); }
    bool IsGroup() const { return m_bGroup; }
    // The model's height map over its slicing pixels: per pixel the layers
    // above the model's bottom that hold the model or its support (a
    // group's: above the tray; a clone's: its master's). Null when none.
    const uint16_t* GetZBuffer() const;
    // A group's height map (null for a model or a group without one); its
    // size is the group's rectangle.
    uint16_t* HeightMap() { return m_HeightMap.empty() ? nullptr : m_HeightMap.data(); }
    const uint16_t* HeightMap() const { return m_HeightMap.empty() ? nullptr : m_HeightMap.data(); }
    // (slices - 1) x layer thickness: the height of the model's last layer.
    float GetSlicesHeight() const;
    float GetTopHeight() const;
    float GetBottomHeight() const { return float(m_Box[4]); }

    // A clone's planes are its master's.
    uint8_t* MaterialPlane(int i) const { return PlaneSource().m_pMaterialPlanes[i]; }
    uint8_t* SupportGridPlane() const { return PlaneSource().m_SupportGrid.get(); }
    uint8_t* SupportMaterialPlane() const { return PlaneSource().m_SupportMaterial.get(); }
    const CModel& PlaneSource() const { return m_pCloneMaster ? *m_pCloneMaster : *this; }
    CModel* CloneMaster() const { return m_pCloneMaster; }
    const std::vector<CModel*>& Clones() const { return m_Clones; }
    // The model's bounds in the tray (mm): X from, X to, Y from, Y to, Z
    // from, Z to.
    const double* Box() const { return m_Box; }
    // The two models may share slices: equal material, coats and slicing
    // parameters (the geometry is compared by IsSameModelOrientation).
    bool IsSameAs(const CModel& other) const;
    // Row count and width of the planes after resolution reduction.
    int PlaneWidth() const { return m_bGroup ? m_nWidth : m_nWidth / m_Context.xFactor; }
    int PlaneRows() const { return m_nReducedRows; }
    // Bytes of one rendered plane (the slicer's slice size).
    std::size_t LayerBytes() const { return std::size_t(m_nBytes); }
    void ClearPlanes();
    // Hands the layer just rendered over in `planes` (first model material,
    // support grid, support material: three buffers with their `sizes`) and
    // renders the next layer into the buffers it takes from there, made anew
    // when empty or of another size. False, with nothing traded, when the
    // next layer needs this one's planes (one slicing for two layers), for a
    // twin, or without memory.
    bool TradePlanes(AlignedBytes* planes, std::size_t* sizes);

    const ModelSource& Source() const { return m_Source; }
    // The node's place in the tray once an earlier node of its group went.
    void RenameTrayKey(std::string key) { m_Source.trayKey = std::move(key); }
    const MainFrame_Var& Record() const { return m_Record; }
    const SliceProperties& Props() const { return m_Props; }
    // A clone answers with its master's slicer.
    CSolidSlicer& Slicer() { return m_pCloneMaster ? m_pCloneMaster->m_Slicer : m_Slicer; }
    const CSolidSlicer& Slicer() const {
        return m_pCloneMaster ? m_pCloneMaster->m_Slicer : m_Slicer;
    }
    const std::string& LastError() const { return m_sLastError; }

    // ---- The assembly composition ----
    // A part of an assembly whose layers the tray composes as one.
    bool ComposedInAssembly() const {
        return m_Context.assemblyCompose && !m_Source.assemblyId.empty();
    }
    // The plane of the model's own material (0, 1 or 2).
    uint8_t* ModelPlane() const { return MaterialPlane(m_nMaterialIndex); }
    // The fine-grid and outline layers the slicer leaves (null: none yet),
    // and the model's plane as it was before the composition.
    uint8_t* FineGridBuffer() const { return PlaneSource().m_FineGrid.get(); }
    uint8_t* OutlineBuffer() const { return PlaneSource().m_Outline.get(); }
    uint8_t* SavedModel() const { return PlaneSource().m_SavedModel.get(); }
    // Slices a model whose top lies below z once more at z for the layers it
    // still hands to the composition (fine grid, outline); its planes stay
    // clear. 1.
    int SliceAndDiscard(float z);
    // The slicer's finishing of the layer (offsets, vacancies) over the
    // planes as the composition left them; 1, nothing below the model.
    int ProcessVacancy(float z);
    void CopyModelToFineGrid();
    // Keeps a copy of `plane` (a layer of the model's size); 0 without one.
    int SaveOriginalModel(const uint8_t* plane);
    // The mix split and the coats of the last layer (see SplitMix,
    // ApplyCoats) for the composition; false with the reason in LastError().
    bool SplitMixNow(float z) { return SplitMix(z); }
    bool ApplyCoatsNow() { return ApplyCoats(); }
    int CoatCount() const { return m_nCoatCount; }

    // ---- Regions printed as materials ----
    // The record names a material for the fine grid, the outline or the
    // support (the slicer leaves those regions ungridded).
    bool NamesRegionMaterials() const;
    // The model's own layers take those regions as their materials (outside
    // assemblies; not on interleaved trays).
    bool MixesRegions() const;
    // The server that splits the regions (the tray's, once it knows the
    // job's materials).
    void SetMixServer(IZMManager* server) { m_Context.mixServer = server; }

    int m_nMaterialIndex = 0;
    int m_nMixFlag = 0; // > 0: the model's material is a composite
    int m_nCoatCount = 0;
    std::atomic<int> m_bExcluded{0};
    bool m_bExclusionHandled = false;
    uint16_t m_nUseCount = 1;
    float m_fLastHeight = -1.0f;
    int m_nSlices = 0;
    // Interleaved Y: row k of a rendered layer is row 2k + parity of the
    // slice (set by the composing thread before the worker renders).
    int m_nInterleaveParity = 0;

protected:
    // The slicer made ready for the model with m_Props (Prepare's first
    // step): from the model file. A host that holds the tray in a scene of
    // its own has its models read from their nodes there instead. Nonzero
    // when prepared; may throw as the slicer does.
    virtual int InitSlicer(CSolidSlicer& slicer);
    // Set while Prepare makes the model ready for its footprint alone.
    bool m_bFootprintOnly = false;
    // Coats of the last layer into the material planes; false with the
    // reason in LastError() for a coat material the job does not have.
    bool ApplyCoats();
    // A mix model's pixels split over the job's material planes and the
    // support; false with the reason in LastError().
    bool SplitMix(float z);
    // The regions of the last layer split over the material planes and the
    // support; false with the reason in LastError().
    bool MixRegions(float z);
    int AllocPlanes();
    // A group model's layer: its shape into the support-grid plane.
    int RenderGroup();
    void ReduceResolution(float z);
    // Keeps every second row (from m_nInterleaveParity) at the planes'
    // start; only the support material in footprint mode.
    void Interleave(bool supportOnly);
    // The slicer's vacancy pass over the reduced rows.
    bool ReducedVacancy();
    bool SameSlice() const { return m_Context.useSameSlice && m_Context.halfY; }
    // The next layer's rows kept by the last interleaving, when `z` is that
    // layer, moved to the planes' start; false when they do not serve.
    bool TakeNextLayerRows(float z);

    ModelSource m_Source;
    MainFrame_Var m_Record;
    ModelContext m_Context;
    SliceProperties m_Props;
    double m_Box[6] = {};
    int m_nBytes = 0, m_nWidth = 0, m_nRows = 0, m_nReducedRows = 0;
    std::size_t m_nPlaneBytes = 0;
    std::string m_sLastError;
    // The slicer keeps writing into the planes it was first given, so they
    // are declared before it and outlive it.
    AlignedBytes m_OwnedPlane, m_SupportGrid, m_SupportMaterial;
    // One slicing for two layers: a plane's copy while it is interleaved,
    // and the rows of the next layer kept after this layer's (-1: none).
    AlignedBytes m_Interlace;
    int m_nNextLayerRows = -1;
    // The assembly composition's layers of the model (see FineGridBuffer).
    AlignedBytes m_FineGrid, m_Outline, m_SavedModel;
    // The composition's buffers exist and the slicer writes into them.
    bool AssemblyBuffers();
    uint8_t* m_pMaterialPlanes[3] = {};
    // A group model's shape: its height map, or its 1-bit plane in
    // m_SupportMaterial; and its rectangle.
    bool m_bGroup = false;
    std::vector<uint16_t> m_HeightMap;
    PixelRect m_GroupRect;
    CModel* m_pCloneMaster = nullptr;
    std::vector<CModel*> m_Clones; // the models that print this one's slices
    CSolidSlicer m_Slicer;
};

// Both sources name the same model file and turn it the same way (the
// rotation cells within 0.0001); a twin must also stand at the same height.
bool IsSameModelOrientation(const ModelSource& a, const ModelSource& b);
// The records give the same slices.
bool IsSameSliceParams(const MainFrame_Var& a, const MainFrame_Var& b);
