/*
 * Turns the file header, chunk headers and fields into text or binary and back. A field's Write
 * appends to a string and its Read draws on a VTFInput, both switching on the form. VTFInput keeps
 * a budget, m_nRemaining, which BeginChunk sets and the lines or bytes taken lower, so fields
 * cannot run into the next chunk. ReadHeader stands outside that budget and belongs between
 * chunks, once SkipRest has used up the last one. A failed Read may already have changed the
 * field, so its value counts only after true.
 */
#include "VTFField.h"

#include "platform/Scan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>
#include <vector>

namespace {

constexpr char kMagic[] = "Quintrel";

void AppendLine(std::string& out, const std::string& line) {
    out += line;
    out += "\r\n";
}

// Copies the value as it lies in memory, which is the file's byte order because the header insists
// on a little-endian machine.
template <class T> void AppendRaw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A value the text form can carry on one line.
bool FitsTextLine(const std::string& value) {
    // A line end inside the value would split it in two and upset the chunk's line count.
    return value.find_first_of("\r\n") == std::string::npos;
}

bool ReadBinaryString(VTFInput& in, std::string& value) {
    uint16_t length = 0;
    if (!in.ReadBytes(&length, sizeof length))
        return false;
    // The whole declared length is consumed even when the value is cut: a length of 1500 keeps
    // 1023 bytes and skips 477, so the next field starts in the right place.
    const std::size_t kept = std::min<std::size_t>(length, kVTFMaxValue);
    value.assign(kept, '\0');
    return in.ReadBytes(value.data(), kept) && in.SkipBytes(int64_t(length) - int64_t(kept));
}

void WriteBinaryString(std::string& out, const std::string& value) {
    // The length fits 16 bits because the callers refuse values above kVTFMaxValue first.
    AppendRaw(out, uint16_t(value.size()));
    out += value;
}

const char* const kAxisLabels[4] = {"Center", "X Axis", "Y Axis", "Z Axis"};

// "label x y z", the numbers as "%g" writes them, and the line's end.
void AppendNumbersLine(std::string& out, const char* label, const float* values, int count,
                       int precision) {
    // Matrix columns and triples pass a null label and get the numbers alone.
    if (label) {
        out += label;
        out += ' ';
    }
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        AppendVTFNumber(out, double(values[i]), precision);
    }
    out += "\r\n";
}

} // namespace

// A tray's drawings carry about a hundred thousand numbers: formatted here
// without printf's parse of its format and change of locale per number. The
// shortest-digit conversion of the standard library is exactly printf's "%g"
// for a given precision (its rounding, trailing zeros dropped, "inf", "-0").
void AppendVTFNumber(std::string& out, double value, int precision) {
    char text[64];
    char* const end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision).ptr;
    // "1e+05" is written "1e+005": three exponent digits at least.
    char* const e = std::find(text, end, 'e');
    // Four characters from the 'e' on mean a sign and two digits. The text is copied up to the
    // sign, then a zero, then the digits; "1e+100" has five and stays as it is.
    if (e != end && end - e == 4) {
        out.append(text, e + 2);
        out += '0';
        out.append(e + 2, end);
        return;
    }
    out.append(text, end);
}

