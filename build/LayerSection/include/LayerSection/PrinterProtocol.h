#pragma once
// The printer protocol's wire format: command frames the host sends, the payloads of its
// commands, and the limits the host applies to the printer's reply frames. Pure functions on
// bytes; any thread.
//
// Command frame: 0x02, letter, int32 payload length L, L payload bytes, checksum (all 7 + L
// bytes sum to 0 modulo 256). Reply frame: 0x02, letter, int32 L, one unchecked byte, L bytes.
// Between frames the printer sends single acknowledgement bytes. Little-endian throughout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PrinterProtocol {

constexpr std::uint8_t kSoh = 0x02;
constexpr std::uint8_t kAck = 6;
constexpr std::uint8_t kNak = 21;
constexpr std::uint8_t kAckSlice = 30; // accepted; success for slice packets only
constexpr std::size_t kCommandOverhead = 7;
constexpr std::size_t kReplyHeader = 7;
constexpr std::size_t kJobHeaderBytes = 153;
constexpr std::size_t kNameField = 32;     // material names: 31 characters and a zero
constexpr std::size_t kJobNameField = 128; // job name: 127 characters and a zero

// Two's complement of the 8-bit sum of the bytes.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count);

// A whole command frame around the payload.
std::vector<std::uint8_t> BuildFrame(char letter, const std::uint8_t* payload, std::size_t bytes);

// The payload length a control command is sent with, whatever the caller passes: 'I' and 'Q'
// take the caller's length or 153 when it is 0; 'O' one byte for machine types 5 and above,
// else none; 'T', 'V' and 'Y' the caller's; every other letter none.
std::size_t ControlPayloadLength(char letter, std::size_t callerBytes, int printerType);

// Acknowledgement time-out of a command: the configured one, capped for 'A', 'D' (20 s) and
// 'I', 'Q' (50 s).
int AcknowledgeTimeoutMs(char letter, int acknowledgeMs);

// Mode number of commands 'O', 'T', 'V' and the multi-material header: resolution type + 1,
// except that resolution type 5 gives 4.
int ModeNumber(int resolutionType);
// "Current", "HQ", "HS", "DJ HQ", "DJ HS", "Draft" for mode numbers 0-5; empty otherwise.
const char* ModeName(int modeNumber);

// Values of the job header (command 'I' for a new job, 'Q' for a continued one).
struct JobHeader {
    std::string jobName; // cut to 127 characters
    float trayHeightMm = 0;
    std::uint16_t slices = 0;
    std::uint16_t resolution = 600;
    std::uint16_t halfResolutionY = 1; // 2 in the half-resolution Y mode
    std::int32_t jobNumber = 0;
};
// The 153-byte header.
std::vector<std::uint8_t> JobHeaderPayload(const JobHeader& header);
// The header of mixing machines: the 153 bytes, the job mode number, the count of additional
// model materials and their names (each cut to 31 characters).
std::vector<std::uint8_t> MultiJobHeaderPayload(const JobHeader& header, int modeNumber,
                                                const std::vector<std::string>& names);

// Command 'T': material names of the job.
std::vector<std::uint8_t> MaterialNamesPayload(const std::vector<std::string>& names,
                                               bool multiMaterial, int jobMode, bool extra);
// Command 'V': material printer data for the mode of a record; at least the first name.
std::vector<std::uint8_t> MaterialDataPayload(int modeNumber,
                                              const std::vector<std::string>& names);
// Command 'Y': delay between layers in seconds (negative: the printer's default) and the UV
// setting (0 or below: the printer's default).
std::vector<std::uint8_t> FlexibleParamsPayload(float delaySeconds, int uvSetting);

// Largest payload the host accepts for a reply letter before reading it: a length beyond this
// is a protocol error, so a hostile length never allocates.
std::size_t ReplyPayloadCap(char letter);

// Little-endian helpers over a byte vector.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v);
void PutI32(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t v);
void PutF32(std::vector<std::uint8_t>& out, std::size_t at, float v);
void PutName(std::vector<std::uint8_t>& out, std::size_t at, const std::string& name,
             std::size_t field);
std::int32_t GetI32(const std::uint8_t* p);
std::uint32_t GetU32(const std::uint8_t* p);
std::int16_t GetI16(const std::uint8_t* p);
std::uint16_t GetU16(const std::uint8_t* p);
float GetF32(const std::uint8_t* p);
// A zero-terminated text inside a field of `field` bytes, never read past it.
std::string GetName(const std::uint8_t* p, std::size_t field);

} // namespace PrinterProtocol
