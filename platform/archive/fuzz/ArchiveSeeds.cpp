// Seeds for the archive reader: each form the harness reads, written by our
// own writer behind the operation byte that selects it.
#include "platform/ArchiveWriter.h"

#include <fstream>
#include <string>

using platform::archive::ArchiveWriter;

// Writes two seed files into the folder named by the first argument and returns 2 when it is
// missing. The first holds texts on both sides of the length-form boundary, the second a run of
// object tags, a class tag and a string array. Save dumps a writer's finished buffer unchanged, in
// binary mode so that no byte is translated.
static void Save(const std::string& dir, const char* name, const ArchiveWriter& w) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.Bytes().data()), std::streamsize(w.Size()));
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    ArchiveWriter texts;
    for (std::size_t n : {0, 5, 254, 255, 300}) {
        texts.WriteU8(0);
        texts.WriteString(std::string(n, 't'));
    }
    Save(dir, "texts", texts);

    ArchiveWriter objects;
    // Just the addresses matter: they give the writer three distinct objects.
    int a = 0, b = 0, c = 0;
    objects.WriteU8(4);
    objects.BeginObject({"CReportInfo", 0}, &a);
    objects.WriteU8(3);
    objects.BeginObject({"RepItemData", 0}, &b);
    objects.WriteU8(3);
    objects.BeginObject({"RepItemData", 0}, &c);
    objects.WriteU8(3);
    // The second use of &b yields the back reference 0x0004, as its class took number 3.
    objects.BeginObject({"RepItemData", 0}, &b);
    objects.WriteU8(5);
    objects.WriteClass({"RepItemData", 0});
    objects.WriteU8(2);
    objects.WriteStringArray({"one", "two"});
    objects.WriteU8(1 | 0x10);
    objects.WriteCount(2);
    objects.WriteU16(0);
    Save(dir, "objects", objects);
    return 0;
}
