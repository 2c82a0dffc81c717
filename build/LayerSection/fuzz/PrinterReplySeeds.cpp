// Seeds for the reply reader: one reply frame of each letter with the payload sizes the printer
// sends, acknowledgement bytes around them, and a slice packet of our own writer.
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/SlicePacket.h"

#include <fstream>
#include <string>
#include <vector>

using namespace PrinterProtocol;

// The folder must exist already, since ofstream creates none; binary mode keeps payload bytes such
// as 0x0A unchanged.
static void Save(const std::string& dir, const std::string& name,
                 const std::vector<std::uint8_t>& b) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Builds a frame with a 7-byte header: start byte, letter, the payload length from offset 2, and
// byte 6 left at zero. Payload byte i is i * 7 modulo 256, so byte 37 holds 3.
static std::vector<std::uint8_t> Reply(char letter, std::size_t bytes) {
    std::vector<std::uint8_t> out(7 + bytes, 0);
    out[0] = kSoh;
    out[1] = std::uint8_t(letter);
    PutI32(out, 2, std::int32_t(bytes));
    for (std::size_t i = 0; i < bytes; ++i)
        out[7 + i] = std::uint8_t(i * 7);
    return out;
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    struct {
        char letter;
        std::size_t bytes;
    } rows[] = {{'A', 45},  {'A', 59},  {'C', 0},  {'D', 7}, {'D', 15}, {'N', 53},
                {'O', 100}, {'O', 206}, {'P', 14}, {'R', 5}, {'S', 22}, {'U', 0},
                {'V', 78},  {'V', 94},  {'W', 12}, {'Z', 3}};
    std::vector<std::uint8_t> all;
    for (const auto& row : rows) {
        std::vector<std::uint8_t> r = Reply(row.letter, row.bytes);
        // The size is part of the name, so the two A replies become A45 and A59 and neither
        // overwrites the other.
        Save(dir, std::string(1, row.letter) + std::to_string(row.bytes), r);
        all.push_back(kAck);
        all.insert(all.end(), r.begin(), r.end());
        all.push_back(kAckSlice);
    }
    Save(dir, "all", all);
    // A row of 64 pixels takes 8 bytes, so model[20] is byte 4 of row 2 and support[40] is byte 0
    // of row 5. The layer only points into these vectors, so they must outlive the Create call.
    std::vector<std::uint8_t> model(8 * 16, 0), support(8 * 16, 0);
    model[20] = 0xF0;
    support[40] = 0x0F;
    SliceLayer layer;
    layer.widthPx = 64;
    layer.rows = 16;
    layer.planes[0] = model.data();
    layer.planes[2] = support.data();
    SlicePacketOptions opt;
    opt.multiMaterialMachine = true;
    CSlicePacker packer;
    std::vector<std::uint8_t> frame;
    packer.Create(layer, opt, 0.03f, 5, false, frame);
    Save(dir, "slice_packet", frame);
    return 0;
}
