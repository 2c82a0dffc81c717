#include "QCModelFileQXS.h"

#include "TextScene/TextSceneReader.h"

#include "qxscene/QxNode.h"

#include <cstdio>
#include <memory>
#include <strings.h>

namespace qcmodel_file_qxs {

// "\" of paths written on other systems become "/"; a relative path is taken
// from the scene file's own folder, where the files it names travel with it.
std::string ModelPath(const std::string& mapped, const std::string& scenePath) {
    std::string path = mapped;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || path[0] == '/')
        return path;
    const std::size_t slash = scenePath.rfind('/');
    return slash == std::string::npos ? path : scenePath.substr(0, slash + 1) + path;
}

enum class Keyword { kNone, kInsertFile, kPolygonList, kBox };

Keyword KeywordOf(const std::string& line) {
    char token[32] = {};
    if (std::sscanf(line.c_str(), "%31s", token) != 1)
        return Keyword::kNone;
    if (!strcasecmp(token, "#InsertFile"))
        return Keyword::kInsertFile;
    if (!strcasecmp(token, "#PolygonList"))
        return Keyword::kPolygonList;
    if (!strcasecmp(token, "#Box"))
        return Keyword::kBox;
    return Keyword::kNone;
}

// One record; null when it fails.
QxNode* ReadRecord(textscene::CLineReader& lines, QxNode& target, QCModelFileReadCallback& callback,
                   const std::string& scenePath) {
    std::string line;
    if (!lines.Next(line))
        return nullptr;
    // An unknown keyword fails before a matrix line is taken, so that the
    // keyword line of a good record right after it is not swallowed.
    const Keyword keyword = KeywordOf(line);
    if (keyword == Keyword::kNone || !lines.Next(line))
        return nullptr;
    const QxMatrix matrix = textscene::ParseMatrix(line);
    switch (keyword) {
    case Keyword::kInsertFile: {
        if (!lines.Next(line))
            return nullptr;
        const std::string path = ModelPath(callback.MapPath(line.c_str()), scenePath);
        textscene::SkipToDot(lines);
        return target.InsertFile(path.c_str(), &matrix, nullptr, QxNode::kAfterLast);
    }
    case Keyword::kPolygonList: {
        auto mesh = textscene::ReadPolygonList(lines);
        if (!mesh)
            return nullptr;
        textscene::SkipToDot(lines);
        // A node of its own like every record, also when the target is the
        // model that stands for the scene file.
        return target.InsertPolyList(std::move(mesh), &matrix, nullptr, QxNode::kAfterLast);
    }
    case Keyword::kBox: {
        QxBBox box;
        if (!textscene::ReadBox(lines, box))
            return nullptr;
        textscene::SkipToDot(lines);
        return target.InsertBox(box, &matrix, QxNode::kAfterLast);
    }
    case Keyword::kNone:
        break;
    }
    return nullptr;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace qcmodel_file_qxs

int QCModelFileQXS::Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) {
    using namespace qcmodel_file_qxs;
    QCModelFileReadCallback quiet;
    QCModelFileReadCallback& cb = callback ? *callback : quiet;
    if (!path || !node)
        return 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return 0;
    textscene::CLineReader lines(file.get());
    cb.ShowProgress(0);
    cb.AllowCancel(0);
    if (!textscene::ReadHeader(lines, "QXS"))
        return 0;
    const float size = lines.Size() > 0 ? float(lines.Size()) : 1.0f;
    while (!lines.AtEnd()) {
        if (cb.IsCancelled())
            break;
        cb.Progress(float(lines.Position()) / size);
        if (QxNode* added = ReadRecord(lines, *node, cb, path))
            cb.NodeAdded(added);
    }
    cb.Progress(float(lines.Position()) / size);
    return 1;
}
