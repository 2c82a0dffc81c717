// The about sheet's readers of outside texts as a table: a package's
// machine-readable copyright file gives the rights and licence of its
// files; anything else gives nothing. The materials patch file gives its
// first five lines.
#include "VxStudio/AboutTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace about_texts_test {

TEST(AboutTexts, NoticeOfACopyrightFile) {
    const struct {
        const char* name;
        std::string text;
        std::string notice;
    } rows[] = {
        {"not machine-readable", "This package was debianized by someone.\nCopyright: x\n", ""},
        {"a licence named, its text in its own paragraph",
         "Format: https://example/1.0/\nUpstream-Name: lib\n\nFiles: *\nCopyright: 2001 A\n"
         " 2002 B\nLicense: Short\n\nFiles: debian/*\nCopyright: 2003 C\nLicense: Other\n\n"
         "License: Other\n wrong one\n\nLicense: short\n First line.\n .\n Second line.\n",
         "Copyright: 2001 A\n  2002 B\nLicense: Short\nFirst line.\n\nSecond line.\n"},
        {"the text in the paragraph itself, CRLF lines",
         "Format: x\r\n\r\nFiles: *\r\nCopyright:\r\n Copyright (C) 1 A\r\nLicense: Zlib\r\n "
         "Use it.\r\n",
         "Copyright:\n  Copyright (C) 1 A\nLicense: Zlib\nUse it.\n"},
        {"the files of every kind with others named",
         "Format: x\n\nFiles: * src/*\nCopyright: D\nLicense: L\n", "Copyright: D\nLicense: L\n"},
        {"no paragraph for all files", "Format: x\n\nFiles: src/*\nCopyright: D\nLicense: L\n", ""},
        {"a field line without a name skipped",
         "Format: x\n\nFiles: *\n: odd\nCopyright: E\nLicense: L\n", "Copyright: E\nLicense: L\n"},
        {"empty", "", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NoticeOfCopyrightText(row.text), row.notice) << row.name;

    // A licence text longer than the limit is cut at the limit, its long
    // lines too.
    std::string longText = "Format: x\n\nFiles: *\nCopyright: F\nLicense: Long\n";
    for (int i = 0; i < 500; ++i)
        longText += " " + std::string(600, char('a' + i % 26)) + "\n";
    const std::string notice = NoticeOfCopyrightText(longText);
    std::size_t lines = 0, longest = 0, from = 0;
    for (std::size_t end; (end = notice.find('\n', from)) != std::string::npos; from = end + 1) {
        ++lines;
        longest = std::max(longest, end - from);
    }
    EXPECT_EQ(lines, kMaxNoticeLines);
    EXPECT_EQ(longest, kMaxNoticeLineLength);
}

TEST(AboutTexts, PatchInfoLines) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } rows[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"1\n2\n3\n4\n5\n6\n", {"1", "2", "3", "4", "5"}},
        {"\n\nthird", {"", "", "third"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PatchInfoLines(row.text), row.lines) << row.text;
    EXPECT_EQ(PatchInfoLines(std::string(3000, 'x'))[0].size(), 1024u);
}

} // namespace about_texts_test
