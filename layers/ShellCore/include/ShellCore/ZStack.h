#pragma once
// Z stack cells: one packed counter per pixel column that tells how far, in
// layers (or coarse z steps), the current layer is from the nearest layer in
// which the column is marked, as the window of layers moves up.
//
// A cell packs three fields in one unsigned integer:
//   ahead mask  bit k set: the layer k+1 steps ahead is marked;
//   D           distance to the nearest marked layer at, ahead of or behind
//               the current one; MaxVal means none within reach;
//   U           distance to the nearest marked layer at or behind the current
//               one; MaxVal when none.
// Invariant: D <= U, and D == 0 implies U == 0.
//
// Thread rule: values; no shared state.
#include <algorithm>
#include <cstdint>

namespace ShellLib {

inline constexpr uint16_t Z16_DownMask = 0xFF;
inline constexpr uint16_t Z16_DistMask = 0xF00;
inline constexpr int Z16_DistShift = 8;
inline constexpr uint16_t Z16_UpDistMask = 0xF000;
inline constexpr int Z16_UpDistShift = 12;
inline constexpr int Z16_MaxVal = 9;

inline constexpr uint32_t Z32_DownMask = 0x3FFFFF;
inline constexpr uint32_t Z32_DistMask = 0x7C00000;
inline constexpr int Z32_DistShift = 22;
inline constexpr uint32_t Z32_UpDistMask = 0xF8000000;
inline constexpr int Z32_UpDistShift = 27;
inline constexpr int Z32_MaxVal = 23;

inline constexpr uint64_t Z64_DownMask = 0xFFFFFFFFFFFFF;
inline constexpr uint64_t Z64_DistMask = 0x3F0000000000000;
inline constexpr int Z64_DistShift = 52;
inline constexpr uint64_t Z64_UpDistMask = 0xFC00000000000000;
inline constexpr int Z64_UpDistShift = 58;
inline constexpr int Z64_MaxVal = 53;

// The cell types, by how many layers the window must span.
enum class ZStackMethod : int32_t { Z16 = 1, Z32 = 2, Z64 = 3, RL = 4 };

template <class U, U DownMask, int MaskBits, U DistMask, int DistShift, U UpMask, int UpShift,
          int MaxVal>
class ZStackCell {
public:
    using Value = U;
    static constexpr int kMaskBits = MaskBits;

    U m_Value = 0;

    // U = D = MaxVal, mask empty.
    void Init() { m_Value = Pack(0, MaxVal, MaxVal); }

    // The layer h steps from the current one (h < 0 behind) is marked. A mark
    // beyond the mask's width keeps only its effect on D.
    void MarkHeight(int h) {
        U mask = m_Value & DownMask;
        int d = Dist();
        int up = UpDist();
        if (h > 0) {
            if (h <= MaskBits)
                mask |= U(1) << (h - 1);
            d = std::min(d, h);
        } else if (h < 0) {
            up = std::min(up, -h);
            d = std::min(d, -h);
        } else {
            up = 0;
            d = 0;
        }
        m_Value = Pack(mask, d, up);
    }

    // Moves the window up by one step.
    void Advance() {
        const U mask = m_Value & DownMask;
        int d = Dist();
        int up = UpDist();
        if (mask != 0) {
            if (d < up)
                --d;
            else if (d > 0 && ((mask >> (d - 1)) & 1))
                --d;
            else if (d < MaskBits && ((mask >> d) & 1))
                ;
            else
                d = std::min(d + 1, MaxVal); // MaxVal only when fed marks beyond the mask
        } else {
            d = std::min(d + 1, MaxVal);
        }
        up = d == 0 ? 0 : std::min(up + 1, MaxVal);
        m_Value = Pack(mask >> 1, d, up);
    }

    int GetDist() const { return Dist(); }
    int GetUpDist() const { return UpDist(); }
    U GetMask() const { return m_Value & DownMask; }
    static int GetMaxDist() { return MaxVal; }

private:
    int Dist() const { return int((m_Value & DistMask) >> DistShift); }
    int UpDist() const { return int((m_Value & UpMask) >> UpShift); }
    static U Pack(U mask, int d, int up) {
        return U(mask | (U(d) << DistShift) | (U(up) << UpShift));
    }
};

using ZStack16 = ZStackCell<uint16_t, Z16_DownMask, 8, Z16_DistMask, Z16_DistShift, Z16_UpDistMask,
                            Z16_UpDistShift, Z16_MaxVal>;
using ZStack32 = ZStackCell<uint32_t, Z32_DownMask, 22, Z32_DistMask, Z32_DistShift, Z32_UpDistMask,
                            Z32_UpDistShift, Z32_MaxVal>;
using ZStack64 = ZStackCell<uint64_t, Z64_DownMask, 52, Z64_DistMask, Z64_DistShift, Z64_UpDistMask,
                            Z64_UpDistShift, Z64_MaxVal>;

// The member for windows too deep for 64 bits: it keeps nothing.
class ZStackRL {
public:
    void Init() {}
    void MarkHeight(int) {}
    void Advance() {}
    int GetDist() const { return -1; }
};

} // namespace ShellLib
