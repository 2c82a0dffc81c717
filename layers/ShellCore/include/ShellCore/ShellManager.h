#pragma once
// One per tray: the tray's printing resolution and the cache of ellipse
// brushes that every model of the tray stamps its shells with.
//
// An ellipse brush set holds one filled ellipse of radii (rx, ry) pixels in 32
// copies shifted by 0..31 pixels, each row a run of whole 32-bit words in
// layer-bitmap bit order, so stamping is a word-wise OR without bit shifts.
//
// Thread rule: any thread. Models of one tray are shelled on several threads
// at once; every cache look-up and insertion is made under the manager's lock.
// A brush set, once made, is never moved or freed before the manager is
// destroyed, so callers keep the pointer and stamp without locking.
#include "ShellCore/ShellCoreExport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace ShellLib {

class EllipseBrushSet;

class SHELLCORE_API ShellManager {
public:
    // Resolutions in dots per inch (z: layers per inch).
    ShellManager(float dpiX, float dpiY, float dpiZ);
    ~ShellManager();
    ShellManager(const ShellManager&) = delete;
    ShellManager& operator=(const ShellManager&) = delete;

    // Millimetres to pixels: floor(mm / 25.4 * dpi + 0.5), half up also below 0.
    int GetPixX(float mm) const;
    int GetPixY(float mm) const;
    int GetPixZ(float mm) const;

    float GetResolutionX() const { return m_fResX; }
    float GetResolutionY() const { return m_fResY; }
    float GetResolutionZ() const { return m_fResZ; }

    // out[j] (j = 0..ry) = half-width in pixels of the ellipse's row at
    // vertical offset j. The half-axes are enlarged by half a pixel, so radius
    // r covers the pixel centres within r + 0.5 along the axes. out holds ry+1.
    static void GetEllipseSegments(int rx, int ry, int* out);

    // The brush of (rx, ry) whose shift puts the ellipse centre on pixel
    // column x when its first word is laid on bitmap word firstWord (which can
    // be negative); endWord is one past the word of the rightmost pixel. The
    // brush has 2*ry+1 rows of EllipseRowWords(rx) words. Null for negative
    // radii or when the brushes cannot be allocated.
    const uint32_t* GetEllipse(int x, int rx, int ry, int& firstWord, int& endWord);

    // ORs into out the ellipse of radii (rx, ry) centred on pixel (x, y),
    // restricted to the pixels set in mask and clipped to the bitmap (width a
    // multiple of 32 pixels, rows of width/32 words).
    void DrawEllipse(int x, int y, int rx, int ry, int width, int height, const uint32_t* mask,
                     uint32_t* out);

    // Words in one brush row of radius rx: enough for 2*rx+1 pixels starting
    // at any bit of the first word.
    static int EllipseRowWords(int rx) { return (2 * rx + 63) / 32; }

    // The brush set of (rx, ry), made on first use; one lock per call. Null
    // for negative radii or when it cannot be allocated.
    const EllipseBrushSet* GetEllipseSet(int rx, int ry);

private:
    float m_fResX;
    float m_fResY;
    float m_fResZ;
    std::mutex m_Mutex; // guards m_Ellipses
    std::map<std::pair<int, int>, std::unique_ptr<EllipseBrushSet>> m_Ellipses;
};

} // namespace ShellLib
