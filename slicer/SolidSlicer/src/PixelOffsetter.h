#pragma once
// Pixel offsetter: the slicer's own edge processing of one layer when the
// digital offset is off. It edits the model bitmap and a receiving bitmap near
// the model's outline, guided by the contours of the layer, in three passes:
//
//   outline  a band of model pixels along the edge, as wide as the outline band
//            where enough support lies outside, moves into the receiving bitmap;
//            thin walls and edges facing air keep their pixels;
//   vacancy  holes are cut into the middle of thin model walls whose width is
//            covered by the vacancy table;
//   air gap  support pixels (receiving and merged bitmaps) within the air gap of
//            the model's edge are cleared, less where two model edges face each
//            other across a narrow support region.
//
// One pass over one layer: BeginSlice(model, receiving, merged); for every
// contour the pass's edge call for each edge in walking order (the first one
// flagged first) and one more call flagged as the contour's end; then the
// pass's end call, which writes the result back into the bitmaps.
//
// Bitmaps: 1 bit a pixel, 1 = material, leftmost pixel in the most significant
// bit, rows of width / 8 bytes one after another, row 0 first and lowest in y
// (the layer layout when the width is a multiple of 32). Contour points are in
// mm relative to the slicing origin; pixel (k, r) spans [k px, (k + 1) px) x
// [r py, (r + 1) py). Material lies on the left of every edge seen from +z.
//
// Work happens on byte images (one byte a pixel) that mirror the bitmaps; all
// tables and work areas are made by Init and reused for every layer, so the
// passes allocate nothing.
//
// Thread rule: one thread at a time. Everything an offsetter uses is its own
// (or the caller's areas given to SetBuffers), so offsetters of different
// models may run at once on different threads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PixelOffsetter {
public:
    static constexpr int kVacancyPairs = 50;       // entries of the vacancy tables
    static constexpr int kDistanceTableSize = 400; // columns and rows of the distance table
    static constexpr int kMaxBorderDisc = 10000;   // offsets kept in the vacancy border disc
    static constexpr int kImageSlack = 32;         // bytes past the last pixel of an image
    // Limits on the reach of rays and walks (in pixels) and on the radius of the
    // outline band (in pixels): beyond them the tables would take gigabytes, so
    // Init refuses such parameters instead.
    static constexpr int kMaxReachPixels = 16384;
    static constexpr int kMaxBandPixels = 64;

    PixelOffsetter();
    ~PixelOffsetter();
    PixelOffsetter(const PixelOffsetter&) = delete;
    PixelOffsetter& operator=(const PixelOffsetter&) = delete;

    // Empty state: no images, no tables, no caller areas.
    void Reset();

    // Offers caller-owned byte areas of `bytes` bytes each for the support and
    // model images. Each is adopted only while the offsetter holds no image of
    // that kind; it stays the caller's (never freed here) and must outlive the
    // offsetter or the next Reset. Init uses an adopted area only when it holds
    // at least pixelCount + kImageSlack bytes, else it allocates its own image.
    // A caller whose area goes away calls Reset before offering a new one.
    void SetBuffers(uint8_t* otherImage, uint8_t* modelImage, std::size_t bytes);

    // Checks and stores the parameters and builds tables and work areas. Lengths
    // in mm. offsetEdge0 is the outline band (its sign is ignored); offsetEdge1
    // and offsetEdge2 the model-depth ramp; offsetEdge3 and offsetEdge4 the
    // outside-support ramp; step the bridging length of the vacancy clearance
    // test (0.1). vacancyDist and vacancySize are the vacancy tables of
    // kVacancyPairs entries each, or null. The slice manager passes 1 as mode;
    // it selects nothing. Returns 1, or 0 with Reason() set and no areas held
    // (caller areas excepted). A second Init with the same parameters keeps the
    // tables and only clears the images.
    int Init(int width, int height, double px, double py, double offsetEdge0, double offsetEdge1,
             double offsetEdge2, double offsetEdge3, double offsetEdge4, double step,
             double minRemainSupport, double airGapSize, const double* vacancyDist,
             const double* vacancySize, double vacancyBorderDist, double vacancyMaxSupportDepth,
             int mode);

    // Frees every owned area and table; caller areas stay adopted.
    void Release();

    // receiving |= merged; the byte images take the model and receiving bitmaps.
    // merged may be null (nothing to merge). The three bitmaps must stay valid
    // until the pass's end call.
    void BeginSlice(uint8_t* model, uint8_t* receiving, uint8_t* merged);

    // Outline pass over one edge (x0, y0) -> (x1, y1) or one contour end. The
    // pass index changes nothing; with skip set nothing happens. Returns 1.
    int OutlineEdge(double x0, double y0, double x1, double y1, bool first, bool contourEnd,
                    int pass, bool skip);
    // Model pixels of the band go to the receiving bitmap; both bitmaps written.
    void EndOutline();

    // Vacancy pass over one edge or contour end. Returns 1.
    int VacancyEdge(double x0, double y0, double x1, double y1, bool first, bool contourEnd,
                    int pass);
    // Completes the vacancies row by row and writes the model and receiving bitmaps.
    void EndVacancy();

    // Air-gap pass over one edge or contour end. Returns 1.
    int TrimEdge(double x0, double y0, double x1, double y1, bool first, bool contourEnd, int pass);
    // Clears the air gap in the receiving and merged bitmaps; the model bitmap is not touched.
    void EndTrim();

    int HasVacancyTable() const { return m_bVacancyTable; }
    bool IsReady() const { return m_bReady != 0; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    std::size_t PixelCount() const { return m_nPixelCount; }
    int ListCapacity() const { return m_nListCapacity; }
    // Why the last Init failed (empty after a success).
    const std::string& Reason() const { return m_sReason; }

private:
    struct Pixel {
        int32_t x;
        int32_t y;
    };
    // A straight pixel line through (0, 0), symmetric about its centre.
    struct Ray {
        std::vector<Pixel> offsets; // 2 centre + 1 entries, offsets[centre] = (0, 0)
        std::vector<double> outer;  // per step from the centre: depth through that pixel
        std::vector<double> inner;  // per step from the centre: depth up to that pixel
        int centre = 0;
    };
    struct SectorEntry {
        int32_t dx;
        int32_t dy;
        double projection;
    };
    // An edge of the outline pass as the corner fill needs it.
    struct EdgeState {
        double ux = 0, uy = 0, nx = 0, ny = 0;
        int direction = 0;
        int side = 0; // 0: no usable edge
        Pixel firstPixel{0, 0};
        Pixel lastPixel{0, 0};
    };
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    using Area = std::unique_ptr<uint8_t, FreeDeleter>;

    // The inputs of Init, kept to recognise a repeated Init.
    struct Settings {
        int width = 0, height = 0;
        double px = 0, py = 0, edge0 = 0, edge1 = 0, edge2 = 0, edge3 = 0, edge4 = 0;
        double step = 0, minRemainSupport = 0, airGapSize = 0;
        bool hasVacancy = false;
        double vacancyDist[kVacancyPairs] = {};
        double vacancySize[kVacancyPairs] = {};
        double borderDist = 0, maxSupportDepth = 0;
        bool operator==(const Settings&) const = default;
    };

    // ---- set-up (PixelOffsetter.cpp) ----
    bool Fail(const char* reason);
    bool CheckParameters(const Settings& s);
    bool SetUpVacancy(const Settings& s);
    bool ComputeSizes();
    bool AllocateAreas();
    void FillDistanceTable();
    bool BuildRays();
    bool BuildSectors();
    void BuildBorderDisc();
    void ClearImages();

    // ---- shared helpers (PixelOffsetter.cpp) ----
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }
    std::size_t Index(int x, int y) const { return std::size_t(y) * std::size_t(m_nWidth) + x; }
    // Length in mm of a pixel offset of di columns and dj rows (any size).
    double Distance(int di, int dj) const;
    // Pixels of the line from (x0, y0) mm along (ux, uy) for length mm; at most
    // m_nListCapacity. Returns the count written to out.
    int DrawLine(double x0, double y0, double ux, double uy, double length, Pixel* out) const;
    static int DirectionIndex(double x, double y);
    // Unit direction and left normal of an edge; false for edges shorter than 1e-7 mm.
    static bool UnitVectors(double x0, double y0, double x1, double y1, double& ux, double& uy,
                            double& nx, double& ny, double& length);
    static void Unpack(const uint8_t* bits, uint8_t* image, std::size_t pixels);
    static void Pack(const uint8_t* image, uint8_t* bits, std::size_t pixels);
    bool BorderDiscInModel(int x, int y) const;
    // Value of the vacancy table for a wall width in mm.
    double VacancyLookup(double width) const;
    bool Working() const { return m_bReady && m_bSliceBegun; }

    // ---- outline pass (PixelOffsetterOutline.cpp) ----
    // Moves the drawn edge pixels onto the model's edge along the ray; returns
    // the pixels kept and the vote of the sides found (+: material towards
    // increasing ray indices).
    int SnapEdgePixels(int count, const Ray& ray, int& vote);
    bool AllNeighboursSet(int x, int y) const;
    void Paint(Pixel p, int degree, int sign, bool cornerRay);
    void FillCorner(const EdgeState& previous, const EdgeState& current, Pixel corner);

    // ---- vacancy pass (PixelOffsetterVacancy.cpp) ----
    void MeasureWallAt(double qx, double qy, double perpX, double perpY);
    bool ClearanceAllows(double seedX, double seedY, double perpX, double perpY, int forwardEnd,
                         int backwardEnd) const;
    int ClearanceWalk(double seedX, double seedY, double perpX, double perpY, int from, int sign,
                      double stepLength, bool& open) const;
    void MarkRunMiddles();
    void CompleteRun(int row, int q, int p);

    // ---- air-gap pass (PixelOffsetterTrim.cpp) ----
    // Pixel k of the normal ray translated to c, clamped into the image.
    Pixel RayPixelAt(Pixel c, int k) const;
    bool FindModelEdge(Pixel c, int count, int& edgeIndex, int& modelSign) const;
    void MarkGap(Pixel c, int count, int edgeIndex, int modelSign);

    // Flags and sizes.
    int m_bReady = 0;
    int m_bSliceBegun = 0;
    int m_bCornerDiscs = 0;
    int m_bVacancyTable = 0;
    int m_bClearanceTest = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::size_t m_nPixelCount = 0;
    int m_nSearchDepth = 0;
    int m_nListCapacity = 0;
    std::string m_sReason;
    Settings m_Settings;

    // Parameter block (mm).
    double m_dPx = 0, m_dPy = 0;
    double m_dHalfPixel = 0, m_dDiag = 0;
    double m_dBand = 0;
    double m_dDepthLow = 0, m_dDepthHigh = 0;
    double m_dSupportLow = 0, m_dSupportHigh = 0;
    float m_fStep = 0;
    float m_fStepSquare = 0;
    double m_dRayReach = 0;
    double m_dGap = 0, m_dMinSupport = 0, m_dGapSearch = 0, m_dGapShareLimit = 0, m_dGapReach = 0;
    double m_dBorderDist = 0, m_dMaxSupportDepth = 0;

    // Vacancy table and its derived values.
    int m_nVacancyPairs = 0; // pairs with a non-zero value
    double m_VacancyKeys[kVacancyPairs + 1] = {};
    double m_VacancyValues[kVacancyPairs + 1] = {};
    double m_dVacMin = 0, m_dVacMax = 0, m_dMaxValue = 0;
    int m_nVacMinPx = 0, m_nVacMaxPx = 0, m_nMaxSupportPx = 0, m_nWallSearchPx = 0, m_nClearPx = 0;
    std::vector<Pixel> m_BorderDisc;

    // Byte images: pixelCount + kImageSlack bytes each.
    uint8_t* m_pModelImage = nullptr;
    uint8_t* m_pOtherImage = nullptr;
    uint8_t* m_pMarkImage = nullptr;
    Area m_OwnModel, m_OwnOther, m_OwnMark;
    uint8_t* m_pCallerModel = nullptr;
    uint8_t* m_pCallerOther = nullptr;
    std::size_t m_nCallerModelBytes = 0;
    std::size_t m_nCallerOtherBytes = 0;

    // Bitmaps of the current slice.
    uint8_t* m_pModelBits = nullptr;
    uint8_t* m_pReceivingBits = nullptr;
    uint8_t* m_pMergedBits = nullptr;

    // Tables.
    std::vector<float> m_DistanceTable;              // kDistanceTableSize^2, entry i * size + j
    std::vector<Ray> m_Rays;                         // one per whole degree 0..179
    std::vector<std::vector<SectorEntry>> m_Sectors; // one per degree 0..359 when corner discs

    // Work lists (listCapacity entries each) and the run list of the vacancy pass.
    std::vector<Pixel> m_EdgePixels;
    std::vector<Pixel> m_RayPixels;
    std::vector<Pixel> m_RunList; // 2 * wallSearch slots + 1, filled from the middle slot
    int m_nRunFirst = 0, m_nRunLast = 0;

    // Corner state of the outline pass.
    EdgeState m_FirstEdge;
    EdgeState m_PreviousEdge;
};
