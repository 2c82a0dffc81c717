// Seed STL files written by the slicer's own writers, text and binary, from
// small meshes: a box, a sphere, a tube and two parts in one file.
#include "FuzzInput.h"
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    fixtures::Mesh two = fixtures::MakeBox(0, 0, 0, 10, 6, 4);
    fixtures::Append(two, fixtures::MakeBox(20, 0, 0, 25, 5, 12));
    const struct {
        const char* name;
        fixtures::Mesh mesh;
    } meshes[] = {
        {"box", fixtures::MakeBox(0, 0, 0, 10, 10, 10)},
        {"sphere", fixtures::MakeSphere(5, 5, 5, 5, 12, 6)},
        {"tube", fixtures::MakeTube(0, 0, 6, 3, 0, 8, 10)},
        {"two", two},
    };
    for (const auto& m : meshes) {
        Database db;
        fixtures::Load(db, m.mesh);
        const std::string base = (out / m.name).string();
        if (db.WriteStlText((base + "_text.stl").c_str()) != 1 ||
            db.WriteStlBinary((base + "_binary.stl").c_str()) != 1) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], base.c_str());
            return 1;
        }
    }
    return 0;
}
