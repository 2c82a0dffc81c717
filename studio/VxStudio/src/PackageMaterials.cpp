/*
 * Splits a package's archive comment into lines and sorts them into materials by position. Two
 * readers do it independently: the first insists on the title line and drops repeated model
 * materials, the second accepts any title, keeps repeats and stops at the fifth line.
 */
#include "PackageMaterials.h"

#include <algorithm>
#include <strings.h>

bool ReadPackageMaterials(const std::string& comment, PackageMaterials& out) {
    out = PackageMaterials{};
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With <= a text that is empty or ends in a newline still yields a last empty line, so `lines`
    // gets at least one entry.
    while (start <= comment.size()) {
        const std::size_t end = comment.find('\n', start);
        std::string line =
            comment.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line == "," ? std::string() : line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (lines.empty() || lines[0] != "Packed Assembly File")
        return false;
    for (std::size_t i = 1; i <= 3 && i < lines.size(); ++i)
        if (!lines[i].empty() &&
            std::none_of(out.parents.begin(), out.parents.end(), [&](const std::string& p) {
                return strcasecmp(p.c_str(), lines[i].c_str()) == 0;
            }))
            out.parents.push_back(lines[i]);
    if (lines.size() > 4)
        out.support = lines[4];
    for (std::size_t i = 5; i < lines.size(); ++i)
        if (!lines[i].empty())
            out.others.push_back(lines[i]);
    return true;
}

PackageCommentList ReadPackageCommentList(const std::string& comment) {
    PackageCommentList out;
    std::size_t cut = 0;
    // Without the cast a signed char would make bytes from 128 up negative, and they would pass
    // the test.
    while (cut < comment.size() && static_cast<unsigned char>(comment[cut]) < 128)
        ++cut;
    const std::string text = comment.substr(0, cut);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size() && lines.size() < 5) {
        const std::size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Here any line beginning with a comma names nothing; ReadPackageMaterials blanks only a
        // line that is exactly ",".
        lines.push_back(line.empty() || line.front() == ',' ? std::string() : line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (std::size_t i = 1; i <= 3 && i < lines.size(); ++i)
        if (!lines[i].empty())
            out.materials.push_back(lines[i]);
    if (lines.size() > 4)
        out.mixPart = lines[4];
    return out;
}
