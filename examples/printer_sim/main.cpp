// printer_sim [--port N] [--out DIR] [--protocol V] [--machine-type T] [--software TEXT]
//             [--first-request] [--layer-um A[,B]] [--resolution X,Y] [--support NAME]
//             [--packet-info] [fault options]
//
// Listens on 127.0.0.1 (port 0 picks a free one; the first line printed is "port N"), serves one
// host connection after another, acknowledges every command, answers the queries, asks for the
// slices of a job, decodes each slice packet and writes its planes, uncropped, as
// DIR/layer_NNNNN_plane_K.bmp, and prints a summary at the job's end.
// The version reply names machine type T (default 12) and printer software TEXT (default
// "2.3.1").
//
// Fault options (for tests): --drop-after N (close the link after N slices), --nak-slice N
// (refuse slice N once), --lose-ack N (take layer N's packet, once, but never acknowledge it nor
// ask for the next: the acknowledgement lost on its way; prints "acknowledgement of layer N
// lost"), --pause-after N --pause-ms M (wait before asking for the slice after N),
// --hold-after N (after the N-th slice the printer prints "held after slice N" and asks for the
// next one only when a line comes on its standard input: "K" holds it again after slice K, an
// empty line or the input's end lets it go on), --stop-after N (the printer stops the job after
// N slices; with --stop-ms M it says so M ms after the slice's acknowledgement), --ack-delay-ms M
// (slow
// acknowledgements), --bad-length (the status reply announces a length no reply may have),
// --silent (never acknowledge), --garbage (answer commands with a byte that is no
// acknowledgement), --refuse LETTERS (answer every command whose letter is given with a
// refusal and print "refused 'L'": with O, a printer that keeps its data back).
// --materials M1[,M2...]: the model materials loaded (default "FullCure720"); the first is the
// printer data's model material, the others its additional materials.
// --change-after N with --change-model NAME and/or --change-support NAME: after acknowledging
// the N-th slice of a job the printer holds that model (support) material and says so unasked
// with its printer data, printing "materials changed: model M, support S".
// A job that begins with a carpet sends it as its first packet, numbered as its first layer:
// when a second packet of layer 0 arrives, the first one's planes become DIR/carpet_plane_K.bmp.
// --tanks M,S,W: the model and support tank weights and the waste container's weight the
// status reply reports, in grams (default 3000,2500,500); a host shows the room left in the
// waste container as its full weight less W.
// --extra-tanks G1[,G2]: the status reply also tells the tanks of the further model materials
// (the second, the third), present, weighing G1 (and G2) grams.
// --status-value V: the first of the printer's own status values in the status reply (bytes 6-9
// of its status record; 0 by default), so a host's hand-over of the record can be told apart.
// --no-weighing: the status reply says the tanks' weighing is switched off.
// --tank-use G: the model and support tanks each weigh G grams less for every slice received in
// the connection (a printer that uses material).
// The status reply also tells the printer's state (idle; printing from a job header to its end;
// paused and resumed as the host says; stopped), its door (closed, and locked while a job is
// under way), its two lamps (on while it prints), the height of the layers received (their
// thicknesses added up) and the number of the last one; its first status value is the number of
// the job under way as its header gave it (unless --status-value is given).
// --no-decode: slice packets are acknowledged once their checksum holds, without decoding their
// planes (a printer that takes layers as fast as a host can send them, for timing the host).
// --first-request: the printer asks for a job's first packet as soon as it has accepted the job
// header (a host set to wait for that first request); without it the host sends the first packet
// unasked and the printer asks for every later one.
// --layer-um A[,B]: the layer thickness the printer data reports for the high quality (A) and the
// high speed modes (B, default A), micrometres; without it the printer data tells 0, no thickness
// of its own (the host keeps its own).
// --resolution X,Y: the model resolution the printer data reports, dpi (default 600,300).
// --support NAME: the support material loaded (default "FullCure705").
// --packet-info: a line for every slice packet: "packet N: thickness T mm, resolution R,
// compression C, records K, count field F, rect X,Y,W,H" (F: yes or no; the rectangle all its
// records carry).
// A machine that mixes materials (types 10, 11, 14, 16 and 19) or holds more than one model
// material reads the count field of a slice packet's further records; other printers refuse a
// packet that has one. The printer data query is reported as "printer data: mode N" (the mode
// byte of machine types 5 and above) or "printer data: no mode"; a multi-material job header as
// "job header: mode N, materials A,B"; the flexible parameters as "flexible parameters: delay D,
// UV U" (-1: the printer's own).
// The job's end is reported as "job end: slices N, packet bytes P, plane bytes B, status after
// slices S": S counts the slices after which the host asked for the status before its next packet.
// It is followed by "slices: header H, received R, carpet C, last layer L": the slices the job
// header announced, the packets received, how many of them were the carpet (a packet numbered 0
// before the first layer's) and the number of the last layer received.

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/SlicePacket.h"
#include "platform/CommandLine.h"
#include "platform/PromptWakeUps.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace PrinterProtocol;

