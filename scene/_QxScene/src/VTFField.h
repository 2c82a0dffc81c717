#pragma once
// The tray scene file format: the 64-byte file header, the chunk header and the
// field kinds every chunk is made of, in their text form (lines ending in CR
// LF) and their binary form (little-endian).
#include "_QxScene/QFileBase.h"
#include "_QxScene/QxMatrix.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the binary form is read and written as it lies in memory");

inline constexpr std::size_t kVTFHeaderSize = 64;
// Values longer than this are cut when read (in both forms) and refused when
// written.
inline constexpr std::size_t kVTFMaxValue = 1023;
// Longest text-form line kept; the rest of a longer line is skipped.
inline constexpr std::size_t kVTFLineCapacity = 8192;

// Numbers of the text form as the C library's printf writes them under the C
// locale with the exponent widened to three digits (platform::format's
// form): `precision` significant digits as "%.*g" writes them, and whole
// numbers as "%d" does.
void AppendVTFNumber(std::string& out, double value, int precision = 6);
void AppendVTFInteger(std::string& out, long long value);

// "Quintrel", "V01.00", "A" (text) or "B" (binary), "PC", 45 blanks, CR LF.
std::string MakeVTFHeader(bool binary);
// Checks the magic, "PC" and CR LF and reads the form letter.
bool ParseVTFHeader(const unsigned char* header, bool& binary);

#pragma pack(push, 1)
struct VTFChunkHeader {
    char tag[4];
    int16_t versionMajor;
    int16_t versionMinor;
    int32_t id;
    int32_t parent;
    int32_t size; // bytes of the fields (binary form) or lines (text form)
};
#pragma pack(pop)
static_assert(sizeof(VTFChunkHeader) == 20);
static_assert(offsetof(VTFChunkHeader, versionMajor) == 4);
static_assert(offsetof(VTFChunkHeader, id) == 8);
static_assert(offsetof(VTFChunkHeader, parent) == 12);
static_assert(offsetof(VTFChunkHeader, size) == 16);

// Reads the fields of one chunk, never past its declared size.
class VTFInput {
public:
    VTFInput(QFileBase& file, bool binary, int64_t fileSize)
        : m_File(file), m_bBinary(binary), m_nFileSize(fileSize) {}

    bool Binary() const { return m_bBinary; }
    // The next chunk header; false at the end of the data (`error` empty) or
    // for a header that cannot be read or declares an impossible size.
    bool ReadHeader(VTFChunkHeader& header, std::string& error);
    // Starts the fields of a chunk of `size` bytes or lines.
    void BeginChunk(int32_t size) { m_nRemaining = size; }
    int64_t Remaining() const { return m_nRemaining; }
    // One line of the chunk without its line end (text form).
    bool ReadLine(std::string& line);
    // Exactly `size` bytes of the chunk (binary form).
    bool ReadBytes(void* data, std::size_t size);
    bool SkipBytes(int64_t size);
    // Skips what the fields did not consume.
    bool SkipRest();

private:
    // A text line's buffer, made once for the whole file: a tray has
    // thousands of lines.
    char* LineBuffer();

    QFileBase& m_File;
    bool m_bBinary;
    int64_t m_nFileSize;
    int64_t m_nRemaining = 0;
    std::vector<char> m_Line;
};

class VTFField {
public:
    explicit VTFField(const char* name) : m_pszName(name) {}
    virtual ~VTFField();
    virtual int TextLines() const = 0;
    virtual int BinaryBytes() const = 0;
    // Appends the field; false when the text form cannot carry its value.
    virtual bool Write(std::string& out, bool binary) const = 0;
    virtual bool Read(VTFInput& in) = 0;

    const char* m_pszName;

protected:
    // The value of a text line "name value": the rest after one separator;
    // false when the line does not begin with the field's name.
    bool ValueOfLine(const std::string& line, std::string& value) const;
};

class VTFString : public VTFField {
public:
    explicit VTFString(const char* name, std::string value = {})
        : VTFField(name), m_sValue(std::move(value)) {}
    int TextLines() const override { return 1; }
    int BinaryBytes() const override { return int(m_sValue.size()) + 2; }
    bool Write(std::string& out, bool binary) const override;
    bool Read(VTFInput& in) override;

    std::string m_sValue;
};

class VTFName : public VTFField {
public:
    explicit VTFName(std::string value = {}) : VTFField("Name"), m_sValue(std::move(value)) {}
    int TextLines() const override { return 1; }
    int BinaryBytes() const override { return int(m_sValue.size()) + 4; }
    bool Write(std::string& out, bool binary) const override;
    bool Read(VTFInput& in) override;

    int16_t m_nNumber = 0;
    std::string m_sValue;
};

// A centre and three axes; read and written, never used.
class VTFAxis : public VTFField {
public:
    VTFAxis();
    int TextLines() const override { return 4; }
    int BinaryBytes() const override { return 48; }
    bool Write(std::string& out, bool binary) const override;
    bool Read(VTFInput& in) override;

    float m_fValues[12];
};

class VTFMat : public VTFField {
public:
    // All zeros until read.
    VTFMat();
    int TextLines() const override { return 5; }
    int BinaryBytes() const override { return 48; }
    bool Write(std::string& out, bool binary) const override;
    bool Read(VTFInput& in) override;

    QxMatrix m_Matrix;
};

// Triples of numbers: a line's points or a mesh's vertices (floats, x y z
// each) and a mesh's triangles (32-bit corner indices). Text: the line
// "NAME N" and a line of three numbers a triple ("%.9g" keeps a float
// exactly); binary: a 32-bit count and the numbers. A count above the
// field's limit, or more than the chunk can hold, is not read.
inline constexpr uint32_t kVTFMaxPoints = 1u << 20;
inline constexpr uint32_t kVTFMaxMeshItems = 1u << 26;
template <class T> class VTFTriples : public VTFField {
public:
    VTFTriples(const char* name, uint32_t limit) : VTFField(name), m_nLimit(limit) {}
    int TextLines() const override { return 1 + int(m_Values.size() / 3); }
    int BinaryBytes() const override { return 4 + int(m_Values.size() * sizeof(T)); }
    bool Write(std::string& out, bool binary) const override;
    bool Read(VTFInput& in) override;

    std::vector<T> m_Values;

private:
    uint32_t m_nLimit;
};
extern template class VTFTriples<float>;
extern template class VTFTriples<int32_t>;

class VTFBool : public VTFField {
public:
    VTFBool(const char* name, int16_t value) : VTFField(name), m_nValue(value) {}
    int TextLines() const override { return 1; }
    int BinaryBytes() const override { return 2; }
    bool Write(std::string& out, bool binary) const override;
    bool Read(VTFInput& in) override;

    int16_t m_nValue;
};
