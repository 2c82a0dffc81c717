#pragma once
// The triangles whose height range holds the current layer. Removal leaves a
// hole (-1) so the others keep their slots; Compact closes the holes.
// Thread rule: one thread at a time.
#include <cstdint>
#include <vector>

class ActiveTriangleList {
public:
    ActiveTriangleList() { m_Entries.reserve(100); }

    // Returns the slot of the appended triangle.
    int32_t Append(int32_t triangle);
    // 1 done; 0 for a slot outside the used entries (nothing changes).
    int Remove(int32_t slot);
    // Closes the holes keeping order; moved(triangle, newSlot) is called for
    // every entry that moves.
    template <typename Moved> void Compact(Moved moved);

    const int32_t* Entries() const { return m_Entries.data(); }
    int32_t Count() const { return int32_t(m_Entries.size()); }
    int32_t Holes() const { return m_nHoles; }

private:
    std::vector<int32_t> m_Entries;
    int32_t m_nHoles = 0;
};

template <typename Moved> void ActiveTriangleList::Compact(Moved moved) {
    int32_t write = 0;
    for (int32_t read = 0; read < Count(); ++read) {
        const int32_t triangle = m_Entries[read];
        if (triangle < 0)
            continue;
        if (read != write) {
            m_Entries[write] = triangle;
            moved(triangle, write);
        }
        ++write;
    }
    m_Entries.resize(write);
    m_nHoles = 0;
}
