// slice_stl MODEL OUTDIR [--dpi X Y] [--layer MM] [--threads N]
// Prepares an STL model (or an SLC model, by the extension ".slc") with the
// slicer and writes the three 1-bit bitmaps of
// every layer from the bottom: OUTDIR/layer_NNNNN.bmp (model),
// layer_NNNNN_support.bmp and layer_NNNNN_third.bmp; prints the layer count,
// the time and the peak memory. With N threads (default: every processor)
// the model is prepared once and each thread cuts its own run of layers on a
// copy of the prepared slicer (an SLC model is prepared once per thread),
// its files written while it cuts the next layers: the files are those of
// one thread.
#include "SliceMgr.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SolidSlicer.h"
#include "platform/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: slice_stl MODEL OUTDIR [--dpi X Y] [--layer MM] [--threads N]\n", asked);
}

bool ParsePositive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 && value < 1e6;
}

SliceProperties Record(double dpiX, double dpiY, double layerMm) {
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.PixelSizeX = 25.4 / dpiX;
    p.PixelSizeY = 25.4 / dpiY;
    p.LayerThickness = layerMm;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

// Bytes of the pixel block that one look decides to write or to leave out.
constexpr std::size_t kChunk = 4096;

bool AllZero(const unsigned char* bytes, std::size_t count) {
    uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        for (std::size_t k = 0; k < 64; k += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i + k, 8);
            any |= word;
        }
        if (any)
            return false;
    }
    for (; i < count; ++i)
        any |= bytes[i];
    return any == 0;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool WriteAll(int fd, const unsigned char* bytes, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= std::size_t(n);
        at += off_t(n);
    }
    return true;
}