void AppendVTFInteger(std::string& out, long long value) {
    // Room for the longest value, a sign and 19 digits; to_chars adds no terminator, so the length
    // comes from its end pointer.
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string MakeVTFHeader(bool binary) {
    std::string h = "QuintrelV01.00";
    h += binary ? 'B' : 'A';
    h += "PC";
    // 14 characters of magic and version, the form letter, "PC", 45 blanks and CR LF make
    // kVTFHeaderSize, 64.
    h.append(45, ' ');
    h += "\r\n";
    return h;
}

bool ParseVTFHeader(const unsigned char* h, bool& binary) {
    // The caller must supply all 64 bytes. The offsets follow MakeVTFHeader: the letter at 14,
    // "PC" at 15, CR LF at 62. The version at 8 to 13 and the blanks are not compared.
    if (std::memcmp(h, kMagic, 8) != 0 || h[15] != 'P' || h[16] != 'C' || h[62] != '\r' ||
        h[63] != '\n' || (h[14] != 'A' && h[14] != 'B'))
        return false;
    binary = h[14] == 'B';
    return true;
}

bool VTFInput::ReadHeader(VTFChunkHeader& header, std::string& error) {
    error.clear();
    if (m_bBinary) {
        const int64_t n = m_File.Read(&header, 1, sizeof header);
        // Nothing read is the end of the data and leaves the error empty; only a partial header is
        // reported.
        if (n <= 0)
            return false;
        if (n != int64_t(sizeof header)) {
            error = "a chunk header is cut short";
            return false;
        }
        // Measured after the header: in a file of 100 bytes whose first chunk header follows the
        // 64-byte file header, 16 bytes are left for the fields.
        const int64_t left = m_nFileSize - m_File.Tell();
        if (header.size < 0 || header.size > left) {
            error = "a chunk declares more bytes than the file holds";
            return false;
        }
        return true;
    }
    char* const line = LineBuffer();
    if (!m_File.ReadLine(line, kVTFLineCapacity))
        return false;
    short major = 0, minor = 0;
    long id = 0, parent = 0, size = 0;
    // Nine conversions are needed, four tag characters and five numbers. Id, parent and size are
    // read as long and checked against the 32-bit range before they are narrowed.
    if (platform::scan::Scan(line, "%c%c%c%c V%hd.%hd Id %ld Parent %ld Size %ld", &header.tag[0],
                             &header.tag[1], &header.tag[2], &header.tag[3], &major, &minor, &id,
                             &parent, &size) != 9 ||
        id < INT32_MIN || id > INT32_MAX || parent < INT32_MIN || parent > INT32_MAX || size < 0 ||
        size > INT32_MAX) {
        error = "a chunk header line cannot be read";
        return false;
    }
    header.versionMajor = major;
    header.versionMinor = minor;
    header.id = int32_t(id);
    header.parent = int32_t(parent);
    header.size = int32_t(size);
    return true;
}

bool VTFInput::ReadLine(std::string& line) {
    if (m_nRemaining <= 0)
        return false;
    char* const buffer = LineBuffer();
    if (!m_File.ReadLine(buffer, kVTFLineCapacity))
        return false;
    // In the text form the budget counts lines, whatever their length.
    --m_nRemaining;
    line.assign(buffer);
    const std::size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos)
        line.erase(end);
    return true;
}

char* VTFInput::LineBuffer() {
    // Made at the first text line, so binary input never needs it. ReadHeader and ReadLine share
    // it, so each call overwrites the last line.
    if (m_Line.empty())
        m_Line.resize(kVTFLineCapacity);
    return m_Line.data();
}

bool VTFInput::ReadBytes(void* data, std::size_t size) {
    // Checked before the file is touched, so a field that wants too much fails without taking
    // bytes of the next chunk.
    if (int64_t(size) > m_nRemaining)
        return false;
    // An empty string or list succeeds here without asking the file for zero bytes.
    if (size == 0)
        return true;
    if (m_File.Read(data, 1, size) != int64_t(size))
        return false;
    m_nRemaining -= int64_t(size);
    return true;
}

bool VTFInput::SkipBytes(int64_t size) {
    if (size < 0 || size > m_nRemaining)
        return false;
    if (size == 0)
        return true;
    if (m_File.Seek(size, SEEK_CUR) != 0)
        return false;
    m_nRemaining -= size;
    return true;
}

bool VTFInput::SkipRest() {
    if (m_bBinary)
        return SkipBytes(m_nRemaining);
    // The size counts lines, not bytes, so there is no distance to seek over and the lines are
    // read one by one.
    std::string line;
    while (m_nRemaining > 0)
        if (!ReadLine(line))
            return false;
    return true;
}

VTFField::~VTFField() = default;

bool VTFField::ValueOfLine(const std::string& line, std::string& value) const {
    const std::size_t n = std::strlen(m_pszName);
    if (line.size() < n || strncasecmp(line.c_str(), m_pszName, n) != 0)
        return false;
    // The character after the name is dropped unseen: "Name Box01" gives "Box01", while "Name"
    // alone gives an empty value.
    value = line.size() > n + 1 ? line.substr(n + 1) : std::string();
    if (value.size() > kVTFMaxValue)
        value.resize(kVTFMaxValue);
    return true;
}

bool VTFString::Write(std::string& out, bool binary) const {
    if (m_sValue.size() > kVTFMaxValue)
        return false;
    if (binary) {
        WriteBinaryString(out, m_sValue);
        return true;
    }
    if (!FitsTextLine(m_sValue))
        return false;
    out += m_pszName;
    out += ' ';
    out += m_sValue;
    out += "\r\n";
    return true;
}

