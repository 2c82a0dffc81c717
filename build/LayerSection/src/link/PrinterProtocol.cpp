/*
 * Turns commands into the bytes sent to the printer and reads fields back out of its replies.
 * Numbers travel low byte first at fixed offsets, and names sit in zero-padded fields. A payload
 * function first sizes a zeroed vector, then the Put helpers overwrite it in place; they neither
 * grow it nor check bounds, so the size must be right before the first call. BuildFrame wraps a
 * payload with header and checksum. The Get helpers read the same layout and leave length checks
 * to their callers.
 */
#include "LayerSection/PrinterProtocol.h"

#include <algorithm>
#include <cstring>

namespace PrinterProtocol {

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    // The negated sum makes all bytes plus the checksum add up to 0 modulo 256. Bytes 0x01 and
    // 0x41 sum to 0x42, which gives 0xBE, and 0x42 + 0xBE = 0x100.
    return static_cast<std::uint8_t>(0u - sum);
}

std::vector<std::uint8_t> BuildFrame(char letter, const std::uint8_t* payload, std::size_t bytes) {
    // kCommandOverhead must cover the six bytes before the payload (start byte, letter, four-byte
    // length) and the checksum after it.
    std::vector<std::uint8_t> frame(kCommandOverhead + bytes, 0);
    frame[0] = kSoh;
    frame[1] = static_cast<std::uint8_t>(letter);
    PutI32(frame, 2, static_cast<std::int32_t>(bytes));
    // With a null payload and a nonzero count, the frame keeps its announced length and carries
    // zeros.
    if (bytes > 0 && payload != nullptr)
        std::memcpy(frame.data() + 6, payload, bytes);
    // The checksum comes last because it covers the header and payload; changing the frame
    // afterwards makes it stale.
    frame.back() = Checksum(frame.data(), frame.size() - 1);
    return frame;
}

std::size_t ControlPayloadLength(char letter, std::size_t callerBytes, int printerType) {
    switch (letter) {
    case 'I':
    case 'Q':
        // A caller that gives no size gets room for the plain job header; a longer multi-job
        // header must pass its own size.
        return callerBytes == 0 ? kJobHeaderBytes : callerBytes;
    case 'O':
        return printerType >= 5 ? 1 : 0;
    case 'T':
    case 'V':
    case 'Y':
        return callerBytes;
    default:
        return 0;
    }
}

int AcknowledgeTimeoutMs(char letter, int acknowledgeMs) {
    switch (letter) {
    case 'A':
    case 'D':
        // The cap can only shorten the wait: 60000 becomes 20000, while 5000 stays 5000.
        return std::min(acknowledgeMs, 20000);
    case 'I':
    case 'Q':
        return std::min(acknowledgeMs, 50000);
    default:
        return acknowledgeMs;
    }
}

int ModeNumber(int resolutionType) {
    // Type 5 would give 6, past the end of the ModeName table, so it maps to 4. Type 3 also gives
    // 4, so the result can't be turned back into a type.
    return resolutionType == 5 ? 4 : resolutionType + 1;
}

const char* ModeName(int modeNumber) {
    static const char* const names[] = {"Current", "HQ", "HS", "DJ HQ", "DJ HS", "Draft"};
    return modeNumber >= 0 && modeNumber <= 5 ? names[modeNumber] : "";
}

std::vector<std::uint8_t> JobHeaderPayload(const JobHeader& header) {
    // The last field, the job number, ends at byte 153, so kJobHeaderBytes must be at least that.
    std::vector<std::uint8_t> out(kJobHeaderBytes, 0);
    PutName(out, 0, header.jobName, kJobNameField);
    PutF32(out, 128, header.trayHeightMm);
    PutU16(out, 132, header.slices);
    PutU16(out, 134, header.resolution);
    out[136] = 2;
    PutU16(out, 137, 1);
    PutU16(out, 139, header.halfResolutionY);
    PutF32(out, 141, 0.0f);
    PutF32(out, 145, 0.0f);
    PutI32(out, 149, header.jobNumber);
    return out;
}

std::vector<std::uint8_t> MultiJobHeaderPayload(const JobHeader& header, int modeNumber,
                                                const std::vector<std::string>& names) {
    std::vector<std::uint8_t> out = JobHeaderPayload(header);
    // The cap keeps the count positive when the 16-bit field is read as signed.
    std::size_t n = std::min<std::size_t>(names.size(), 0x7FFF);
    // Resizing keeps the job header at the front and zeroes the added bytes. The mode goes to 153,
    // the count to 154 and the first name to 158.
    out.resize(158 + kNameField * n, 0);
    out[153] = static_cast<std::uint8_t>(modeNumber);
    PutU16(out, 154, static_cast<std::uint16_t>(n));
    PutU16(out, 156, 0);
    for (std::size_t k = 0; k < n; ++k)
        PutName(out, 158 + kNameField * k, names[k], kNameField);
    return out;
}

