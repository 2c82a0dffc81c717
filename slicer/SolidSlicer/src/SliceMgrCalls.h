#pragma once
// The layer operations of the slice manager that the exported slicer forwards
// to. They reach the manager through these calls so that each entry answers
// "not produced" (0 or false) while the manager does not offer an operation,
// instead of the library not building: production of layers, their finishing
// passes and the coat pass are added to the manager step by step.
#include "SliceMgr.h"

#include <cstdint>

namespace slicemgr {

template <class M> int MakeSlice(M& m, float z, uint8_t* a, uint8_t* b, uint8_t* c, int type) {
    if constexpr (requires { m.MakeSlice(z, a, b, c, type); })
        return int(m.MakeSlice(z, a, b, c, type));
    else
        return 0;
}

template <class M>
int MakeSliceAlloc(M& m, float z, uint8_t** a, uint8_t** b, uint8_t** c, int type) {
    if constexpr (requires { m.MakeSliceAlloc(z, a, b, c, type); })
        return int(m.MakeSliceAlloc(z, a, b, c, type));
    else
        return 0;
}

template <class M> int MakeZBufSlice(M& m, float z, uint8_t* a, uint8_t* b, uint8_t* c, int type) {
    if constexpr (requires { m.MakeZBufSlice(z, a, b, c, type); })
        return int(m.MakeZBufSlice(z, a, b, c, type));
    else
        return 0;
}

template <class M> int FinishSlice(M& m) {
    if constexpr (requires { m.FinishSlice(); })
        return int(m.FinishSlice());
    else
        return 0;
}

template <class M>
bool OffsetSlice(M& m, uint8_t* a, uint8_t* b, uint8_t* c, bool vacancy, bool airGap) {
    if constexpr (requires { m.OffsetSlice(a, b, c, vacancy, airGap); })
        return bool(m.OffsetSlice(a, b, c, vacancy, airGap));
    else
        return false;
}

template <class M> int UnionOutlineZ(M& m) {
    if constexpr (requires { m.UnionOutlineZ(0); })
        return int(m.UnionOutlineZ(0));
    else if constexpr (requires { m.UnionOutlineZ(); })
        return int(m.UnionOutlineZ());
    else
        return 0;
}

template <class M> int OffsetSupport(M& m, uint8_t* a, uint8_t* b, uint8_t* c, int rows) {
    if constexpr (requires { m.OffsetSupport(a, b, c, rows, true); })
        return int(m.OffsetSupport(a, b, c, rows, true));
    else if constexpr (requires { m.OffsetSupport(a, b, c, true); })
        return int(m.OffsetSupport(a, b, c, true));
    else
        return 0;
}

template <class M>
int SplitCompound(M& m, int bytes, int layer, uint8_t* a, uint8_t* b, uint8_t* c) {
    if constexpr (requires { m.SplitCompound(bytes, layer, a, b, c); })
        return int(m.SplitCompound(bytes, layer, a, b, c));
    else
        return 0;
}

template <class M> int CoatSlice(M& m, uint8_t* third) {
    if constexpr (requires { m.CoatSlice(third); })
        return int(m.CoatSlice(third));
    else
        return 0;
}

} // namespace slicemgr