bool VTFString::Read(VTFInput& in) {
    if (in.Binary())
        return ReadBinaryString(in, m_sValue);
    std::string line;
    return in.ReadLine(line) && ValueOfLine(line, m_sValue);
}

bool VTFName::Write(std::string& out, bool binary) const {
    if (m_sValue.size() > kVTFMaxValue)
        return false;
    if (binary) {
        // In binary the number comes before the string; in text it follows the last comma, so
        // "Box" with number 3 becomes "Name Box,3".
        AppendRaw(out, m_nNumber);
        WriteBinaryString(out, m_sValue);
        return true;
    }
    if (!FitsTextLine(m_sValue))
        return false;
    out += m_pszName;
    out += ' ';
    out += m_sValue;
    // A zero is left out, and a line without a comma leaves the number as it was, 0 in a new
    // field.
    if (m_nNumber != 0) {
        out += ',';
        AppendVTFInteger(out, m_nNumber);
    }
    out += "\r\n";
    return true;
}

bool VTFName::Read(VTFInput& in) {
    if (in.Binary())
        return in.ReadBytes(&m_nNumber, sizeof m_nNumber) && ReadBinaryString(in, m_sValue);
    std::string line;
    if (!in.ReadLine(line) || !ValueOfLine(line, m_sValue))
        return false;
    // The last comma counts, so "A,B,7" reads as the name "A,B" and the number 7.
    const std::size_t comma = m_sValue.find_last_of(',');
    if (comma != std::string::npos) {
        m_nNumber = int16_t(std::strtol(m_sValue.c_str() + comma + 1, nullptr, 10));
        m_sValue.erase(comma);
    }
    return true;
}

VTFAxis::VTFAxis() : VTFField("Axis") {
    // Centre at the origin, then the unit X, Y and Z axes, three numbers each.
    const float unit[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m_fValues, unit, sizeof m_fValues);
}

bool VTFAxis::Write(std::string& out, bool binary) const {
    if (binary) {
        out.append(reinterpret_cast<const char*>(m_fValues), sizeof m_fValues);
        return true;
    }
    for (int i = 0; i < 4; ++i)
        AppendNumbersLine(out, kAxisLabels[i], &m_fValues[i * 3], 3, 6);
    return true;
}

bool VTFAxis::Read(VTFInput& in) {
    if (in.Binary())
        return in.ReadBytes(m_fValues, sizeof m_fValues);
    for (int i = 0; i < 4; ++i) {
        std::string line;
        const std::size_t label = std::strlen(kAxisLabels[i]);
        // Labels are matched in any letter case but must come in the order of kAxisLabels; the
        // numbers are scanned from behind the label.
        if (!in.ReadLine(line) || line.size() < label ||
            strncasecmp(line.c_str(), kAxisLabels[i], label) != 0)
            return false;
        if (platform::scan::Scan(line.c_str() + label, "%g %g %g", &m_fValues[i * 3],
                                 &m_fValues[i * 3 + 1], &m_fValues[i * 3 + 2]) != 3)
            return false;
    }
    return true;
}

VTFMat::VTFMat() : VTFField("Transform") {
    std::memset(m_Matrix.m_fCells, 0, sizeof m_Matrix.m_fCells);
}

bool VTFMat::Write(std::string& out, bool binary) const {
    const QxMatrix& m = m_Matrix;
    if (binary) {
        // Binary holds 12 numbers, column by column, without the fourth column, which Read sets to
        // 0 0 0 1.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                AppendRaw(out, m.Cell(r, c));
        return true;
    }
    // The name has a line of its own, which with the four columns makes the 5 lines TextLines
    // declares.
    AppendLine(out, m_pszName);
    for (int c = 0; c < 4; ++c) {
        const float column[4] = {m.Cell(0, c), m.Cell(1, c), m.Cell(2, c), m.Cell(3, c)};
        AppendNumbersLine(out, nullptr, column, 4, 6);
    }
    return true;
}