std::vector<std::uint8_t> MaterialNamesPayload(const std::vector<std::string>& names,
                                               bool multiMaterial, int jobMode, bool extra) {
    std::size_t n = std::min<std::size_t>(names.size(), 0x7FFF);
    std::vector<std::uint8_t> out(4 + kNameField * n, 0);
    // Multi-material sets bit 1 before the 1 is added: job mode 0 is sent as 1 alone and as 3 with
    // multi-material, job mode 1 as 2 or 4.
    out[0] = static_cast<std::uint8_t>((multiMaterial ? (jobMode | 2) : jobMode) + 1);
    out[1] = extra && !multiMaterial ? 1 : 0;
    PutU16(out, 2, static_cast<std::uint16_t>(n));
    for (std::size_t k = 0; k < n; ++k)
        PutName(out, 4 + kNameField * k, names[k], kNameField);
    return out;
}

std::vector<std::uint8_t> MaterialDataPayload(int modeNumber,
                                              const std::vector<std::string>& names) {
    // At least one entry is kept, so an empty list still yields a complete payload with a blank
    // first name.
    std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(names.size(), 0x7FFF));
    std::vector<std::uint8_t> out(kNameField * n + 68, 0);
    out[0] = static_cast<std::uint8_t>(modeNumber);
    if (!names.empty())
        PutName(out, 1, names[0], kNameField);
    // The first name has its own field, so the count covers only the rest: three names store 2,
    // with the second name starting at byte 69.
    PutU16(out, 65, static_cast<std::uint16_t>(n - 1));
    PutU16(out, 67, 0);
    for (std::size_t k = 1; k < n; ++k)
        PutName(out, 69 + kNameField * (k - 1), names[k], kNameField);
    return out;
}

// Builds a count of 2 followed by two 12-byte entries, at 4 and 16. Each entry holds an id, a
// value type, a value length of 4 and the value itself.
std::vector<std::uint8_t> FlexibleParamsPayload(float delaySeconds, int uvSetting) {
    std::vector<std::uint8_t> out(28, 0);
    PutI32(out, 0, 2);
    PutU16(out, 4, 1); // delay between layers
    PutU16(out, 6, 2); // float
    PutI32(out, 8, 4);
    // A NaN delay also fails this test, so like a negative one it is sent as integer -1, four 0xFF
    // bytes.
    if (delaySeconds >= 0)
        PutF32(out, 12, delaySeconds);
    else
        PutI32(out, 12, -1);
    PutU16(out, 16, 0); // UV setting
    PutU16(out, 18, 0); // integer
    PutI32(out, 20, 4);
    PutI32(out, 24, uvSetting > 0 ? uvSetting : -1);
    return out;
}

std::size_t ReplyPayloadCap(char letter) {
    switch (letter) {
    case 'A':
        // This matches ApplyStatusReplyLines, which reads additional tanks from byte 49 in steps
        // of five, and comes to 1324 bytes.
        return 49 + 5 * 255; // status with up to 255 additional tanks announced
    case 'D':
    case 'P':
    case 'R':
    case 'W':
        return 64;
    case 'N':
        return 256;
    case 'O':
        return 142 + kNameField * 64;
    case 'V':
        return 256;
    case 'S':
        return 64u << 20; // the printer's configuration backup, a zip file
    default:
        return 4096; // read and discarded
    }
}

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutI32(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t v) {
    // Shifting an unsigned copy avoids sign extension; 0x01020304 is stored as 04 03 02 01.
    auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b)
        out[at + b] = static_cast<std::uint8_t>(u >> (8 * b));
}

void PutF32(std::vector<std::uint8_t>& out, std::size_t at, float v) {
    std::uint32_t u;
    // Copies the bit pattern; a cast would convert the value to a whole number instead.
    std::memcpy(&u, &v, 4);
    PutI32(out, at, static_cast<std::int32_t>(u));
}

void PutName(std::vector<std::uint8_t>& out, std::size_t at, const std::string& name,
             std::size_t field) {
    // One byte stays free for the terminating zero, so longer names are cut. The field size must
    // be at least 1, or the subtraction wraps around.
    std::size_t n = std::min(name.size(), field - 1);
    std::memcpy(out.data() + at, name.data(), n);
    std::fill(out.begin() + at + n, out.begin() + at + field, 0);
}

std::uint32_t GetU32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more can't run
    // into a sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::int32_t GetI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(GetU32(p));
}
std::uint16_t GetU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::int16_t GetI16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(GetU16(p));
}
float GetF32(const std::uint8_t* p) {
    std::uint32_t u = GetU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

std::string GetName(const std::uint8_t* p, std::size_t field) {
    std::size_t n = 0;
    // The field limit ends a name that fills its field without a terminating zero.
    while (n < field && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace PrinterProtocol
