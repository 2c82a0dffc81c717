#pragma once
// The texts of the about sheet read from outside files: the notices of the
// outside libraries the program runs on, read where the system's packages
// keep them (a machine-readable Debian copyright file per package, so that
// they are the notices of the versions installed), and the materials
// module's patch information.
#include <string>
#include <vector>

struct OutsideLibrary {
    const char* name;
    // The packages that may hold it, newest naming first.
    std::vector<const char*> packages;
};

// The outside libraries the program links.
const std::vector<OutsideLibrary>& OutsideLibraries();

// The notice of a machine-readable copyright file's text: the rights lines
// and the licence of its paragraph for all files ("Files: *"), with the
// licence's own text (from its stand-alone paragraph when the paragraph
// names it only). Empty for a text that is not such a file. At most
// kMaxNoticeLines lines of at most kMaxNoticeLineLength characters.
constexpr std::size_t kMaxNoticeLines = 200, kMaxNoticeLineLength = 400;
std::string NoticeOfCopyrightText(const std::string& text);

// The credits: every outside library's name and notice, read from
// "<docRoot>/<package>/copyright", notices apart by a line of "="; a
// library whose file is missing or unreadable names the files looked for.
std::string CreditsText(const std::string& docRoot = "/usr/share/doc");

// The materials module's patch information file ("Material_Patch_Info.txt"
// of the log folder): its first five lines (each at most 1024 characters,
// without the line end); fewer when the text has fewer.
std::vector<std::string> PatchInfoLines(const std::string& text);