namespace {

struct Options {
    int port = 0;
    std::string outDir;
    int protocol = 7;
    int machineType = 12;
    std::string software = "2.3.1";
    int dropAfter = -1, nakSlice = -1, pauseAfter = -1, pauseMs = 0, stopAfter = -1, stopMs = 0;
    int holdAfter = -1;
    int loseAck = -1;
    bool ackLost = false; // once a run, whatever the connection
    int ackDelayMs = 0;
    bool badLength = false, silent = false, garbage = false;
    std::string refuse; // letters of the commands refused
    std::vector<std::string> materials = {"FullCure720"};
    bool noDecode = false;
    bool firstRequest = false;
    int tanks[3] = {3000, 2500, 500};
    std::vector<int> extraTanks;
    int tankUse = 0;
    int statusValue = 0;
    bool noWeighing = false;
    float layerUm[2] = {0.0f, 0.0f};
    int resolution[2] = {600, 300};
    std::string support = "FullCure705";
    int changeAfter = -1;
    std::string changeModel, changeSupport;
    bool packetInfo = false;
};

// Printers of these types mix their model materials.
bool IsMixingType(int type) {
    return type == 10 || type == 11 || type == 14 || type == 16 || type == 19;
}

// The packets of a multi-material machine carry the count of further records.
bool ReadsCountField(const Options& o) {
    return IsMixingType(o.machineType) || o.materials.size() > 1;
}

struct Job {
    int slicesExpected = 0;
    int slicesReceived = 0;
    std::uint64_t packetBytes = 0;
    std::uint64_t planeBytes = 0;
    bool nakDone = false;
    int lastSlice = -1;
    bool firstLayerWritten = false;
    // Packets numbered 0 that came before another packet 0: the job's carpet.
    int carpetPackets = 0;
    // Slices after which the host asked for the printer's status before its
    // next packet (a host that weighs the tanks after every layer).
    int statusAfterSlice = 0;
    bool sliceSinceStatus = false;
    // What the status reply tells of the machine: its state (0 idle, 2
    // printing, 4 stopped, 6 paused) and the height printed, mm.
    std::uint8_t machineState = 0;
    float height = 0.0f;
    std::int32_t number = 0; // the job's number as its header gave it
};

// The packet of layer 0 written before this one was the job's carpet.
void KeepCarpet(const Options& o) {
    namespace fs = std::filesystem;
    for (int k = 0; k < 5; ++k) {
        char from[64], to[64];
        std::snprintf(from, sizeof from, "layer_%05d_plane_%d.bmp", 0, k);
        std::snprintf(to, sizeof to, "carpet_plane_%d.bmp", k);
        std::error_code ec;
        if (fs::exists(fs::path(o.outDir) / from, ec))
            fs::rename(fs::path(o.outDir) / from, fs::path(o.outDir) / to, ec);
    }
}

bool ReadAll(int fd, void* dst, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(dst);
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t r = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        off += std::size_t(r);
    }
    return true;
}

