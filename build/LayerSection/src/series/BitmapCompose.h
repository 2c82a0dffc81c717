#pragma once
// Printer layers of a bitmap-series job, composed one slice at a time from
// the job's images, with the state a job keeps between its layers: the
// support generated from the images' shape and the interpolation of grey
// models between image layers.
//
// Layer geometry: the crop rectangle of the first image scaled to the
// record's resolutions (W x H printer pixels); S slices, of which 0 .. S - 2
// carry layers. Image layer of slice a: trunc(a x Z / T + 0.5), at most the
// last image (Z the printer's layer thickness, T the job's).
//
// Planes: material J goes to plane 0 (the first), 2 (the last: the support
// series) or J + 2; 1-bit images are scaled from their crop rectangle,
// upside down as the printer takes the tray; 8-bit images of the first
// material spread each pixel over planes 0, 2 and 3 by the grey-level table,
// with draws seeded per slice so a layer composes the same every time.
//
// Generated support: the images of every model material are merged into a
// height map of the printer layer (per pixel the number of printer layers up
// to the highest one holding a model pixel, plus the job's cover layers),
// which the slicer turns into the support, its grid and the outlines. The
// map lies in the planes' own frame (rows as the planes hold them), so the
// slicer's bitmaps go to the planes as they are. With a generated support a
// slice prints the image layer below the one it reaches (slice 0 and 1 both
// print image 0) and the heights count from 1, so the support of a slice is
// everything under a higher model top; one slice more than the images need
// carries the top image, and the job's cover layers (thick_cover[0] of the
// record) follow it with support only. The slicer's look-ahead is fed
// before a slice is composed: up to Q slices on either side after a restart,
// then one slice Q - 1 ahead per slice.
//
// Interpolation ("Smooth Models", grey images, T / Z > 2): with step =
// trunc(T / Z + 0.5), slice k x step prints image k and the step - 1 slices
// after it grow the model from image k towards image k + 1 (a growing set
// widened ring by ring inside image k + 1, added/step pixels a slice) and
// shrink it (a shrinking set eroded towards image k + 1, removed/step pixels
// a slice). A slice composed out of order (a preview) works its step's sets
// out again from the step's first slice, so it composes as in a run.
//
// Pedestal and carpet layers are not made for image jobs (the record's
// doPedestal and SendCarpet are not used).
//
// Thread rule: one thread at a time per object.
#include "series/BitmapJob.h"

#include "ComposeSliceProperties.h"
#include "LayerPlanes.h"

#include "SolidSlicer/SliceProperties.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSolidSlicer;

// The printer layer of a job: its size and the number of slices.
struct BitmapLayerGeometry {
    int width = 0;  // W, pixels
    int height = 0; // H, rows
    int slices = 0; // S: slices 0 .. S - 2 carry layers
};

// Reads the first image and works out the layer geometry for the record's
// resolutions (without generated support). False with the job's error set.
bool BitmapGeometry(CBitmapJob& job, const MainFrame_Var& record, BitmapLayerGeometry& geometry);

// Further model material planes (3, 4) a job's layers carry: its series
// between the first and the support's, and for a grey job in a
// multi-material mode the table's second model material.
int BitmapExtraPlanes(const CBitmapJob& job);

// ORs into `out` the 4-neighbour dilation of `in` (rows of width / 8 bytes,
// width a multiple of 8); with `erode`, `out` (clear before) receives the
// erosion instead. Pixels beyond the plane's edges count as clear for the
// dilation and as set for the erosion.
void DilatePlane(const uint8_t* in, int width, int height, uint8_t* out, bool erode);

class CBitmapComposer {
public:
    CBitmapComposer(CBitmapJob& job, const MainFrame_Var& record,
                    const SliceComposeSettings& compose = {});
    ~CBitmapComposer();
    CBitmapComposer(const CBitmapComposer&) = delete;
    CBitmapComposer& operator=(const CBitmapComposer&) = delete;

    // Layer size and slices; for a generated support also the height map
    // and the slicer set up from it. False with Error().
    bool Prepare();
    const BitmapLayerGeometry& Geometry() const { return m_Geometry; }
    // Support-only layers over the model's top surfaces (0 without a
    // generated support).
    int CoverLayers() const { return m_nCover; }
    // Pedestal layers the job starts with (a generated support on a
    // pedestal): slices 0 .. PedestalLayers() - 1 carry the pedestal only.
    int PedestalLayers() const { return m_nPedestal; }
    // The support's height map: (W + 31) / 32 x 32 cells a row, H rows,
    // rows as the planes hold them; empty without a generated support.
    const std::vector<uint16_t>& HeightMap() const { return m_HeightMap; }

    // The next composition feeds the slicer's look-ahead again (before a
    // run's first slice, and before a slice shown on its own).
    void RestartQueue() { m_bQueueRestart = true; }
    // Composes slice `slice` into `planes` (allocated for the geometry,
    // kTrayPlanes planes). 1 composed; 0 beyond the job's last layer; -1
    // when an image cannot be used or the slicer fails (Error()).
    int Compose(int slice, CLayerPlanes& planes);
    const std::string& Error() const { return m_sError; }

private:
    int ComposeSlice(int slice, CLayerPlanes& planes);
    bool BuildHeightMap();
    bool DrawImages(int slice, int n, bool cover, CLayerPlanes& planes);
    bool PrepareSmoothing(int slice, int& phase, SeriesImage& next);
    void Grow(int step, uint32_t seed);
    void Shrink(int step, uint32_t seed);
    void DrawGrey(const SeriesImage& image, const SeriesImage* next, int phase, int slice,
                  CLayerPlanes& planes);
    void AddSupport(int slice, bool cover, CLayerPlanes& planes);
    bool Fail(const std::string& text);

    CBitmapJob& m_Job;
    MainFrame_Var m_Record;
    SliceComposeSettings m_ComposeSettings;
    BitmapLayerGeometry m_Geometry;
    int m_nCover = 0;
    int m_nPedestal = 0; // pedestal layers under a generated support
    std::string m_sError;
    // Generated support.
    std::vector<uint16_t> m_HeightMap;
    std::unique_ptr<CSolidSlicer> m_pSlicer;
    SliceProperties m_GridProps{};
    // The slicer keeps the bitmaps of a slice until the next one.
    std::vector<uint8_t> m_Model, m_Support, m_Third, m_Keep;
    bool m_bQueueRestart = true;
    bool m_bPriming = false;
    // Interpolation: growing, next and shrinking sets; the slice whose step
    // they stand at (-1: none yet).
    std::vector<uint8_t> m_A, m_B, m_C, m_G;
    int m_nAdded = 0, m_nRemoved = 0;
    int m_nSmoothSlice = -1;
};
