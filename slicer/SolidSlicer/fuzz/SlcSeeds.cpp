// Seed SLC files: a box in millimetres and in inches, a plate with a hole,
// two parts with an empty layer between them, and a file without its
// terminator record.
#include "FuzzInput.h"
#include "SlcWriter.h"

#include <cstdio>

// Builds each seed in memory as a slcfixture::File, turns it into bytes and writes it under
// OUTDIR. Most seeds start as a uniform stack and are then altered in one respect, such as the
// header, extra layers or the terminator flag, before they are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    using slcfixture::Rectangle;
    // Layer heights start at t, not 0, and every layer repeats the same shapes: stack(8, 0.5f,
    // ...) gives 0.5, 1.0, up to 4.0.
    auto stack = [](int count, float t, std::vector<slcfixture::Polygon> shapes) {
        slcfixture::File f;
        f.table = {{0, t, 0, 0}};
        for (int i = 1; i <= count; ++i)
            f.layers.push_back({t * float(i), shapes});
        return f;
    };
    auto write = [&](const char* name, const slcfixture::File& f) {
        const std::string bytes = slcfixture::Bytes(f);
        varno_fuzz::WriteSeed(out, name, bytes.data(), bytes.size());
    };
    slcfixture::File box = stack(8, 0.5f, {Rectangle(0, 0, 4, 3)});
    // The extents restate the geometry by hand, so change them together: x 0 to 4, y 0 to 3, z
    // from 0.5 to 8 * 0.5 = 4.
    box.header = "-SLCVER 2.0 -UNIT MM -TYPE PART -EXTENTS 0,4,0,3,0.5,4";
    write("box.slc", box);
    slcfixture::File inch = stack(4, 0.02f, {Rectangle(0, 0, 0.2f, 0.1f)});
    inch.header = "-SLCVER 2.0 -UNIT INCH -PARTNAME X";
    write("inch.slc", inch);
    write("plate_with_hole.slc",
          stack(4, 0.25f, {Rectangle(0, 0, 6, 6), Rectangle(2, 2, 4, 4, true)}));
    slcfixture::File two = stack(3, 0.5f, {Rectangle(0, 0, 2, 2), Rectangle(5, 0, 7, 1)});
    // The stack ends at 3 * 0.5 = 1.5, so 2.0 and 2.5 keep the table's 0.5 spacing.
    two.layers.push_back({2.0f, {}});
    two.layers.push_back({2.5f, {Rectangle(0, 0, 1, 1)}});
    write("two_parts.slc", two);
    slcfixture::File open = stack(2, 0.5f, {Rectangle(0, 0, 1, 1)});
    open.terminator = false;
    write("no_terminator.slc", open);
    return 0;
}
