// dib_plot: a layer's planes composed by the layer plotter and written as a
// picture.
//
//   dib_plot [--fct F] [--yxscale S] [--flip] [--colors C0,C1,...] OUT.png PLANE...
//
// Each PLANE is a bottom-up 1-bit bitmap (bit 1 a set pixel; its colour
// table is not read) or "-" for a null plane; at most 8, all of one size.
// Colours are hex 0x00BBGGRR. Prints "plotted WxH planes N" (N the planes
// drawn). Exit codes: 0 written, 2 bad command line, planes or output.
#include "DibCanvas/DibCanvasCtrl.h"
#include "PlaneBitmap.h"
#include "platform/CommandLine.h"

#include <QApplication>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dib_plot {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: dib_plot [--fct F] [--yxscale S] [--flip] [--colors C0,C1,...] "
        "OUT.png PLANE...\n",
        asked);
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "dib_plot: %s\n", text.c_str());
    return 2;
}

bool Number(const char* text, float& value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v <= 0 || v > 1e6)
        return false;
    value = float(v);
    return true;
}

bool Colors(const std::string& text, std::vector<uint32_t>& colors) {
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        const unsigned long v = std::strtoul(item.c_str(), &end, 16);
        if (item.empty() || *end || v > 0xFFFFFF || colors.size() == 8)
            return false;
        colors.push_back(uint32_t(v));
        at = comma + 1;
    }
    return true;
}

int Run(int argc, char** argv) {
    float fct = 1, yxScale = 1;
    bool flip = false;
    std::vector<uint32_t> colors;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--fct" || arg == "--yxscale" || arg == "--colors") && i + 1 >= argc)
            return Fail(arg + " needs a value");
        if (arg == "--fct") {
            if (!Number(argv[++i], fct))
                return Fail(std::string("bad --fct: ") + argv[i]);
        } else if (arg == "--yxscale") {
            if (!Number(argv[++i], yxScale))
                return Fail(std::string("bad --yxscale: ") + argv[i]);
        } else if (arg == "--flip") {
            flip = true;
        } else if (arg == "--colors") {
            if (!Colors(argv[++i], colors))
                return Fail(std::string("bad --colors: ") + argv[i]);
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            Fail("unknown option " + arg);
            return Usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() < 2)
        return Usage();
    const std::string out = paths.front();
    paths.erase(paths.begin());
    if (paths.size() > 8)
        return Fail("at most 8 planes");

    std::vector<PlaneBitmap> planes(paths.size());
    int cx = 0, cy = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (paths[k] == "-")
            continue;
        std::string error;
        if (!ReadPlaneBitmapFile(paths[k], planes[k], error))
            return Fail(paths[k] + ": " + error);
        if (cx && (planes[k].width != cx || planes[k].height != cy))
            return Fail(paths[k] + ": not the size of the planes before it");
        cx = planes[k].width;
        cy = planes[k].height;
    }
    if (!cx)
        return Fail("no plane to plot");

    std::vector<const uint8_t*> pointers;
    for (const PlaneBitmap& p : planes)
        pointers.push_back(p.bits.empty() ? nullptr : p.bits.data());
    CDibCanvasCtrl ctrl;
    if (!colors.empty())
        ctrl.SetBitmapColors(colors.data(), short(colors.size()));
    if (ctrl.SetBitmaps(pointers.data(), short(pointers.size()), 0, 0, short(cx), short(cy), fct,
                        yxScale, flip) != 1)
        return Fail("the planes cannot be plotted");
    const QImage& picture = ctrl.Picture();
    if (!picture.save(QString::fromStdString(out), "PNG"))
        return Fail(out + ": cannot be written");
    std::printf("plotted %dx%d planes %d\n", picture.width(), picture.height(), ctrl.DrawnPlanes());
    return 0;
}

} // namespace dib_plot

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return dib_plot::Usage(true);
    // The plotter is a widget, but nothing is shown: no display is needed,
    // and the toolkit's notes about the session are not the program's output
    // (its errors are its own one line).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    return dib_plot::Run(argc, argv);
}
