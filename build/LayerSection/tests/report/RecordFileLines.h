#pragma once
// Reading back the comma-separated record files the engine writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace recordfiles {

inline std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ','))
        out.push_back(f);
    return out;
}

// The fields of a line as a spreadsheet reads them: a field in double
// quotation marks may hold commas, and "" stands for one mark; the line's
// "\r" is not part of its last field.
inline std::vector<std::string> CsvFields(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Compares a record line with the fields worked out for it: "*" takes any
// value (dates, times, the host), "~V/T" a number within T of V; any other
// text must stand as it is.
inline void ExpectFields(const std::string& line, const std::vector<std::string>& expected) {
    SCOPED_TRACE(line);
    const std::vector<std::string> got = CsvFields(line);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string& e = expected[i];
        if (e == "*")
            continue;
        if (e.size() > 1 && e[0] == '~') {
            const std::size_t slash = e.find('/');
            const double value = std::strtod(e.substr(1, slash - 1).c_str(), nullptr);
            const double tolerance = std::strtod(e.substr(slash + 1).c_str(), nullptr);
            char* end = nullptr;
            const double number = std::strtod(got[i].c_str(), &end);
            EXPECT_TRUE(end && *end == '\0' && !got[i].empty()) << "column " << i;
            EXPECT_NEAR(number, value, tolerance) << "column " << i;
            continue;
        }
        EXPECT_EQ(got[i], e) << "column " << i;
    }
}

} // namespace recordfiles