std::vector<std::uint8_t> Reply(char letter, const std::vector<std::uint8_t>& payload,
                                std::int32_t lengthField = -1) {
    std::vector<std::uint8_t> out(kReplyHeader + payload.size(), 0);
    out[0] = kSoh;
    out[1] = std::uint8_t(letter);
    PutI32(out, 2, lengthField >= 0 ? lengthField : std::int32_t(payload.size()));
    std::copy(payload.begin(), payload.end(), out.begin() + kReplyHeader);
    return out;
}

std::int32_t Now() {
    return std::int32_t(std::time(nullptr));
}

std::vector<std::uint8_t> VersionPayload(const Options& o) {
    std::vector<std::uint8_t> p(37 + 16, 0);
    PutI32(p, 0, Now());
    PutName(p, 4, std::to_string(o.protocol), 32);
    p[36] = std::uint8_t(o.machineType);
    PutName(p, 37, o.software, 16);
    return p;
}

std::vector<std::uint8_t> PrinterDataPayload(const Options& o) {
    const std::size_t extra = o.materials.size() > 1 ? o.materials.size() - 1 : 0;
    std::vector<std::uint8_t> p(142 + 32 * extra, 0);
    PutI32(p, 0, Now());
    PutI32(p, 4, 96);            // scatter nozzles
    PutI32(p, 8, 3600);          // long purge period
    PutI32(p, 12, 1200);         // short purge period
    PutI32(p, 16, 7200);         // extra purge period
    PutI32(p, 20, 900);          // wipe period
    PutI32(p, 24, 1800);         // fire-all period
    PutF32(p, 28, o.layerUm[0]); // layer, micrometres
    if (o.protocol >= 7)
        PutF32(p, 32, float(o.resolution[0]));
    else
        PutI32(p, 32, o.resolution[0]);
    PutI32(p, 36, o.resolution[1]);
    p[40] = 1;
    p[41] = 0;
    PutI32(p, 42, 2);
    PutF32(p, 46, o.layerUm[1]);
    PutI32(p, 50, 96);
    PutI32(p, 54, 10);
    PutI32(p, 58, 12);
    PutI32(p, 62, 400);
    PutName(p, 66, o.materials.empty() ? std::string() : o.materials[0], 32);
    PutName(p, 98, o.support, 32);
    PutF32(p, 130, 500.0f);
    PutF32(p, 134, 1.0f);
    PutU16(p, 138, std::uint16_t(extra));
    for (std::size_t k = 0; k < extra; ++k)
        PutName(p, 142 + 32 * k, o.materials[k + 1], 32);
    return p;
}

std::vector<std::uint8_t> MaterialDataPayload() {
    std::vector<std::uint8_t> p(94, 0);
    PutI32(p, 0, Now());
    PutI32(p, 4, 96);
    PutI32(p, 32, 600);
    PutI32(p, 36, 300);
    PutF32(p, 46, 30.0f);
    PutI32(p, 74, 5); // least delay between layers
    return p;
}

std::vector<std::uint8_t> StatusPayload(const Options& o, int slicesTaken, const Job& job) {
    std::vector<std::uint8_t> p(49, 0);
    PutI32(p, 0, Now());
    // The machine's record starts at byte 4: state, sub-state, door, lamps.
    const bool underWay = job.machineState == 2 || job.machineState == 6;
    p[4] = job.machineState;
    p[8] = underWay ? 2 : 1;                    // closed, locked while a job is under way
    p[9] = job.machineState == 2 ? 0x03 : 0x00; // both lamps cure while it prints
    PutF32(p, 18, job.height);
    PutI32(p, 22, std::max(job.lastSlice, 0));
    const int used = o.tankUse * slicesTaken;
    const std::uint8_t present = o.noWeighing ? 2 : 1; // 2: weighing switched off
    p[30] = present;                                   // model tank present
    PutI32(p, 31, std::max(o.tanks[0] - used, 0));
    p[35] = present; // support tank present
    PutI32(p, 36, std::max(o.tanks[1] - used, 0));
    p[40] = 1; // waste container present
    // The job under way by its number, unless a value was given for the place.
    PutI32(p, 10, o.statusValue != 0 || !underWay ? o.statusValue : job.number);
    PutI32(p, 41, o.tanks[2]);
    PutU16(p, 45, std::uint16_t(o.extraTanks.size()));
    for (int grams : o.extraTanks) {
        p.push_back(1); // present
        for (int i = 0; i < 4; ++i)
            p.push_back(std::uint8_t(std::uint32_t(grams) >> (8 * i)));
    }
    return p;
}

