#include "SolidSlicer/Database.h"
#include "PendingNormals.h"
#include "SlicerParallel.h"

#include "SolidSlicer/HeldMeshes.h"
#include "SolidSlicer/ProcessState.h"
#include "platform/Heap.h"

#include <algorithm>
#include <cstring>
#include <vector>

Database::Database(int progressId) : m_nProgressId(progressId), m_bUseSse(IsPentium3CPU()) {}

Database::~Database() = default;

void Database::ReleaseArrays() {
    m_pDeferred.reset();
    m_pPendingNormals.reset();
    m_pVertices.reset();
    m_pGridVertices.reset();
    m_pTriangles.reset();
    m_nVertices = m_nVertexCapacity = 0;
    m_nTriangles = m_nTriangleCapacity = 0;
}

void Database::Copy(const Database& source) {
    source.WriteNormals();
    ReleaseArrays();
    m_pVertices = std::make_unique<Vertex[]>(source.m_nVertices + 1);
    if (source.m_pVertices)
        std::copy_n(source.m_pVertices.get(), source.m_nVertices, m_pVertices.get());
    m_nVertices = source.m_nVertices;
    m_pTriangles = std::make_unique<Triangle[]>(source.m_nTriangles);
    std::copy_n(source.m_pTriangles.get(), source.m_nTriangles, m_pTriangles.get());
    m_nTriangles = source.m_nTriangles;
    m_pszPath = source.m_pszPath;
    m_bCheckPass = source.m_bCheckPass;
}

void Database::Scale(float sx, float sy, float sz) {
    for (int32_t i = 0; i < m_nVertices && m_pVertices; ++i) {
        m_pVertices[i].x *= sx;
        m_pVertices[i].y *= sy;
        m_pVertices[i].z *= sz;
    }
}

std::unique_ptr<Triangle[]> Database::SetTriangles(std::unique_ptr<Triangle[]> triangles,
                                                   int32_t count) {
    WriteNormals(); // the array handed back is whole
    std::unique_ptr<Triangle[]> old = std::move(m_pTriangles);
    m_pTriangles = std::move(triangles);
    m_nTriangles = count;
    m_nTriangleCapacity = count;
    return old;
}

void Database::KeepTriangles(const std::vector<uint8_t>& keep, int32_t kept) {
    // Moved down in place (a kept triangle never goes later): a big model's
    // triangles are not held twice to drop a few of them. A large array is
    // closed up in parts on threads, each part to its own start, then the
    // parts' runs move down in order (a run only ever lands on the runs
    // before it, which have moved already).
    Triangle* triangles = m_pTriangles.get();
    const int parts = slicerparallel::PartsFor(m_nTriangles, 65536);
    std::vector<int32_t> runs(static_cast<std::size_t>(parts), 0);
    slicerparallel::RunParts(parts, m_nTriangles, [&](int part, int64_t begin, int64_t end) {
        int64_t n = begin;
        for (int64_t i = begin; i < end; ++i) {
            triangles[n] = triangles[i];
            n += keep[std::size_t(i)] != 0;
        }
        runs[std::size_t(part)] = int32_t(n - begin);
    });
    int64_t n = 0;
    for (int part = 0; part < parts; ++part) {
        const int64_t begin = slicerparallel::PartBegin(m_nTriangles, parts, part);
        const std::size_t run = std::size_t(runs[std::size_t(part)]);
        if (n != begin)
            std::memmove(triangles + n, triangles + begin, run * sizeof(Triangle));
        n += int64_t(run);
    }
    m_nTriangles = kept;
    // With most of them gone the dropped ones' pages are given back where
    // they lie: a shorter copy made beside the array would hold the kept
    // ones twice for a moment, the highest a large model's preparation
    // reaches. The array keeps its length (the pages past the kept ones
    // come back as zeros should it grow again).
    if (int64_t(kept) * 4 < int64_t(m_nTriangleCapacity) * 3)
        platform::heap::ReleasePages(m_pTriangles.get() + kept,
                                     std::size_t(m_nTriangleCapacity - kept) * sizeof(Triangle));
}

int32_t Triangle::Slot() const {
    int32_t slot;
    std::memcpy(&slot, &nx, sizeof(slot));
    return slot;
}

void Triangle::SetSlot(int32_t slot) {
    std::memcpy(&nx, &slot, sizeof(slot));
}
