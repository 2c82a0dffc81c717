// Seeds for the queue readers: queue files and images written by our own
// writers.
#include "jq/QueueFile.h"
#include "jq/QueueImage.h"
#include "platform/ArchiveWriter.h"

#include <fstream>
#include <string>

// Replaces an existing file of that name, so a repeated run leaves one copy of each seed.
static void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    myel a, b;
    a.sTitle = "tray";
    a.sPkgFilePath = "/data/Jobs/jqn1/tray.vrntf";
    a.iJobNumber = 7;
    b.sTitle = std::string(300, 'b');
    b.iState = 2;
    // QueueFileFuzz hands every input to both the queue file reader and the image reader, so both
    // formats can share one folder.
    Save(dir + "/empty.cfg", jq::QueueFileBytes({}, ""));
    Save(dir + "/two.cfg", jq::QueueFileBytes({&a, &b}, "error text"));
    platform::archive::ArchiveWriter image;
    // The writer is filled here first; its bytes are taken only afterwards.
    jq::WriteQueueImage(image, {&a, &b}, 60);
    Save(dir + "/image.bin", image.Bytes());
    return 0;
}
