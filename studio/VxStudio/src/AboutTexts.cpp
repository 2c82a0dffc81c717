#include "VxStudio/AboutTexts.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <strings.h>

namespace licence_notices {

// A copyright file larger than this is not read whole (the largest
// installed ones are some hundred kilobytes).
constexpr std::size_t kMaxFileBytes = 1 << 20;

struct Field {
    std::string name;
    std::string value;              // the first line's value, trimmed
    std::vector<std::string> lines; // the continuation lines, unindented
};
using Paragraph = std::vector<Field>;

// The backward search stops at `first`, so a blank string gives an empty result: for "  " both
// iterators end up at s.end().
std::string Trim(const std::string& s) {
    const auto first =
        std::find_if_not(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    const auto last = std::find_if_not(s.rbegin(), std::string::const_reverse_iterator(first),
                                       [](unsigned char c) { return std::isspace(c) != 0; });
    return std::string(first, last.base());
}

std::vector<Paragraph> Paragraphs(const std::string& text) {
    // One empty paragraph is there from the start so that out.back() is valid throughout; a blank
    // line opens another only when the current one has fields, so a run of blank lines separates
    // once.
    std::vector<Paragraph> out(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (Trim(line).empty()) {
            if (!out.back().empty())
                out.emplace_back();
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            // A continuation; " ." stands for an empty line.
            if (out.back().empty())
                continue;
            const std::string value = Trim(line);
            out.back().back().lines.push_back(value == "." ? std::string() : value);
            continue;
        }
        // The first colon splits, so "Comment: see: below" gives the name "Comment" and the value
        // "see: below".
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue; // not a field: the file's own fault, skipped
        out.back().push_back({line.substr(0, colon), Trim(line.substr(colon + 1)), {}});
    }
    if (out.back().empty())
        out.pop_back();
    return out;
}

// The first field of that name, compared without regard to case. The pointer leads into `p` and
// holds only as long as that paragraph is unchanged.
const Field* Find(const Paragraph& p, const char* name) {
    for (const Field& f : p)
        if (strcasecmp(f.name.c_str(), name) == 0)
            return &f;
    return nullptr;
}

std::string Line(const std::string& s) {
    return s.size() > kMaxNoticeLineLength ? s.substr(0, kMaxNoticeLineLength) : s;
}

} // namespace licence_notices

const std::vector<OutsideLibrary>& OutsideLibraries() {
    static const std::vector<OutsideLibrary> libraries = {
        {"Qt 6", {"libqt6core6t64", "libqt6core6"}},
        {"Expat", {"libexpat1"}},
        {"zlib", {"zlib1g"}},
        {"libpng", {"libpng16-16t64", "libpng16-16"}},
        {"libjpeg-turbo", {"libjpeg62-turbo", "libjpeg-turbo8"}},
        {"libcurl", {"libcurl4t64", "libcurl4"}},
    };
    return libraries;
}

std::string NoticeOfCopyrightText(const std::string& text) {
    using namespace licence_notices;
    // A text in another layout gives an empty notice rather than a guess; CreditsText then goes on
    // to the next package.
    if (text.compare(0, 7, "Format:") != 0)
        return {};
    const std::vector<Paragraph> paragraphs = Paragraphs(text);
    const Paragraph* all = nullptr;
    for (const Paragraph& p : paragraphs)
        if (const Field* files = Find(p, "Files");
            files && (files->value == "*" || files->value.rfind("* ", 0) == 0)) {
            all = &p;
            break;
        }
    if (!all)
        return {};
    std::vector<std::string> lines;
    if (const Field* rights = Find(*all, "Copyright")) {
        if (!rights->value.empty())
            lines.push_back("Copyright: " + rights->value);
        else
            lines.push_back("Copyright:");
        for (const std::string& l : rights->lines)
            lines.push_back("  " + l);
    }
    const Field* licence = Find(*all, "License");
    if (licence) {
        lines.push_back("License: " + licence->value);
        std::vector<std::string> body = licence->lines;
        // Named only: the stand-alone paragraph of that licence holds it.
        if (body.empty())
            for (const Paragraph& p : paragraphs)
                if (const Field* own = Find(p, "License");
                    own && !Find(p, "Files") && &p != all &&
                    strcasecmp(own->value.c_str(), licence->value.c_str()) == 0) {
                    body = own->lines;
                    break;
                }
        lines.insert(lines.end(), body.begin(), body.end());
    }
    if (lines.empty())
        return {};
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < kMaxNoticeLines; ++i)
        out += Line(lines[i]) + "\n";
    return out;
}

std::string CreditsText(const std::string& docRoot) {
    std::string out =
        "Varno Studio runs on the following libraries. Their notices as the installed "
        "packages give them:\n";
    for (const OutsideLibrary& library : OutsideLibraries()) {
        out += "\n" + std::string(library.name) + "\n";
        std::string notice, looked;
        for (const char* package : library.packages) {
            const std::string path = docRoot + "/" + package + "/copyright";
            looked += (looked.empty() ? "" : ", ") + path;
            std::ifstream in(path, std::ios::binary);
            if (!in)
                continue;
            std::string text(licence_notices::kMaxFileBytes, '\0');
            in.read(text.data(), std::streamsize(text.size()));
            // gcount() is what the read really delivered: a 3000-byte file leaves 3000 of the
            // 1048576 bytes, a larger file is cut at the limit.
            text.resize(std::size_t(in.gcount()));
            notice = NoticeOfCopyrightText(text);
            if (!notice.empty())
                break;
        }
        out += notice.empty() ? "Its notice is in the package's copyright file (" + looked + ").\n"
                              : notice;
        out += std::string(60, '=') + "\n";
    }
    return out;
}

// Gives at most five lines of at most 1024 bytes. The rest of a longer line is dropped, since the
// next search starts after its newline. "a\n\nb\n" gives "a", "" and "b": inner empty lines count,
// the final newline adds none.
std::vector<std::string> PatchInfoLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (lines.size() < 5 && from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(from, std::min<std::size_t>(end - from, 1024));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        from = end + 1;
    }
    return lines;
}
