#include "PackageMaterials.h"

#include <algorithm>
#include <strings.h>

bool ReadPackageMaterials(const std::string& comment, PackageMaterials& out) {
    out = PackageMaterials{};
    std::vector<std::string> lines;
    std::size_t start = 0;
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