// The layer file as a 1-bit bitmap (black 0, white 1, rows padded to 32
// pixels, the bits as the slicer gives them). A layer is mostly empty frame:
// the pixel block is written only where it holds a pixel, the rest left as
// the file's unwritten (zero-reading) space, so that a RAM folder neither
// copies nor keeps pages of zeros. The file reads the same either way.
// `written` receives the ranges of `bits` written ([from, to) byte offsets),
// the only places where the bits can be other than 0.
bool StoreLayer(const std::string& path, int width, int height, const unsigned char* bits,
                std::vector<std::pair<std::size_t, std::size_t>>& written) {
    written.clear();
    const std::size_t rowBytes = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t imageSize = rowBytes * std::size_t(height);
    constexpr std::size_t kHead = 14 + 40 + 8; // file header, information header, palette
    const std::size_t fileSize = kHead + imageSize;
    if (width <= 0 || height <= 0 || fileSize > 0xFFFFFFFFu)
        return false;
    unsigned char head[kHead] = {'B', 'M'};
    const auto put = [&](std::size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            head[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(2, uint32_t(fileSize), 4);
    put(10, uint32_t(kHead), 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2); // planes
    put(28, 1, 2); // bits a pixel
    put(34, uint32_t(imageSize), 4);
    put(46, 2, 4);           // palette entries
    put(58, 0x00FFFFFFu, 4); // entry 1 white; entry 0 stays black
    Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0 || !WriteAll(file.fd, head, kHead, 0))
        return false;
    // Chunks follow the file's own offsets, so a skipped chunk is whole pages.
    std::size_t at = 0;
    while (at < imageSize) {
        const std::size_t end =
            std::min(imageSize, (kHead + at) / kChunk * kChunk + kChunk - kHead);
        if (AllZero(bits + at, end - at)) {
            at = end;
            continue;
        }
        if (!written.empty() && written.back().second == at)
            written.back().second = end;
        else
            written.emplace_back(at, end);
        at = end;
    }
    for (const auto& [from, to] : written)
        if (!WriteAll(file.fd, bits + from, to - from, off_t(kHead + from)))
            return false;
    // A full disk shows up at close; a torn file must not be reported as written.
    const bool sized = ::ftruncate(file.fd, off_t(fileSize)) == 0;
    const int fd = file.fd;
    file.fd = -1;
    return ::close(fd) == 0 && sized;
}

bool Store(const std::string& path, int width, int height, const unsigned char* bits,
           std::vector<std::pair<std::size_t, std::size_t>>& written) {
    if (StoreLayer(path, width, height, bits, written))
        return true;
    std::fprintf(stderr, "slice_stl: %s: cannot write the layer file\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 3)
        return Usage();
    const std::string model = argv[1], outDir = argv[2];
    double dpiX = 600, dpiY = 600, layerMm = 0.028;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dpi") == 0 && i + 2 < argc) {
            if (!ParsePositive(argv[i + 1], dpiX) || !ParsePositive(argv[i + 2], dpiY))
                return Usage();
            i += 2;
        } else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc) {
            if (!ParsePositive(argv[++i], layerMm))
                return Usage();
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            double n = 0;
            if (!ParsePositive(argv[++i], n) || n != std::floor(n) || n > 1024)
                return Usage();
            threads = int(n);
        } else {
            return Usage();
        }
    }

    const auto start = std::chrono::steady_clock::now();
    SliceProperties props = Record(dpiX, dpiY, layerMm);
    // The model is laid with its bounding box's lower corner on the origin:
    // the placement's translation (column-major, as the slicer takes it).
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const bool slc = model.size() > 4 && strcasecmp(model.c_str() + model.size() - 4, ".slc") == 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    if (slc) {
        SLCDatabase layers(-1);
        if (!layers.ReadSlcFile(model.c_str())) {
            std::fprintf(stderr, "slice_stl: %s: %s\n", model.c_str(), layers.ReadError());
            return 2;
        }
        layers.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    } else {
        Database mesh;
        if (mesh.ReadModelFile(model.c_str()) != Database::kRead) {
            std::fprintf(stderr, "slice_stl: %s: %s\n", model.c_str(), mesh.ReadError().c_str());
            return 2;
        }
        if (!mesh.ReadWarning().empty())
            std::fprintf(stderr, "slice_stl: %s: warning: %s\n", model.c_str(),
                         mesh.ReadWarning().c_str());
        mesh.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    }
    matrix[12] = float(-minX);
    matrix[13] = float(-minY);
    matrix[14] = float(-minZ);
    CSolidSlicer slicer;
    int prepared = 0;
    try {
        prepared = slicer.Init(model.c_str(), "", matrix, &props, 200.0f, slc, true);
    } catch (int) {
        prepared = 0;
    }
    if (!prepared) {
        const CSliceMgr* mgr = slicer.GetSliceMgr();
        const std::string reason = mgr && !mgr->Reason().empty()
                                       ? mgr->Reason()
                                       : std::string("the model cannot be prepared");
        std::fprintf(stderr, "slice_stl: %s: %s\n", model.c_str(), reason.c_str());
        return 2;
    }
    int bytes = 0, width = 0, height = 0;
    slicer.GetSliceSize(bytes, width, height);
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    const double t = props.LayerThickness, bottom = props.BottomZ;
    const int layers = slicer.GetNumSlices();
    threads = std::max(1, std::min(threads, layers));

    // One run of layers [first, last) cut from the bottom of the run by one
    // slicer; the first layer outside the model ends the run. A writer thread
    // stores each layer's files while the slicer cuts the next ones: the
    // slicer works on the bitmaps of a call until its next call, so a layer
    // goes to the writer once the next layer is asked for, and two sets of
    // bitmaps go round (the slicer's and the one being written). Returns the
    // layers written, or -1 when a file cannot be written.
    auto cut = [&](CSolidSlicer& s, int first, int last, int& outside) {
        constexpr int kSets = 2;
        struct Planes {
            std::unique_ptr<unsigned char[]> bits[3];
            int layer = -1;
        };
        std::vector<Planes> sets(kSets);
        for (Planes& set : sets)
            for (auto& plane : set.bits)
                plane = std::make_unique<unsigned char[]>(std::size_t(bytes));
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<int> full, empty{0, 1};
        bool finished = false, failed = false;
        int done = 0;
        std::thread writer([&] {
            std::vector<std::pair<std::size_t, std::size_t>> written;
            for (;;) {
                int k = 0;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return !full.empty() || finished; });
                    if (full.empty())
                        return;
                    k = full.front();
                    full.pop_front();
                }
                Planes& set = sets[std::size_t(k)];
                char name[48];
                std::snprintf(name, sizeof(name), "/layer_%05d", set.layer);
                const std::string base = outDir + name;
                // Only this thread sets `failed`: after a failure nothing
                // more is written.
                static const char* const kSuffix[3] = {".bmp", "_support.bmp", "_third.bmp"};
                bool stored = !failed;
                for (int plane = 0; plane < 3; ++plane) {
                    unsigned char* bits = set.bits[plane].get();
                    if (stored)
                        stored = Store(base + kSuffix[plane], width, height, bits, written);
                    if (!stored)
                        written.assign(1, {0, std::size_t(bytes)});
                    // The slicer does not overwrite every plane of every
                    // layer: a set goes back to it clear, cleared here (where
                    // it was written) rather than on the cutting thread.
                    for (const auto& [from, to] : written)
                        std::memset(bits + from, 0, to - from);
                }
                std::lock_guard<std::mutex> lock(mutex);
                failed = failed || !stored;
                done += stored ? 1 : 0;
                empty.push_back(k);
                changed.notify_all();
            }
        });
        int held = -1; // the set of the layer cut last, still the slicer's
        for (int layer = first; layer < last; ++layer) {
            int k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !empty.empty() || failed; });
                if (failed)
                    break;
                k = empty.front();
                empty.pop_front();
            }
            Planes& set = sets[std::size_t(k)]; // clear (new, or cleared by the writer)
            unsigned char* planes[3] = {set.bits[0].get(), set.bits[1].get(), set.bits[2].get()};
            // The middle of the layer: its index is the layer itself.
            const float z = float(bottom + (layer + 0.5) * t);
            const bool inside = s.GetSlice(z, &planes[0], &planes[1], &planes[2], -1) >= 0;
            std::lock_guard<std::mutex> lock(mutex);
            if (held >= 0)
                full.push_back(held);
            held = -1;
            if (!inside) {
                outside = layer;
                empty.push_back(k);
                changed.notify_all();
                break;
            }
            set.layer = layer;
            held = k;
            changed.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (held >= 0)
                full.push_back(held);
            finished = true;
            changed.notify_all();
        }
        writer.join();
        return failed ? -1 : done;
    };

    // Thread k cuts layers [layers k / n, layers (k + 1) / n): thread 0 on the
    // prepared slicer, the others on copies of it.
    // A copy reads the prepared slicer: thread 0 starts cutting once every
    // copy is made (they share its height maps, so that takes little time).
    std::vector<int> done(std::size_t(threads), 0), outside(std::size_t(threads), layers);
    std::vector<std::thread> running;
    std::latch copies(threads - 1);
    bool copied = true;
    for (int k = 1; k < threads; ++k)
        running.emplace_back([&, k] {
            // An SLC model has no mesh to copy: it is prepared again.
            CSolidSlicer copy;
            SliceProperties own = Record(dpiX, dpiY, layerMm);
            float placement[16];
            std::copy_n(matrix, 16, placement);
            bool ok = false;
            if (slc) {
                copies.count_down();
                ok = copy.Init(model.c_str(), "", placement, &own, 200.0f, true, true) != 0;
            } else {
                ok = copy.Copy(slicer) != 0;
                copies.count_down();
            }
            if (!ok) {
                done[std::size_t(k)] = -2;
                return;
            }
            done[std::size_t(k)] = cut(copy, layers * k / threads, layers * (k + 1) / threads,
                                       outside[std::size_t(k)]);
        });
    copies.wait();
    done[0] = cut(slicer, 0, layers / threads, outside[0]);
    for (auto& thread : running)
        thread.join();
    int written = 0;
    for (int k = 0; k < threads; ++k) {
        if (done[std::size_t(k)] == -1)
            return 1;
        copied = copied && done[std::size_t(k)] != -2;
    }
    if (!copied) {
        std::fprintf(stderr, "slice_stl: %s: the prepared model cannot be copied\n", model.c_str());
        return 1;
    }
    // As one thread would: the layers below the first one outside the model.
    written = *std::min_element(outside.begin(), outside.end());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("layers: %d\n", written);
    std::printf("size: %d x %d pixels, %d facets\n", width, height, slicer.GetNumTriangles());
    std::printf("time: %.3f s\n", seconds);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
