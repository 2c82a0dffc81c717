// The bitmap-series reader: a descriptor and a layer image, as an outside job
// package brings them. The input is the descriptor's text, a zero byte and
// the bytes of the image "img0000.bmp" beside it (and of "img0001.bmp", a copy
// cut short by the input's last byte). The same bytes are read once more as
// the job's zip archive, with the descriptor beside it.
#include "FuzzInput.h"
#include "series/BitmapJob.h"
#include "series/SeriesImage.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textSize = zero ? std::size_t(zero - data) : size;
    const uint8_t* image = zero ? zero + 1 : data + size;
    const std::size_t imageSize = std::size_t(data + size - image);

    SeriesImage parsed;
    std::string error;
    ParseSeriesImage(image, imageSize, parsed, error);

    const std::filesystem::path folder = varno_fuzz::FreshFolder("job");
    varno_fuzz::WriteSeed(folder, "job.txt", data, textSize);
    varno_fuzz::WriteSeed(folder, "img0000.bmp", image, imageSize);
    const std::size_t cut =
        imageSize ? imageSize - std::min<std::size_t>(imageSize, data[size - 1]) : 0;
    varno_fuzz::WriteSeed(folder, "img0001.bmp", image, cut);

    varno_fuzz::WriteSeed(folder, "pack.txt", data, textSize);
    varno_fuzz::WriteSeed(folder, "pack.zip", image, imageSize);

    for (const char* package : {"job.txt", "pack.zip"}) {
        const std::string path = (folder / package).string();
        for (int printer : {1, 3}) {
            CBitmapJob job(SeriesPrinter{printer});
            if (!job.ReadDescriptor(path))
                continue;
            job.Validate(path);
            SeriesImage layer;
            for (int m = 0; m < kMaxSeriesMaterials; ++m)
                for (int n = 0; n < 2; ++n)
                    job.LoadLayerImage(m, n, layer);
        }
    }
    return 0;
}
