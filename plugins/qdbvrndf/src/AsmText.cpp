/*
 * Turns scene nodes into text records and back. ReadRecord takes a keyword line and a matrix line,
 * then hands over to ReadFile or ReadGroup, and ReadGroup calls it again for each member;
 * WriteRecord walks the tree the same way and puts out lines in the order the reader takes them.
 * The read context carries the line reader, the callback, the folder and the title through the
 * recursion, while one FileList must serve all records of a package so that stored names stay
 * distinct. Model files are looked up in the context's folder, so they must be there before
 * reading starts.
 */
#include "AsmText.h"

#include "VxGen/VxNodes.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <cstring>
#include <strings.h>

namespace asm_text {

namespace {

// Nested groups beyond this are a damaged or hostile file, not an assembly.
constexpr int kMaxDepth = 64;

// Both separators count, whatever system wrote the path: "C:\jobs\a.stl" and "/jobs/a.stl" both
// give "a.stl".
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Progress(ReadContext& c) {
    const long size = c.lines->Size();
    c.callback->Progress(size > 0 ? float(c.lines->Position()) / float(size) : 1.0f);
}

// Data lines "key.value" up to the line "."; false when the file ends first.
bool ReadData(ReadContext& c, QxNodeData& data) {
    std::string line;
    while (c.lines->Next(line)) {
        if (line == ".")
            return true;
        // The first dot splits, so a value may hold dots: "a.b.c" gives key "a" and value "b.c". A
        // line without a dot is a key with an empty value.
        const std::size_t dot = line.find('.');
        const std::string key = line.substr(0, dot);
        const std::string value = dot == std::string::npos ? "" : line.substr(dot + 1);
        if (!key.empty() && !QxNode::IsSysData(key.c_str()))
            data.SetUserData(key.c_str(), value.c_str());
    }
    return false;
}

bool ReadFile(ReadContext& c, QxNode& parent, bool topLevel, const QxMatrix& matrix) {
    std::string path;
    QxNodeData data;
    if (!c.lines->Next(path) || !ReadData(c, data))
        return false;
    data.SetUserData("OrgFname", path.c_str());
    // A member of an assembly moves only with its assembly.
    if (!topLevel)
        data.SetUserData("LockMode", "1022");
    // Only the file name of the path line matters here; its folder is kept in "OrgFname" and
    // serves WriteRecord later.
    const std::string stored = c.folder + "/" + FileNameOf(path);
    return parent.InsertFile(stored.c_str(), &matrix, &data, QxNode::kAfterLast) != nullptr;
}

bool ReadGroup(ReadContext& c, QxNode& parent, const QxMatrix& matrix, int depth) {
    QxNodeData data;
    if (!ReadData(c, data))
        return false;
    data.SetUserData("VxAssembly", "1");
    const std::string name = parent.GetScene()->GetUniqueObjName((c.title + ".").c_str());
    data.SetUserData("ObjName", name.c_str());
    QxNode* group = parent.InsertGroupNode(&matrix, &data, QxNode::kAfterLast);
    std::string line;
    if (!group || !c.lines->Next(line))
        return false;
    // A line without a number counts as 0 and leaves an empty group. When a member fails, the
    // group and the members before it stay inserted.
    int count = 0;
    if (std::sscanf(line.c_str(), "%d", &count) != 1)
        count = 0;
    for (int i = 0; i < count; ++i)
        if (!ReadRecord(c, *group, false, depth + 1))
            return false;
    return true;
}

std::string DataLines(const QxNode& node) {
    std::string text;
    for (const std::string& entry : node.GetData().List().Entries()) {
        // The first "=" splits, so "a=b=c" becomes "a.b=c".
        const std::size_t eq = entry.find('=');
        const std::string key = entry.substr(0, eq);
        if (key.empty() || QxNode::IsSysData(key.c_str()) || key == "QxNumber")
            continue;
        text += key + "." + (eq == std::string::npos ? "" : entry.substr(eq + 1)) + "\r\n";
    }
    // The closing line is written even without entries, because ReadData fails without it.
    return text + ".\r\n";
}

bool Put(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

std::string MatrixLine(const QxNode& node) {
    QxMatrix m;
    node.GetPropertyMatrix(m, 1);
    return m.ToString() + "\r\n";
}

} // namespace

bool ReadRecord(ReadContext& c, QxNode& parent, bool topLevel, int depth) {
    std::string line;
    if (depth > kMaxDepth || !c.lines->Next(line))
        return false;
    // An empty line leaves the token empty, so neither keyword matches; the width 31 leaves room
    // for the terminating zero.
    char token[32] = {};
    std::sscanf(line.c_str(), "%31s", token);
    const bool file = !strcasecmp(token, "#InsertFile");
    const bool group = !strcasecmp(token, "#InsertGroup");
    if (!c.lines->Next(line))
        return false;
    QxMatrix matrix;
    matrix.FromString(line.c_str());
    bool ok = false;
    if (file)
        ok = ReadFile(c, parent, topLevel, matrix);
    else if (group)
        ok = ReadGroup(c, parent, matrix, depth);
    Progress(c);
    return ok;
}

// A source met again gets its earlier name. Otherwise "a/part.stl", "b/part.stl" and "c/part.stl"
// become "part.stl", "part_1.stl" and "part_2.stl".
std::string FileList::Store(const std::string& source) {
    for (const auto& [path, name] : files)
        if (path == source)
            return name;
    const std::string own = FileNameOf(source);
    const std::size_t dot = own.rfind('.');
    const std::string stem = dot == std::string::npos ? own : own.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : own.substr(dot);
    std::string name = own;
    for (int k = 1;; ++k) {
        bool taken = false;
        // Case is ignored, so "Part.stl" after "part.stl" becomes "Part_1.stl" and the two cannot
        // collide where file names ignore case.
        for (const auto& entry : files)
            taken = taken || strcasecmp(entry.second.c_str(), name.c_str()) == 0;
        if (!taken)
            break;
        name = stem + "_" + std::to_string(k) + ext;
    }
    files.emplace_back(source, name);
    return name;
}

bool IsWritten(const QxNode* node) {
    return node->GetType() == QxNode::kTypeGroup && !bVxIsSlaveNode(node) && !bVxIsTrayNode(node);
}

bool WriteRecord(std::FILE* out, QxNode& node, FileList& files) {
    if (node.GetType() != QxNode::kTypeGroup)
        return false;
    if (node.IsModel()) {
        const std::string source = node.GetPropertyFileName();
        const std::string stored = files.Store(source);
        // The path line names the file as stored, in the folder it came from:
        // a reader takes its name, so two files of one name stay apart, and a
        // model that never had "OrgFname" still names its file.
        std::string original;
        node.GetSysData("OrgFname", original);
        if (original.empty())
            original = source;
        const std::size_t slash = original.find_last_of("/\\");
        // With "C:\jobs\part.stl" stored as "part_1.stl", the line reads "C:\jobs\part_1.stl".
        const std::string path =
            (slash == std::string::npos ? std::string() : original.substr(0, slash + 1)) + stored;
        return Put(out, "#InsertFile\r\n" + MatrixLine(node) + path + "\r\n" + DataLines(node));
    }
    // Children are filtered before the count is written, since ReadGroup reads exactly that many
    // records.
    std::vector<QxNode*> children;
    for (int i = 0; i < node.GetChildCount(); ++i)
        if (IsWritten(node.GetChild(i)))
            children.push_back(node.GetChild(i));
    if (!Put(out, "#InsertGroup\r\n" + MatrixLine(node) + DataLines(node) +
                      std::to_string(children.size()) + "\r\n"))
        return false;
    for (QxNode* child : children)
        if (!WriteRecord(out, *child, files))
            return false;
    return true;
}

} // namespace asm_text
