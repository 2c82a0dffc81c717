#pragma once
// A job given as ready-made layer images: per material a numbered series of
// BMP files (a folder of files, or the entries of a zip archive), described by
// an ini-format descriptor.
//
// Package forms: a path ending in ".zip" (exactly, lower case) is a zip
// archive whose descriptor is the same path with ".txt"; any other path is the
// descriptor itself. A material's mask names its images with the layer number
// as "xxxx" or "xxxxx" (decided once, from the first non-empty mask).
//
// Names in masks are matched without regard to case (the file found on disk
// whatever its case; entries of the zip likewise); relative masks are taken
// from the descriptor's folder, and backslashes separate folders.
//
// Reading a descriptor only reads: the one-time renumbering of a series
// ([Prep] "RenameMask") happens only when the build asks for it, never when a
// job is merely queried or validated.
//
// Thread rule: one thread at a time per object.
#include "series/SeriesImage.h"

#include "LayerSection/LayerSectionExport.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::profile {
class Document;
}

// What the job needs to know of the connected printer.
struct SeriesPrinter {
    int modelMaterials = 1; // model materials the printer type supports
};

inline constexpr int kMaxSeriesMaterials = 8;

class CBitmapJob {
public:
    explicit CBitmapJob(SeriesPrinter printer = {});

    // Reads the descriptor of `path`; with `allowRename` the series is
    // renumbered as [Prep] asks and the request cleared in the descriptor.
    bool ReadDescriptor(const std::string& path, bool allowRename = false);
    bool IsValid() const;
    // Fills the grey-level material table from [LUT].
    void ReadLut(const platform::profile::Document& descriptor);
    // Checks the series of every material: each image of every layer must
    // exist; the first layer's images must load with 1 or 8 bits per pixel and
    // one size; every later image must have the size in bytes of the first.
    bool Validate(const std::string& path);

    // The name of layer `layer` of material `material` (its mask with the counter).
    std::string ImageName(int material, int layer) const;
    // Loads an image by name (a zip entry or a file). False with Error() set.
    bool LoadImage(const std::string& name, SeriesImage& image);
    // Loads a layer image and checks it against the job's first image: the
    // same width, height and bits per pixel. A missing layer is an error.
    bool LoadLayerImage(int material, int layer, SeriesImage& image);
    // The first material with a mask among 0 .. n - 1 (n as Validate counts), or -1.
    int FirstMaterial() const;
    // Materials that carry images (the generated support has none).
    int ImageMaterials() const;

    const std::string& Error() const { return m_sError; }

    // Fields read from the descriptor (see the descriptor keys).
    uint8_t m_nBuildMode = 0;
    float m_fResX = 600.0f;
    float m_fResY = 300.0f;
    float m_fLayerThickness = 0;
    int m_nMaterialCount = 0;
    int m_nBitmapCount = 0;
    uint8_t m_bGenerateSupport = 0;
    uint8_t m_bPriming = 0;
    uint8_t m_bSmooth = 0;
    int m_nXstart = 0, m_nYstart = 0, m_nXend = 0, m_nYend = 0;
    std::array<std::string, kMaxSeriesMaterials> m_sMasks;
    std::array<std::array<uint8_t, 4>, 256> m_Lut{};
    uint8_t m_bGrey = 0;
    uint8_t m_bQueueRestart = 0;
    uint8_t m_bFromZip = 0;
    uint8_t m_bFiveDigits = 0;
    std::string m_sZipPath;
    std::string m_sDescriptor;

private:
    bool ReadShort(const platform::profile::Document& doc);
    bool ReadFull(const platform::profile::Document& doc, bool allowRename);
    void DecideCounterWidth();
    std::string ResolveFile(const std::string& name) const;
    bool ListZip();
    bool EntrySize(const std::string& name, int64_t& size);

    SeriesPrinter m_Printer;
    std::string m_sFolder; // the descriptor's folder, for relative masks
    std::string m_sError;
    // The zip's entries by lower-cased name: uncompressed sizes, listed once.
    bool m_bZipListed = false;
    std::map<std::string, int64_t> m_ZipEntries;
    int64_t m_nZipBytes = 0;
    // The first image of the job: what every later image must match.
    int m_nRefWidth = 0, m_nRefHeight = 0, m_nRefBits = 0;
};

// Descriptor path of a package path: ".zip" (exactly) replaced by ".txt".
std::string SeriesDescriptorPath(const std::string& path);
// Moves every file of `folder` matching the wildcard `mask` whose lower-cased
// name reads prefix + number + ".bmp" to prefix + %04d(add + trunc(number x
// mult + 0.5)) + ".bmp". The matching files are listed before any is moved, and
// no move replaces an existing file. Always true.
bool RenameBitmapSeries(const std::string& folder, const std::string& mask,
                        const std::string& prefix, int add, double mult);

// Exports of the engine: 1 when the descriptor is accepted (its build mode
// stored through `mode` when given), else 0; and 1 when it is accepted and its
// series checks out. Neither renames anything.
extern "C" LAYERSECTION_API int IsImportBitmapsFile(const char* path, uint8_t* mode);
extern "C" LAYERSECTION_API int ValidateImportBitmapsFile(const char* path);
// Starts building the job of `path` to the station's printer on a thread of
// its own (from `startSlice` for a stopped job). `text` is not used. 1 when
// the build started (status and progress as for a tray); 0 when the package
// is not a usable job or a job is being built. showOnly prepares the job for
// showing (status 7) without contacting the printer.
extern "C" LAYERSECTION_API int ImportBitmapsFile(const char* text, const char* path,
                                                  int startSlice, int showOnly);
// The printer the exports and the build read descriptors for: the one a host
// set, else the station's (the model materials of its machine record's
// printer type). ForgetSeriesPrinter goes back to the station's.
void SetSeriesPrinter(const SeriesPrinter& printer);
void ForgetSeriesPrinter();
SeriesPrinter GetSeriesPrinter();
