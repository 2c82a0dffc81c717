// Seed jobs for the bitmap-series reader: descriptors of both formats with
// 1-bit and 8-bit images written from the file format.
#include "FuzzInput.h"
#include "SeriesFixtures.h"

#include <cstdio>
#include <fstream>

// Writes one seed per descriptor, then one that carries a zip archive in place of the image. Each
// seed is text, a zero byte and binary data, because SeriesReadFuzz splits its input at the first
// zero.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const struct {
        const char* name;
        const char* text;
        int bits;
    } seeds[] = {
        {"short",
         "[Build]\nNumber of Slices=2\nLayer thickness=0.03\n[Materials]\nMaterial1=IMGxxxx.bmp\n",
         1},
        {"short_support",
         "[Build]\nNumber of Slices=2\nLayer thickness=0.03\n[Materials]\n"
         "Material1=imgxxxx.bmp\nSupport=img000x.bmp\n",
         8},
        {"full",
         "[Build]\nFormat version=0\nNumber of Materials=2\nGenerate Support=1\n"
         "Number of Bitmaps=2\nXstart=1\nXend=7\nYend=5\nZ Resolution=0.03\n"
         "[Materials]\nMaterial1=imgxxxxx.bmp\n[LUT]\nEntry1=10,20\nEntry200=1,2,3\n",
         8},
        {"full_multi",
         "[Build]\nFormat version=1\nNumber of Materials=3\nBuild Mode=3\n"
         "Number of Bitmaps=2\nZ Resolution=0.03\n[Materials]\nMaterial1=imgxxxx.bmp\n"
         "Material2=imgxxxx.bmp\nMaterial3=imgxxxx.bmp\n",
         1},
    };
    for (const auto& s : seeds) {
        std::string bytes = s.text;
        // The descriptor texts hold no zero byte, so this one is the first and marks where the
        // image begins.
        bytes.push_back('\0');
        const auto image =
            series_test::MakeBmp(9, 6, s.bits, [](int x, int y) { return (x * y) % 3; });
        bytes.append(image.begin(), image.end());
        // The fuzz target reads the last byte as the number of bytes to cut from its second image;
        // zero keeps that copy at full length.
        bytes.push_back('\0');
        varno_fuzz::WriteSeed(out, s.name, bytes.data(), bytes.size());
    }
    // A zip job: its descriptor, then its archive of two layers.
    const std::filesystem::path images = varno_fuzz::FreshFolder("series_seed_zip");
    for (const char* name : {"img0000.bmp", "img0001.bmp"})
        series_test::WriteBytes(
            images / name, series_test::MakeBmp(9, 6, 1, [](int x, int y) { return (x + y) % 2; }));
    // The archive sits beside the image folder, not in it, so it cannot be packed into itself.
    const std::filesystem::path zip = images.parent_path() / "series_seed.zip";
    // When zipping fails only this seed is left out; the program still returns 0.
    if (series_test::ZipFolder(images, zip)) {
        std::ifstream in(zip, std::ios::binary);
        std::string bytes = "[Build]\nNumber of Slices=2\nLayer thickness=0.03\n[Materials]\n"
                            "Material1=imgxxxx.bmp\nSupport=imgxxxx.bmp\n";
        bytes.push_back('\0');
        // No cut byte follows here, so the archive's own last byte takes that role.
        bytes.append(std::istreambuf_iterator<char>(in), {});
        varno_fuzz::WriteSeed(out, "zip", bytes.data(), bytes.size());
        std::filesystem::remove(zip);
    }
    std::filesystem::remove_all(images);
    return 0;
}
