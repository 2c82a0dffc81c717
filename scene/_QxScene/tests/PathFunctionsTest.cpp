/*
 * Checks the path helpers in two ways: the first two tests compare returned strings and truth
 * values for fixed inputs and touch no files of their own, and the third works on real folders and
 * files below a fresh TempDir. Tables hold the inputs beside the expected result, and a failing
 * row prints its input. The steps of the third test build on one another: the folder chain made
 * first is reused for the canonical path check, and f.txt serves the length, blocked folder, line
 * reading and copy checks.
 */
#include "PathFunctions.h"
#include "TestSupport.h"

#include <unistd.h>

namespace path_functions_test {

namespace {

using scenetest::TempDir;

TEST(PathFunctions, JoinParentNameAndExtension) {
    struct Join {
        const char *folder, *name, *expected;
    } joins[] = {
        {"C:", "\\models\\a.stl", "C:/models/a.stl"},
        {"C:\\trays\\.", "a.stl", "C:/trays/a.stl"},
        {"D:/x", "/y.stl", "D:/x/y.stl"},
        {"/srv/trays/", "a.stl", "/srv/trays/a.stl"},
        {"/srv/trays", "sub\\a.stl", "/srv/trays/sub/a.stl"},
        {"", "a.stl", "a.stl"},
        {"/srv", "", "/srv"},
        {"/.", "a.stl", "/a.stl"},
    };
    for (const Join& j : joins)
        EXPECT_EQ(JoinPath(j.folder, j.name), j.expected) << j.folder << " + " << j.name;

    // A file directly below a root gives that root with a dot, which JoinPath takes back: "/a.stl"
    // gives "/.", and "/." joined with "a.stl" gives "/a.stl" again. A bare file name has an empty
    // parent.
    struct Parent {
        const char *path, *expected;
    } parents[] = {
        {"C:\\a.stl", "C:\\."},      {"/a.stl", "/."},
        {"/srv/t/a.stl", "/srv/t"},  {"a.stl", ""},
        {"C:\\x\\y\\a", "C:\\x\\y"}, {"\\\\a.stl", "\\\\."},
    };
    for (const Parent& p : parents)
        EXPECT_EQ(GetParentFolder(p.path), p.expected) << p.path;

    // Leading dots of the new extension collapse to one, a null extension removes the old one, and
    // a dot in a folder name is not taken for an extension: "/a.b/tray" gains ".vzf" at its end.
    struct Ext {
        const char *path, *ext, *expected;
    } exts[] = {
        {"tray.vtf", "..bmp", "tray.bmp"},           {"/a.b/tray", "vzf", "/a.b/tray.vzf"},
        {"/x/tray.vtf", nullptr, "/x/tray"},         {"", "bmp", ""},
        {"C:\\d.x\\t.vtf", "zip", "C:\\d.x\\t.zip"},
    };
    for (const Ext& e : exts) {
        // ChangeFileExt edits its argument in place, so each row works on its own copy.
        std::string p = e.path;
        ChangeFileExt(p, e.ext);
        EXPECT_EQ(p, e.expected) << e.path;
    }
    EXPECT_EQ(GetFileNameExt("C:\\models\\part.stl"), "part.stl");
    EXPECT_EQ(GetFileNameExt("C:part.stl"), "part.stl");
    EXPECT_EQ(GetFileNameExt("/a/b/"), "");
}

TEST(PathFunctions, ComparisonRootsAndRelativePaths) {
    EXPECT_TRUE(IsSamePath("/A/b.STL", "\\A\\b.STL"));
    EXPECT_FALSE(IsSamePath("/A/b.STL", "/a/B.stl")) << "names compare as the file system does";
    EXPECT_FALSE(IsSamePath("/a", nullptr));
    const char* same = "/x";
    EXPECT_TRUE(IsSamePath(same, same));

    for (const char* root :
         {"", "C:", "C:\\", "C:\\.", "c:/", "c:/.", "//", "\\\\", "//.", "\\\\.", "/", "/."})
        EXPECT_FALSE(IsNotRootFolder(root)) << root;
    EXPECT_TRUE(IsNotRootFolder("/srv"));
    EXPECT_TRUE(IsNotRootFolder("C:\\a"));

    EXPECT_EQ(MakeRelativePath("/Trays/Job1/part.stl", "/Trays/Job1"), "part.stl");
    EXPECT_EQ(MakeRelativePath("/Trays/Job1/sub/part.stl", "/Trays/Job1/"), "sub/part.stl");
    // "/Trays/Job" is a prefix of the text but not a folder above the file, so the path comes back
    // whole. The next line does the same for a folder that differs in case.
    EXPECT_EQ(MakeRelativePath("/Trays/Job1/part.stl", "/Trays/Job"), "/Trays/Job1/part.stl");
    EXPECT_EQ(MakeRelativePath("/Trays/Job1/part.stl", "/trays/job1"), "/Trays/Job1/part.stl");

    EXPECT_EQ(ResolvePath("a.stl", "/base"), "/base/a.stl");
    EXPECT_EQ(ResolvePath("/abs/a.stl", "/base"), "/abs/a.stl");
    EXPECT_EQ(ResolvePath("C:/a.stl", "/base"), "C:/a.stl");
    EXPECT_EQ(ResolvePath("//server/a.stl", "/base"), "//server/a.stl");
    EXPECT_EQ(GetFullPath("/a/./b/../c"), "/a/c");
}

TEST(PathFunctions, FolderChainsAndFiles) {
    TempDir dir;
    const std::string deep = dir / "a/b/c";
    EXPECT_FALSE(IsFolder((dir / "a").c_str()));
    EXPECT_TRUE(MakeFolderChain(deep));
    EXPECT_TRUE(IsFolder((dir / "a").c_str()));
    EXPECT_TRUE(IsFolder((dir / "a/b").c_str()));
    EXPECT_TRUE(IsFolder(deep.c_str()));
    EXPECT_TRUE(MakeFolderChain(deep)) << "an existing chain is fine";
    EXPECT_FALSE(IsFolder(nullptr));
    EXPECT_TRUE(IsFolder(""));

    scenetest::WriteText(dir / "f.txt", "one\r\ntwo\n\r\n\nlast");
    // 5 bytes for "one\r\n", 4 for "two\n", 2 for "\r\n", 1 for "\n" and 4 for "last" make 16. A
    // file that does not exist has length 0.
    EXPECT_EQ(GetFileLength(dir / "f.txt"), 16);
    EXPECT_EQ(GetFileLength(dir / "none"), 0);
    EXPECT_FALSE(MakeFolderChain(dir / "f.txt/x")) << "a file in the way";

    std::FILE* f = std::fopen((dir / "f.txt").c_str(), "rb");
    std::string line;
    std::vector<std::string> lines;
    // The limit of 3 leaves room for two characters, and the rest of a long line is dropped
    // instead of coming back as the next line: "one" gives "on", then "tw" follows.
    while (ReadTextLine(f, line, 3))
        lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, (std::vector<std::string>{"on", "tw", "", "", "la"}));

    ASSERT_TRUE(CopyFileOver(dir / "f.txt", dir / "copy.txt"));
    EXPECT_EQ(scenetest::ReadText(dir / "copy.txt"), scenetest::ReadText(dir / "f.txt"));
    EXPECT_EQ(GetCanonicalPath(dir / "a/b/../b/c"), GetCanonicalPath(deep));
    // Starts at a value other than 0, so the check below proves that the call wrote it.
    int network = 7;
    EXPECT_EQ(GetUniversalName("/x/y", &network), "/x/y");
    EXPECT_EQ(network, 0);
}

} // namespace

} // namespace path_functions_test
