#pragma once
// The height index of a mesh: two lists of the triangles sorted by their
// lowest and highest grid z, walked by two cursors, so that stepping from one
// layer to the next touches only the triangles that enter or leave the active
// list. While the index exists, the nx word of every triangle holds its slot
// in the active list (-1 when not listed).
// Thread rule: one thread at a time, with its database.
#include "ActiveTriangleList.h"

#include <cstdint>
#include <memory>
#include <vector>

class Database;

class TriangleZIndex {
public:
#pragma pack(push, 1)
    struct Entry {
        uint16_t key; // grid z of the triangle's lowest or highest vertex
        int32_t triangle;
    };
#pragma pack(pop)
    static_assert(sizeof(Entry) == 6);

    explicit TriangleZIndex(Database* database);

    // Fills and sorts both lists, marks every triangle unlisted. Returns 1.
    int Build(double thickness, double bottom);
    // Brings the active list to the layer that holds `height`.
    void Advance(float height);
    // Back to the state after Build, for a new walk from the bottom.
    void Reset();

    const int32_t* GetActive() const {
        return m_pActive->Entries();
    }
    int32_t GetActiveCount() const {
        return m_pActive->Count();
    }
    const std::vector<Entry>& TopList() const {
        return m_TopList;
    }
    const std::vector<Entry>& BottomList() const {
        return m_BottomList;
    }

private:
    void List(int32_t triangle);
    void Unlist(int32_t triangle);

    std::unique_ptr<ActiveTriangleList> m_pActive;
    std::vector<Entry> m_TopList;
    std::vector<Entry> m_BottomList;
    std::size_t m_nTopCursor = 0;
    std::size_t m_nBottomCursor = 0;
    int32_t m_n = 0;
    Database* m_pDatabase;
    double m_dThickness = 0;
    double m_dBottom = 0;
    int64_t m_nLastLayer = -1;
};