bool VTFMat::Read(VTFInput& in) {
    QxMatrix& m = m_Matrix;
    if (in.Binary()) {
        float v[12];
        if (!in.ReadBytes(v, sizeof v))
            return false;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                m.Cell(r, c) = v[c * 4 + r];
        m.Cell(0, 3) = m.Cell(1, 3) = m.Cell(2, 3) = 0.0f;
        m.Cell(3, 3) = 1.0f;
        return true;
    }
    std::string line;
    // The name line is consumed but not compared.
    if (!in.ReadLine(line))
        return false;
    for (int c = 0; c < 4; ++c)
        if (!in.ReadLine(line) ||
            platform::scan::Scan(line.c_str(), "%g %g %g %g", &m.Cell(0, c), &m.Cell(1, c),
                                 &m.Cell(2, c), &m.Cell(3, c)) != 4)
            return false;
    // The corner cell is 1 whatever the fourth line said, as in the binary form.
    m.Cell(3, 3) = 1.0f;
    return true;
}

bool VTFBool::Write(std::string& out, bool binary) const {
    if (binary)
        AppendRaw(out, m_nValue);
    else
        AppendLine(out, std::string(m_pszName) + (m_nValue ? " TRUE" : " FALSE"));
    return true;
}

bool VTFBool::Read(VTFInput& in) {
    if (in.Binary())
        return in.ReadBytes(&m_nValue, sizeof m_nValue);
    std::string line, value;
    if (!in.ReadLine(line) || !ValueOfLine(line, value))
        return false;
    short number = 0;
    char extra = 0;
    // A result of 1 means a number with nothing behind it. TRUE and FALSE are tried next; another
    // word keeps the present value, and the read still succeeds.
    if (platform::scan::Scan(value.c_str(), "%hd %c", &number, &extra) == 1)
        m_nValue = number;
    else if (strcasecmp(value.c_str(), "TRUE") == 0)
        m_nValue = 1;
    else if (strcasecmp(value.c_str(), "FALSE") == 0)
        m_nValue = 0;
    return true;
}

template <class T> bool VTFTriples<T>::Write(std::string& out, bool binary) const {
    // Counts whole triples; the limit is the one Read applies, so a list it would refuse is not
    // written.
    const std::size_t count = m_Values.size() / 3;
    if (count > m_nLimit)
        return false;
    if (binary) {
        AppendRaw(out, uint32_t(count));
        out.append(reinterpret_cast<const char*>(m_Values.data()), count * 3 * sizeof(T));
        return true;
    }
    out += m_pszName;
    out += ' ';
    AppendVTFInteger(out, (long long)(uint32_t)count);
    out += "\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        const T* v = &m_Values[3 * i];
        if constexpr (std::is_same_v<T, float>) {
            AppendNumbersLine(out, nullptr, v, 3, 9);
        } else {
            for (int k = 0; k < 3; ++k) {
                if (k)
                    out += ' ';
                AppendVTFInteger(out, v[k]);
            }
            out += "\r\n";
        }
    }
    return true;
}

template <class T> bool VTFTriples<T>::Read(VTFInput& in) {
    m_Values.clear();
    uint32_t count = 0;
    if (in.Binary()) {
        // The count is checked before memory is set aside for it: 1000 triples of 4-byte numbers
        // need 12000 bytes still left in the chunk.
        if (!in.ReadBytes(&count, sizeof count) || count > m_nLimit ||
            int64_t(count) * 3 * int64_t(sizeof(T)) > in.Remaining())
            return false;
        m_Values.resize(std::size_t(count) * 3);
        return in.ReadBytes(m_Values.data(), m_Values.size() * sizeof(T));
    }
    std::string line, value;
    char extra = 0;
    // The count must stand alone on its line, and the lines left must be enough for one line a
    // triple.
    if (!in.ReadLine(line) || !ValueOfLine(line, value) ||
        platform::scan::Scan(value.c_str(), "%u %c", &count, &extra) != 1 || count > m_nLimit ||
        int64_t(count) > in.Remaining())
        return false;
    // Grown as the lines come: a count is only believed line by line.
    for (uint32_t i = 0; i < count; ++i) {
        T v[3];
        int read = 0;
        // A failure here leaves the triples read so far in m_Values.
        if (!in.ReadLine(line))
            return false;
        if constexpr (std::is_same_v<T, float>)
            read = platform::scan::Scan(line.c_str(), "%g %g %g", &v[0], &v[1], &v[2]);
        else
            read = platform::scan::Scan(line.c_str(), "%d %d %d", &v[0], &v[1], &v[2]);
        if (read != 3)
            return false;
        m_Values.insert(m_Values.end(), v, v + 3);
    }
    return true;
}

// The template's bodies are in this source file, so the two kinds the header declares extern must
// be instantiated here; another element type needs its own line.
template class VTFTriples<float>;
template class VTFTriples<int32_t>;
