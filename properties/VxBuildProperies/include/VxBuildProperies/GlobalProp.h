#pragma once
// The station settings record: log file name and switches, maximum log size,
// printer address, port and time-outs, send tries, crop margin. The build
// engine reads it field by field through GetGlobalProp().
//
// In-process only. Its first three fields are text objects, one pointer-sized
// word each: on a 32-bit build the port would sit at 12 and the address at
// 16; here the texts take 8 bytes each, so every later field sits 12 bytes
// further on (port at 24, address at 28, fill gaps at 316; 320 bytes). The
// fields after the texts keep their order, types and widths, and the record has
// no padding on either build.
// Thread rule: a plain value; one thread at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// A text owned by its record: one pointer-sized word, copied deep.
class PropText {
public:
    PropText() = default;
    PropText(const PropText& other) { Set(other.c_str()); }
    PropText& operator=(const PropText& other) {
        if (this != &other)
            Set(other.c_str());
        return *this;
    }
    PropText& operator=(const std::string& text) {
        Set(text.c_str());
        return *this;
    }
    const char* c_str() const { return m_pText ? m_pText.get() : ""; }
    std::string str() const { return c_str(); }
    bool empty() const { return !m_pText || !m_pText[0]; }

private:
    void Set(const char* text) {
        const std::size_t n = std::strlen(text);
        std::unique_ptr<char[]> copy(new char[n + 1]);
        std::memcpy(copy.get(), text, n + 1);
        m_pText = std::move(copy);
    }
    std::unique_ptr<char[]> m_pText;
};
static_assert(sizeof(PropText) == sizeof(void*));

struct GlobalProp {
    PropText sIniPath;        // full path of the machine ini "varno.ini"
    PropText sLogName;        // log file base name ("Varno")
    PropText sDefaultIniPath; // full path of "varno.default" beside it
    int32_t iPort = 11;       // printer TCP port
    char sAddress[256] = "UNKNOWN";
    int32_t iAckTimeoutMs = 12000;
    int32_t iWaitTimeoutMs = 600000;
    int32_t iMaxTry = 1;
    float fMaxLogSizeMb = 3.0f;
    int32_t bWriteLog = 1;
    int32_t bWriteDebugLog = 1;
    int32_t iCropMargin = 0; // slice packet crop margin, pixels; no setting fills it
    int32_t iCompressionType = 1;
    int32_t iFillGaps = 1;
};

static_assert(offsetof(GlobalProp, iPort) == 3 * sizeof(void*));
static_assert(offsetof(GlobalProp, sAddress) == 3 * sizeof(void*) + 4);
static_assert(offsetof(GlobalProp, iAckTimeoutMs) == 3 * sizeof(void*) + 260);
static_assert(offsetof(GlobalProp, iWaitTimeoutMs) == 3 * sizeof(void*) + 264);
static_assert(offsetof(GlobalProp, iMaxTry) == 3 * sizeof(void*) + 268);
static_assert(offsetof(GlobalProp, fMaxLogSizeMb) == 3 * sizeof(void*) + 272);
static_assert(offsetof(GlobalProp, bWriteLog) == 3 * sizeof(void*) + 276);
static_assert(offsetof(GlobalProp, bWriteDebugLog) == 3 * sizeof(void*) + 280);
static_assert(offsetof(GlobalProp, iCropMargin) == 3 * sizeof(void*) + 284);
static_assert(offsetof(GlobalProp, iCompressionType) == 3 * sizeof(void*) + 288);
static_assert(offsetof(GlobalProp, iFillGaps) == 3 * sizeof(void*) + 292);
static_assert(sizeof(GlobalProp) == 3 * sizeof(void*) + 296);
