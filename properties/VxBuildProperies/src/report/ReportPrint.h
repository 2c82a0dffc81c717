#pragma once
// Printed build reports: the page is laid out as PDF (cairo) and handed to the
// print system's queue with `lp`.
//
// Layout: the first text from the top left (half-inch margins, inside what
// every printer prints), a line step of 1.8 text heights;
// the picture centred on the page at its size on the screen (shrunk to fit),
// on a new page when it would cover the first text; the second text one line
// step below the picture, or on a new page when the picture leaves no room.
// Empty lines vanish; long lines wrap at the page width. A 24-bit picture's
// black background prints white.
//
// Thread rule: any thread.
#include "VxBuildProperies/ReportDelivery.h"

#include <string>
#include <vector>

struct ReportPrintSettings {
    // The print command and its leading arguments; the queue (-d NAME) and the
    // file follow. Tests put a recorder here.
    std::vector<std::string> lpCommand = {"lp"};
};

// Writes the report's pages to `pdfPath`. The number of pages, or 0 when the
// picture cannot be read or the file cannot be written.
int LayoutReportPdf(const char* firstText, const char* secondText, const char* picturePath,
                    const std::string& pdfPath, std::string& error);

// 1 when printing is off or the pages went to the queue; 0 when there is no
// printer, the picture cannot be read or the print command failed.
int PrintReport(const char* firstText, const char* secondText, const char* picturePath,
                const ReportSettingsView& record, const ReportPrintSettings& settings);
