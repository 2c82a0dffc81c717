// Seeds for the job manager's replies: material status records and queue
// images written by the queue's own writer.
#include "jq/QueueImage.h"
#include "platform/ArchiveWriter.h"

#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    myel a, b;
    a.sTitle = "tray";
    a.sResin = "M1,M2,M3";
    a.iState = 0;
    a.iNumSlices = 100;
    a.iCurSlice = 10;
    a.iJobNumber = 7;
    b.iState = 5;
    b.tStart = 1;
    b.tEnd = 1 << 30;
    platform::archive::ArchiveWriter image;
    jq::WriteQueueImage(image, {&a, &b}, 60);
    // Three records of 12 bytes, then the image.
    std::vector<uint8_t> bytes{36};
    for (int i = 0; i < 36; ++i)
        bytes.push_back(uint8_t(i * 7));
    bytes.insert(bytes.end(), image.Bytes().begin(), image.Bytes().end());
    std::ofstream(std::string(argv[1]) + "/status_and_image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return 0;
}
