/*
 * Checks that a mapped file shows exactly the bytes written to disk, even when there are none, and
 * that a path which is no regular file is refused with an error text.
 */
#include "platform/MappedFile.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace file_test {

namespace {
std::string WriteTemp(const std::string& bytes) {
    // A writable array is needed because mkstemp puts the real name in place of the X letters. The
    // caller has to remove the file.
    char name[] = "/tmp/mappedXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return name;
}
} // namespace

TEST(MappedFile, ReadsWholeFileAndEmptyFile) {
    struct Row {
        const char* name;
        // The binary row gives its length, since the zero byte would otherwise end the string at
        // once.
        std::string bytes;
    } rows[] = {{"text", "solid x\n"}, {"binary", std::string("\0\x80\xff", 3)}, {"empty", ""}};
    for (const Row& row : rows) {
        std::string path = WriteTemp(row.bytes);
        platform::file::MappedFile file;
        ASSERT_TRUE(file.Open(path)) << row.name;
        ASSERT_EQ(file.Size(), row.bytes.size()) << row.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), file.Size()), row.bytes)
            << row.name;
        std::remove(path.c_str());
    }
}

TEST(MappedFile, RefusesMissingFileAndFolder) {
    platform::file::MappedFile file;
    EXPECT_FALSE(file.Open("/nonexistent/file.stl"));
    EXPECT_FALSE(file.Error().empty());
    EXPECT_FALSE(file.Open("/tmp"));
    EXPECT_EQ(file.Data(), nullptr);
}

// A pipe with no writer: refused at once instead of waiting for one.
TEST(MappedFile, RefusesAPipeWithoutWaitingForAWriter) {
    char folder[] = "/tmp/mappedpipeXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string pipe = std::string(folder) + "/unit.zmu";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    platform::file::MappedFile file;
    EXPECT_FALSE(file.Open(pipe));
    EXPECT_EQ(file.Error(), "not a regular file");
    // The pipe goes first, because rmdir removes only an empty folder.
    std::remove(pipe.c_str());
    rmdir(folder);
}

} // namespace file_test
