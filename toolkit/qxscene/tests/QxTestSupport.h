#pragma once
// Helpers of the toolkit scene tests: a fresh folder per test (also the
// temporary, data and ini folders of the code under test), STL files written
// here from corner lists, and a sink that writes down every notification.
#include "qxscene/QxScene.h"

// The scene tests' own helpers, found from this folder whatever the
// including program's include path.
#include "../../../scene/_QxScene/tests/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qxtest {

// A fresh folder per test, as the scene tests make it.
using TempDir = scenetest::TempDir;

// Triangles as nine floats each (three corners).
using Soup = std::vector<float>;

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1), wound outwards.
inline Soup BoxSoup(float x0, float y0, float z0, float x1, float y1, float z1) {
    const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}};
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    Soup s;
    for (const auto& q : quads)
        for (int t : {0, 2})
            for (int k : {q[0], q[t == 0 ? 1 : 2], q[t == 0 ? 2 : 3]})
                s.insert(s.end(), {c[k][0], c[k][1], c[k][2]});
    return s;
}

// `declared`: the header's facet count, -1 for the number written.
inline void WriteBinaryStl(const std::string& path, const Soup& soup, int64_t declared = -1) {
    std::ofstream out(path, std::ios::binary);
    char header[80] = "binary test model";
    out.write(header, 80);
    const uint32_t count = declared < 0 ? uint32_t(soup.size() / 9) : uint32_t(declared);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t t = 0; t + 9 <= soup.size(); t += 9) {
        const float normal[3] = {0, 0, 0};
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(normal), 12);
        out.write(reinterpret_cast<const char*>(&soup[t]), 36);
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

inline void WriteTextStl(const std::string& path, const Soup& soup) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "solid test\n");
    for (std::size_t t = 0; t + 9 <= soup.size(); t += 9) {
        std::fprintf(f, " facet normal 0 0 0\n  outer loop\n");
        for (int k = 0; k < 3; ++k)
            std::fprintf(f, "   vertex %.9g %.9g %.9g\n", double(soup[t + 3 * k]),
                         double(soup[t + 3 * k + 1]), double(soup[t + 3 * k + 2]));
        std::fprintf(f, "  endloop\n endfacet\n");
    }
    std::fprintf(f, "endsolid test\n");
    std::fclose(f);
}

// Writes down each notification as "slot args" with node numbers.
class Recorder : public QxEvents {
public:
    explicit Recorder(QxScene* scene, int priority = 0, std::vector<std::string>* log = nullptr,
                      const char* tag = "")
        : QxEvents(scene, 1, 0), m_pLog(log ? log : &m_Own), m_sTag(tag) {
        SetPriority(priority);
    }
    std::vector<std::string>& Log() { return *m_pLog; }
    // Slots that answer 0 (refuse) from now on.
    std::vector<int> refuse;

    void OnOpenDocument() override { Put("1"); }
    void OnSaveDocument(const char*) override { Put("2"); }
    void OnCloseDocument() override { Put("3"); }
    void OnSelectChanged() override { Put("5"); }
    int OnNodesDragStart() override { return Ask(7, nullptr); }
    int OnNodeDragStart(QxNode* n) override { return Ask(8, n); }
    int OnNodeDrag(QxNode* n, const QxMatrix&) override { return Ask(9, n); }
    void OnNodeDragEnd(QxNode* n) override { Put("10", n); }
    void OnNodesDragEnd() override { Put("11"); }
    int OnNodeChangingMatrix(QxNode* n, const QxMatrix&) override { return Ask(12, n); }
    void OnNodeChangedMatrix(QxNode* n) override { Put("13", n); }
    void OnNodeChangedMatrix(QxNode* n, const QxMatrix&) override { Put("14", n); }
    int OnNodeChangingParent(QxNode* n, QxNode*) override { return Ask(15, n); }
    void OnNodeChangedParent(QxNode* n) override { Put("16", n); }
    void OnNodeAddStart(QxNode* n) override { Put("17", n); }
    void OnNodeAdded(QxNode* n) override { Put("18", n); }
    void OnNodeAddEnd(QxNode* n) override { Put("19", n); }
    void OnNodeDeleteStart(QxNode* n) override { Put("20", n); }
    void OnNodeDelete(QxNode* n) override { Put("21", n); }
    void OnNodeDeleteEnd() override { Put("22"); }
    int OnNodeReplacing(QxNode* n) override { return Ask(23, n); }
    void OnNodeReplaced(QxNode* n) override { Put("24", n); }
    void OnNodeShown(QxNode* n) override { Put("25", n); }
    void OnNodeHidden(QxNode* n) override { Put("26", n); }
    void OnNodeUserDataChanged(QxNode* n, const char* s, const char* k) override {
        Put("27", n, std::string(" ") + s + "@" + k);
    }
    void OnSceneUserDataChanged(const char* s, const char* k) override {
        Put(std::string("28 ") + s + "@" + k);
    }
    void OnBatchStart(const char* name) override { Put(std::string("33 ") + name); }
    void OnBatchEnd(const char* name) override { Put(std::string("34 ") + name); }
    void OnUndoStart(const char* name) override { Put(std::string("35 ") + name); }
    void OnUndoEnd(const char* name) override { Put(std::string("36 ") + name); }
    void OnRedoStart(const char* name) override { Put(std::string("37 ") + name); }
    void OnRedoEnd(const char* name) override { Put(std::string("38 ") + name); }
    void OnSilentStart() override { Put("39"); }
    void OnSilentEnd() override { Put("40"); }

private:
    void Put(const std::string& text, const QxNode* n = nullptr, const std::string& tail = "") {
        m_pLog->push_back(m_sTag + text + (n ? " " + std::to_string(n->GetNumber()) : "") + tail);
    }
    int Ask(int slot, QxNode* n) {
        Put(std::to_string(slot), n);
        for (int r : refuse)
            if (r == slot)
                return 0;
        return 1;
    }
    std::vector<std::string> m_Own;
    std::vector<std::string>* m_pLog;
    std::string m_sTag;
};

} // namespace qxtest
