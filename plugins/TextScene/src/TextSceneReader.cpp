/*
 * Reads text scene records line by line from an open C file. CLineReader supplies stripped lines
 * and the count of bytes left; the free functions take their lines from it in file order, so each
 * call starts where the last one stopped. A failed read does not move back to where it began.
 */
#include "TextScene/TextSceneReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace textscene {

// The size is measured by seeking to the end, and the rewind then puts the first Next at the start
// of the file. If the seek fails the size stays 0.
CLineReader::CLineReader(std::FILE* file) : m_pFile(file) {
    if (std::fseek(file, 0, SEEK_END) == 0)
        m_nSize = std::max(0L, std::ftell(file));
    std::rewind(file);
}

bool CLineReader::Next(std::string& line) {
    char buffer[2048];
    if (!std::fgets(buffer, sizeof buffer, m_pFile))
        return false;
    std::size_t length = std::strlen(buffer);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
        --length;
    line.assign(buffer, length);
    return true;
}

long CLineReader::Position() const {
    return std::max(0L, std::ftell(m_pFile));
}

// The end shows only when a read is tried, so one character is taken and pushed back.
bool CLineReader::AtEnd() const {
    const int c = std::fgetc(m_pFile);
    if (c == EOF)
        return true;
    std::ungetc(c, m_pFile);
    return false;
}

bool ReadHeader(CLineReader& lines, const char* magic) {
    std::string line;
    if (!lines.Next(line))
        return false;
    const std::size_t length = std::strlen(magic);
    unsigned major = 0, minor = 0;
    // The comparison must come first: it fails for a line shorter than `magic`, which keeps the
    // offset into the line within its text.
    return line.compare(0, length, magic) == 0 &&
           std::sscanf(line.c_str() + length, "%u.%u", &major, &minor) == 2;
}

QxMatrix ParseMatrix(const std::string& line) {
    QxMatrix m;
    float* c = m.Data();
    std::sscanf(line.c_str(), "%g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g", &c[0], &c[1],
                &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &c[12],
                &c[13], &c[14], &c[15]);
    return m;
}

void SkipToDot(CLineReader& lines) {
    std::string line;
    // A record without its "." is skipped to the end of the file.
    while (lines.Next(line) && line != ".") {
    }
}

std::shared_ptr<const QxPolygonList> ReadPolygonList(CLineReader& lines) {
    std::string line;
    int vertexCount = 0, indexCount = 0;
    if (!lines.Next(line) || std::sscanf(line.c_str(), "%d %d", &vertexCount, &indexCount) != 2)
        return nullptr;
    // Every vertex and index has a line of at least one byte: counts beyond
    // the bytes left are a damaged file, not a reason to allocate.
    if (vertexCount < 0 || indexCount < 0 ||
        long(vertexCount) + long(indexCount) > lines.BytesLeft() + 1)
        return nullptr;
    // With 6 bytes left, counts 4 and 3 pass the test above (7 > 7 is false), while 4 and 4 are
    // refused.
    std::vector<float> vertices(3 * std::size_t(vertexCount), 0.0f);
    for (int i = 0; i < vertexCount; ++i) {
        if (!lines.Next(line))
            return nullptr;
        float* v = &vertices[3 * std::size_t(i)];
        std::sscanf(line.c_str(), "%g %g %g", &v[0], &v[1], &v[2]);
    }
    std::vector<int32_t> indices(std::size_t(indexCount), 0);
    for (int i = 0; i < indexCount; ++i) {
        int index = 0;
        if (!lines.Next(line) || std::sscanf(line.c_str(), "%d", &index) != 1)
            return nullptr;
        indices[std::size_t(i)] = index;
    }
    return QxPolygonList::FromPolygons(std::move(vertices), indices);
}

bool ReadBox(CLineReader& lines, QxBBox& box) {
    float corner[2][3] = {};
    std::string line;
    for (auto& c : corner) {
        if (!lines.Next(line))
            return false;
        std::sscanf(line.c_str(), "%g %g %g", &c[0], &c[1], &c[2]);
    }
    // The corners may stand in any order: "5 0 0" and "1 2 3" give x from 1 to 5.
    box.minX = std::min(corner[0][0], corner[1][0]);
    box.minY = std::min(corner[0][1], corner[1][1]);
    box.minZ = std::min(corner[0][2], corner[1][2]);
    box.maxX = std::max(corner[0][0], corner[1][0]);
    box.maxY = std::max(corner[0][1], corner[1][1]);
    box.maxZ = std::max(corner[0][2], corner[1][2]);
    return true;
}

} // namespace textscene
