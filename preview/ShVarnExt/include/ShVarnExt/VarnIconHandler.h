#pragma once
// The picture of a model assembly package (".vrndf", ".vdf": a zip archive
// holding the assembly and its picture "preview.bmp") for file managers: the
// package's own preview, shrunk to the size asked for.
//
// Thread rule: one thread at a time per object; objects are independent.
#include "ShVarnExt/ShVarnExtExport.h"

#include "platform/Image.h"

#include <cstdint>
#include <string>

class SHVARNEXT_API CVarnIconHandler {
public:
    // Below this size the file manager's own icon is shown: the package is
    // not opened.
    static constexpr int kMinIconSize = 32;
    // The preview item is read by its name, never larger than this.
    static constexpr uint64_t kMaxPreviewBytes = 64ull << 20;

    void Load(const std::string& path) { m_sPath = path; }
    const std::string& Path() const { return m_sPath; }

    // The package's "preview.bmp" (found wherever it lies in the archive);
    // false with the reason when there is no package, no such item, an item
    // the archive checks refuse or one that is no readable bitmap.
    bool ReadPreview(platform::image::RgbImage& picture, std::string& error) const;
    // The preview scaled to `size` pixels on its longer side (never enlarged)
    // and written as a PNG file, whole or not at all.
    bool Extract(int size, const std::string& pngPath, std::string& error) const;

private:
    std::string m_sPath;
};

// The picture scaled so that its longer side is `size` pixels (the other
// side rounded, at least 1); a picture no larger is returned as it is. Each
// pixel is the mean of the block of source pixels it covers.
SHVARNEXT_API platform::image::RgbImage ScaleToFit(const platform::image::RgbImage& picture,
                                                   int size);
