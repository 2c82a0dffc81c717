#pragma once
// The parts of the toolkit's text scenes that the scene reader and the
// assembly package reader share: the lines of a file, the header, the matrix
// line and the own lines of a polygon list and a box. Each record ends with a
// line that is exactly ".".
// Thread rule: one thread per reader object.
#include "_QxScene/QxBBox.h"
#include "_QxScene/QxMatrix.h"

#include "qxscene/QxPolygonList.h"

#include <cstdio>
#include <memory>
#include <string>

namespace textscene {

// The lines of a file opened for binary reading. A line holds at most 2047
// characters (a longer one goes on as the next line); trailing CR and LF are
// removed, so CR LF and LF files read alike.
class CLineReader {
public:
    explicit CLineReader(std::FILE* file);
    // False at the end of the file.
    bool Next(std::string& line);
    long Position() const;
    long Size() const { return m_nSize; }
    // Bytes not read yet: no record may promise more lines than these.
    long BytesLeft() const { return m_nSize - Position(); }
    bool AtEnd() const;

private:
    std::FILE* m_pFile;
    long m_nSize = 0;
};

// The header line `magic` followed by "%u.%u"; false unless both numbers stand.
bool ReadHeader(CLineReader& lines, const char* magic);
// The 16 numbers of a matrix line into the cells in the order they stand; the
// cells of missing numbers keep the identity's values.
QxMatrix ParseMatrix(const std::string& line);
// Skips the lines up to and including the line ".".
void SkipToDot(CLineReader& lines);
// The own lines of a polygon list: "V N", V vertex lines "x y z" (missing
// numbers 0) and N index lines. Null for a missing or malformed line, counts
// that the rest of the file cannot hold, or indices the toolkit refuses.
std::shared_ptr<const QxPolygonList> ReadPolygonList(CLineReader& lines);
// The two corner lines of a box; false when one is missing.
bool ReadBox(CLineReader& lines, QxBBox& box);

} // namespace textscene