// A 1-bit bitmap file; set pixels black on white, bit 7 the leftmost pixel.
// `f` holds the file's bytes on the way (kept by the caller from plane to plane).
bool WriteBmp(const std::string& path, const std::vector<std::uint8_t>& rows, int width, int height,
              std::vector<std::uint8_t>& f) {
    const int rowBytes = (width + 7) / 8;
    const int stride = (rowBytes + 3) / 4 * 4;
    const std::uint32_t dataOffset = 14 + 40 + 8;
    const std::uint32_t fileSize = dataOffset + std::uint32_t(stride) * height;
    f.assign(fileSize, 0);
    f[0] = 'B';
    f[1] = 'M';
    PutI32(f, 2, std::int32_t(fileSize));
    PutI32(f, 10, std::int32_t(dataOffset));
    PutI32(f, 14, 40);
    PutI32(f, 18, width);
    PutI32(f, 22, height);
    PutU16(f, 26, 1);
    PutU16(f, 28, 1);
    PutI32(f, 34, std::int32_t(stride) * height);
    PutI32(f, 38, 23622); // 600 dpi in pixels per metre
    PutI32(f, 42, 23622);
    PutI32(f, 46, 2);
    PutI32(f, 54, 0x00FFFFFF); // 0: white
    PutI32(f, 58, 0x00000000); // 1: black
    for (int y = 0; y < height; ++y)
        std::memcpy(f.data() + dataOffset + std::size_t(stride) * (height - 1 - y),
                    rows.data() + std::size_t(rowBytes) * y, rowBytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return bool(out);
}

// The buffers a plane's picture goes through, kept across planes and layers:
// fresh blocks of a tray's size fault in page by page every layer.
struct PictureBuffers {
    std::vector<std::uint8_t> full, file;
};

void WritePlanes(const Options& o, const SlicePacketContent& content, Job& job,
                 PictureBuffers& buffers) {
    for (std::size_t k = 0; k < content.planes.size(); ++k) {
        const auto& rec = content.planes[k];
        job.planeBytes += rec.rows.size();
        if (o.outDir.empty())
            continue;
        // Uncropped: the rectangle goes back to its place from the tray's origin.
        int width = rec.rect.x + rec.rect.w, height = rec.rect.y + rec.rect.h;
        int rowBytes = (width + 7) / 8;
        std::vector<std::uint8_t>& full = buffers.full;
        full.assign(std::size_t(rowBytes) * height, 0);
        int wb = rec.rect.w / 8;
        for (int y = 0; y < rec.rect.h; ++y)
            std::memcpy(full.data() + std::size_t(rowBytes) * (rec.rect.y + y) + rec.rect.x / 8,
                        rec.rows.data() + std::size_t(wb) * y, wb);
        char name[64];
        std::snprintf(name, sizeof name, "layer_%05d_plane_%zu.bmp", content.slice, k);
        WriteBmp((std::filesystem::path(o.outDir) / name).string(), full, width, height,
                 buffers.file);
    }
}

void Sleep(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ParseInt(const char* text, int& out);

// Serves one host connection; returns when it closes.
void Serve(int fd, Options& o) {
    Job job;
    int slicesTaken = 0; // in this connection
    auto ack = [&](std::uint8_t byte) {
        if (o.silent)
            return true;
        Sleep(o.ackDelayMs);
        return SendAll(fd, {o.garbage ? std::uint8_t(0x55) : byte});
    };
    // A reply the printer sends later (a late slice request, its stop): it
    // answers the host's other commands meanwhile, as a printer does.
    std::vector<std::uint8_t> dueFrame;
    // Decoded into the same buffers packet after packet (see ParseSlicePacket).
    SlicePacketContent content;
    PictureBuffers pictures;
    std::chrono::steady_clock::time_point dueAt;
    // Held (--hold-after): the slice request waits for a line on stdin,
    // while the host's other commands are still answered.
    bool held = false;
    for (;;) {
        if (!dueFrame.empty() && held) {
            pollfd ends[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
            if (poll(ends, 2, -1) < 0 && errno != EINTR)
                return;
            if (ends[1].revents) {
                std::string line;
                char c = 0;
                while (read(0, &c, 1) == 1 && c != '\n')
                    line += c;
                int next = -1;
                o.holdAfter = ParseInt(line.c_str(), next) ? next : -1;
                held = false;
                dueAt = std::chrono::steady_clock::now();
                continue;
            }
            if (!(ends[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
        } else if (!dueFrame.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  dueAt - std::chrono::steady_clock::now())
                                  .count();
            pollfd readable{fd, POLLIN, 0};
            if (left <= 0 || poll(&readable, 1, int(left)) == 0) {
                SendAll(fd, dueFrame);
                dueFrame.clear();
                continue;
            }
        }
        std::uint8_t head[6];
        if (!ReadAll(fd, head, 1))
            return;
        if (head[0] != kSoh)
            continue;
        if (!ReadAll(fd, head + 1, 5))
            return;
        char letter = char(head[1]);
        std::int32_t length = GetI32(head + 2);
        if (length < 0 || length > (64 << 20))
            return;
        std::vector<std::uint8_t> frame(kCommandOverhead + std::size_t(length));
        std::memcpy(frame.data(), head, 6);
        if (!ReadAll(fd, frame.data() + 6, std::size_t(length) + 1))
            return;
        if (Checksum(frame.data(), frame.size() - 1) != frame.back()) {
            std::printf("bad checksum on '%c'\n", letter);
            ack(kNak);
            continue;
        }
        if (o.refuse.find(letter) != std::string::npos) {
            std::printf("refused '%c'\n", letter);
            std::fflush(stdout);
            ack(kNak);
            continue;
        }
        switch (letter) {
        case 'N':
            ack(kAck) && SendAll(fd, Reply('N', VersionPayload(o)));
            break;
        case 'O':
            if (length >= 1)
                std::printf("printer data: mode %d\n", frame[6]);
            else
                std::printf("printer data: no mode\n");
            std::fflush(stdout);
            ack(kAck) && SendAll(fd, Reply('O', PrinterDataPayload(o)));
            break;
        case 'V':
            ack(kAck) && SendAll(fd, Reply('V', MaterialDataPayload()));
            break;
        case 'A':
            if (o.badLength) {
                ack(kAck) &&
                    SendAll(fd, Reply('A', StatusPayload(o, slicesTaken, job), 0x7FFFFFF0));
                return;
            }
            ack(kAck) && SendAll(fd, Reply('A', StatusPayload(o, slicesTaken, job)));
            if (std::exchange(job.sliceSinceStatus, false))
                ++job.statusAfterSlice;
            break;
        case 'W': {
            std::vector<std::uint8_t> p(12, 0);
            PutI32(p, 0, Now());
            PutI32(p, 4, job.slicesExpected * 4);
            PutI32(p, 8, job.slicesReceived * 4);
            ack(kAck) && SendAll(fd, Reply('W', p));
            break;
        }
        case 'S': {
            std::vector<std::uint8_t> zip = {'P', 'K', 5, 6};
            zip.resize(22, 0); // an empty zip archive
            ack(kAck) && SendAll(fd, Reply('S', zip));
            break;
        }
        case 'I':
        case 'Q':
            job = Job{};
            job.machineState = 2;
            job.number = length >= 153 ? GetI32(frame.data() + 6 + 149) : 0;
            job.slicesExpected = length >= 134 ? GetU16(frame.data() + 6 + 132) : 0;
            std::printf("job '%s' slices %d%s\n", GetName(frame.data() + 6, 128).c_str(),
                        job.slicesExpected, letter == 'Q' ? " continued" : "");
            if (length >= 141)
                std::printf("job header: resolution %d, half Y %d\n",
                            GetU16(frame.data() + 6 + 134), GetU16(frame.data() + 6 + 139));
            if (length >= 158) {
                const int n = GetU16(frame.data() + 6 + 154);
                std::string names;
                for (int k = 0; k < n && 158 + 32 * (k + 1) <= length; ++k)
                    names += (k ? "," : "") + GetName(frame.data() + 6 + 158 + 32 * k, 32);
                std::printf("job header: mode %d, materials %s\n", frame[6 + 153], names.c_str());
            }
            std::fflush(stdout);
            if (ack(kAck) && o.firstRequest)
                SendAll(fd, Reply('C', {}));
            break;
        case 'C': {
            std::string error;
            if (o.noDecode && frame.size() >= 14) {
                content = SlicePacketContent{};
                content.slice = GetI32(frame.data() + 10);
            } else if (!ParseSlicePacket(frame.data(), frame.size(), o.protocol, ReadsCountField(o),
                                         content, error)) {
                std::printf("bad slice packet: %s\n", error.c_str());
                std::fflush(stdout);
                ack(kNak);
                break;
            }
            if (content.slice == o.nakSlice && !job.nakDone) {
                job.nakDone = true;
                ack(kNak);
                break;
            }
            if (o.packetInfo && !o.noDecode) {
                std::printf(
                    "packet %d: thickness %g mm, resolution %d, compression %d, records %d, "
                    "count field %s, rect %d,%d,%d,%d\n",
                    content.slice, double(content.thickness), content.resolution,
                    content.compression, content.records, ReadsCountField(o) ? "yes" : "no",
                    int(content.planes[0].rect.x), int(content.planes[0].rect.y),
                    int(content.planes[0].rect.w), int(content.planes[0].rect.h));
                std::fflush(stdout);
            }
            ++job.slicesReceived;
            job.sliceSinceStatus = true;
            job.packetBytes += frame.size();
            job.lastSlice = content.slice;
            job.height += content.thickness;
            if (content.slice == 0) {
                if (job.firstLayerWritten) {
                    ++job.carpetPackets;
                    if (!o.outDir.empty())
                        KeepCarpet(o);
                }
                job.firstLayerWritten = true;
            }
            WritePlanes(o, content, job, pictures);
            ++slicesTaken;
            if (content.slice == o.loseAck && !o.ackLost) {
                // Printed, but the host never hears of it.
                o.ackLost = true;
                std::printf("acknowledgement of layer %d lost\n", content.slice);
                std::fflush(stdout);
                break;
            }
            if (!ack(kAckSlice))
                return;
            if (job.slicesReceived == o.dropAfter)
                return;
            if (job.slicesReceived == o.changeAfter) {
                if (o.materials.empty())
                    o.materials.push_back("");
                if (!o.changeModel.empty())
                    o.materials[0] = o.changeModel;
                if (!o.changeSupport.empty())
                    o.support = o.changeSupport;
                std::printf("materials changed: model %s, support %s\n", o.materials[0].c_str(),
                            o.support.c_str());
                std::fflush(stdout);
                if (!SendAll(fd, Reply('O', PrinterDataPayload(o))))
                    return;
            }
            if (job.slicesReceived == o.stopAfter) {
                std::vector<std::uint8_t> p(15, 0);
                PutI32(p, 0, Now());
                p[4] = 7; // reason
                PutU16(p, 5, std::uint16_t(content.slice));
                dueFrame = Reply('D', p);
                job.machineState = 4;
                dueAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.stopMs);
                break;
            }
            if (job.slicesExpected == 0 || job.slicesReceived < job.slicesExpected) {
                dueFrame = Reply('C', {});
                dueAt =
                    std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(job.slicesReceived == o.pauseAfter ? o.pauseMs : 0);
                if (job.slicesReceived == o.holdAfter) {
                    held = true;
                    std::printf("held after slice %d\n", job.slicesReceived);
                    std::fflush(stdout);
                }
            }
            break;
        }
        case 'P': {
            ack(kAck);
            std::vector<std::uint8_t> p(14, 0);
            PutI32(p, 0, Now());
            PutU16(p, 4, std::uint16_t(job.lastSlice));
            PutI32(p, 6, job.slicesReceived * 4);
            PutI32(p, 10, job.slicesReceived * 4);
            SendAll(fd, Reply('P', p));
            job.machineState = 0;
            std::printf("job end: slices %d, packet bytes %llu, plane bytes %llu, status after "
                        "slices %d\n",
                        job.slicesReceived, (unsigned long long)job.packetBytes,
                        (unsigned long long)job.planeBytes, job.statusAfterSlice);
            // What the header announced against what came: a printer told of
            // more slices than it received would wait for them.
            std::printf("slices: header %d, received %d, carpet %d, last layer %d\n",
                        job.slicesExpected, job.slicesReceived, job.carpetPackets, job.lastSlice);
            std::fflush(stdout);
            break;
        }
        case 'D': {
            ack(kAck);
            std::vector<std::uint8_t> p(7, 0);
            PutI32(p, 0, Now());
            PutU16(p, 5, std::uint16_t(job.lastSlice));
            SendAll(fd, Reply('D', p));
            job.machineState = 4;
            std::printf("job stopped: slices %d\n", job.slicesReceived);
            std::fflush(stdout);
            break;
        }
        case 'E':
        case 'H':
        case 'T':
            ack(kAck);
            if (letter != 'T' && (job.machineState == 2 || job.machineState == 6))
                job.machineState = letter == 'E' ? 6 : 2;
            std::printf("%s\n", letter == 'E'   ? "paused"
                                : letter == 'H' ? "resumed"
                                                : "materials asked");
            std::fflush(stdout);
            break;
        case 'Y':
            if (length >= 28) {
                const std::uint8_t* y = frame.data() + 6;
                const std::int32_t rawDelay = GetI32(y + 12);
                float delay = -1;
                if (rawDelay != -1)
                    std::memcpy(&delay, y + 12, 4);
                std::printf("flexible parameters: delay %g, UV %d\n", double(delay),
                            GetI32(y + 24));
                std::fflush(stdout);
            }
            ack(kAck);
            break;
        default: // anything else: acknowledged
            ack(kAck);
            break;
        }
    }
}

bool ParseInt(const char* text, int& out) {
    return platform::cmdline::ParseInt(text, -1, 1 << 30, out);
}

// "A[,B...]": between lo and hi whole numbers, each within the int range.
bool ParseInts(const std::string& text, std::size_t lo, std::size_t hi, std::vector<int>& out) {
    out.clear();
    for (std::size_t at = 0;;) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        int v = 0;
        if (!ParseInt(text.substr(at, comma - at).c_str(), v))
            return false;
        out.push_back(v);
        if (comma == text.size())
            break;
        at = comma + 1;
    }
    return out.size() >= lo && out.size() <= hi;
}

constexpr const char* kUsage =
    "usage: printer_sim [--port N] [--out DIR] [--protocol V] [--machine-type T] [--software "
    "TEXT]\n"
    "                   [--first-request] [--materials M1,M2...] [--support NAME]\n"
    "                   [--layer-um A[,B]] [--resolution X,Y] [--tanks M,S,W]\n"
    "                   [--extra-tanks G1[,G2]] [--tank-use G] [--status-value V]\n"
    "                   [--no-weighing] [--no-decode] [--packet-info] [fault options]\n"
    "fault options: --drop-after N, --nak-slice N, --lose-ack N, --pause-after N --pause-ms M,\n"
    "               --hold-after N,\n"
    "               --stop-after N [--stop-ms M], --ack-delay-ms M, --bad-length, --silent,\n"
    "               --garbage, --refuse LETTERS,\n"
    "               --change-after N [--change-model NAME] [--change-support NAME]\n"
    "N: port 0-65535 (0: a free one)\n";

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto num = [&](int& out) { return i + 1 < argc && ParseInt(argv[++i], out); };
        bool ok = true;
        if (a == "--port")
            ok = i + 1 < argc && platform::cmdline::ParsePort(argv[++i], o.port);
        else if (a == "--out" && i + 1 < argc)
            o.outDir = argv[++i];
        else if (a == "--protocol")
            ok = num(o.protocol);
        else if (a == "--machine-type")
            ok = num(o.machineType);
        else if (a == "--software" && i + 1 < argc)
            o.software = argv[++i];
        else if (a == "--drop-after")
            ok = num(o.dropAfter);
        else if (a == "--nak-slice")
            ok = num(o.nakSlice);
        else if (a == "--lose-ack")
            ok = num(o.loseAck);
        else if (a == "--pause-after")
            ok = num(o.pauseAfter);
        else if (a == "--hold-after")
            ok = num(o.holdAfter);
        else if (a == "--pause-ms")
            ok = num(o.pauseMs);
        else if (a == "--stop-after")
            ok = num(o.stopAfter);
        else if (a == "--stop-ms")
            ok = num(o.stopMs);
        else if (a == "--ack-delay-ms")
            ok = num(o.ackDelayMs);
        else if (a == "--materials" && i + 1 < argc) {
            o.materials.clear();
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at)
                    o.materials.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (a == "--tanks" && i + 1 < argc) {
            std::vector<int> g;
            ok = ParseInts(argv[++i], 3, 3, g);
            if (ok)
                std::copy(g.begin(), g.end(), std::begin(o.tanks));
        } else if (a == "--extra-tanks" && i + 1 < argc) {
            std::vector<int> g;
            ok = ParseInts(argv[++i], 1, 2, g);
            o.extraTanks.assign(g.begin(), g.end());
        } else if (a == "--tank-use")
            ok = num(o.tankUse);
        else if (a == "--layer-um" && i + 1 < argc) {
            const std::string list = argv[++i];
            const std::size_t comma = list.find(',');
            double a0 = 0, a1 = 0;
            ok = platform::cmdline::ParseNumber(list.substr(0, comma).c_str(), 0, 1000, a0) &&
                 (comma == std::string::npos ||
                  platform::cmdline::ParseNumber(list.substr(comma + 1).c_str(), 0, 1000, a1));
            o.layerUm[0] = float(a0);
            o.layerUm[1] = float(comma == std::string::npos ? a0 : a1);
        } else if (a == "--resolution" && i + 1 < argc) {
            std::vector<int> r;
            ok = ParseInts(argv[++i], 2, 2, r);
            if (ok)
                std::copy(r.begin(), r.end(), std::begin(o.resolution));
        } else if (a == "--support" && i + 1 < argc)
            o.support = argv[++i];
        else if (a == "--change-after")
            ok = num(o.changeAfter);
        else if (a == "--change-model" && i + 1 < argc)
            o.changeModel = argv[++i];
        else if (a == "--change-support" && i + 1 < argc)
            o.changeSupport = argv[++i];
        else if (a == "--packet-info")
            o.packetInfo = true;
        else if (a == "--status-value")
            ok = num(o.statusValue);
        else if (a == "--no-weighing")
            o.noWeighing = true;
        else if (a == "--no-decode")
            o.noDecode = true;
        else if (a == "--first-request")
            o.firstRequest = true;
        else if (a == "--bad-length")
            o.badLength = true;
        else if (a == "--silent")
            o.silent = true;
        else if (a == "--garbage")
            o.garbage = true;
        else if (a == "--refuse" && i + 1 < argc)
            o.refuse = argv[++i];
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "printer_sim: bad option %s\n", a.c_str());
            return platform::cmdline::ShowUsage(kUsage);
        }
    }
    if (!o.outDir.empty())
        std::filesystem::create_directories(o.outDir);
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(o.port));
    socklen_t len = sizeof addr;
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(server, 4) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "printer_sim: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("port %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    // A printer answers on hardware of its own: on the host it stands in for,
    // its replies must not wait for the slices of the engine's workers.
    const platform::cpu::PromptWakeUps prompt;
    for (;;) {
        int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Replies are a few bytes each: without this, every acknowledgement
        // waits for the engine's delayed ACK and a build crawls.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Serve(fd, o);
        close(fd);
    }
}
