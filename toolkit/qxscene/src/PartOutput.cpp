/*
 * Carries meshes between scene nodes, the cutter's double-precision form and STL files. FromNode
 * brings a node's mesh into placed coordinates for cutting, and ToPolygonList turns a result back
 * into a shareable mesh. OutputParts then writes each part to a numbered file, adds it to the
 * scene, or does both, and stops at the first failure.
 */
#include "PartOutput.h"

#include "qxscene/QxScene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qxscene {

std::shared_ptr<const QxPolygonList> ToPolygonList(const CutMesh& mesh) {
    // Narrows the coordinates to float; vertices are not merged, so the triangle indices stay
    // valid.
    std::vector<float> v(mesh.vertices.begin(), mesh.vertices.end());
    std::vector<QxPolygonList::Triangle> t(mesh.triangles.size() / 3);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = {{mesh.triangles[3 * i], mesh.triangles[3 * i + 1], mesh.triangles[3 * i + 2]}};
    return std::make_shared<const QxPolygonList>(std::move(v), std::move(t));
}

CutMesh FromNode(const QxNode& node, const QxMatrix& matrix) {
    CutMesh out;
    // Stays empty for a node without a mesh.
    const auto mesh = node.GetModelMesh();
    if (!mesh)
        return out;
    QxMatrix m = node.GetMeshMatrix();
    m *= matrix;
    out.vertices.reserve(mesh->Vertices().size());
    for (int32_t i = 0; i < mesh->GetVertexCount(); ++i) {
        const float* p = mesh->GetVertex(i);
        // Points are row vectors: the translation is in row 3 of the matrix.
        for (int c = 0; c < 3; ++c)
            out.vertices.push_back(double(p[0]) * m.Cell(0, c) + double(p[1]) * m.Cell(1, c) +
                                   double(p[2]) * m.Cell(2, c) + m.Cell(3, c));
    }
    // A mirroring placement (negative determinant) turns the faces inside
    // out: their corners are taken the other way round, so that they face
    // outwards again and the volume stays positive.
    const double det = m.LinearDeterminant();
    for (const auto& t : mesh->Triangles())
        if (det < 0)
            out.triangles.insert(out.triangles.end(), {t.v[0], t.v[2], t.v[1]});
        else
            out.triangles.insert(out.triangles.end(), {t.v[0], t.v[1], t.v[2]});
    return out;
}

bool WriteBinaryStl(const QxPolygonList& mesh, const std::string& path, std::string& error) {
    // Written beside the target and renamed at the end, so a failed write leaves an existing file
    // untouched.
    const std::string temporary = path + ".part~";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    char header[80] = {};
    std::strncpy(header, "binary STL", sizeof header);
    const uint32_t count = uint32_t(mesh.GetTriangleCount());
    bool ok = std::fwrite(header, 1, 80, f) == 80 && std::fwrite(&count, 4, 1, f) == 1;
    for (const auto& t : mesh.Triangles()) {
        if (!ok)
            break;
        float record[12];
        const float *a = mesh.GetVertex(t.v[0]), *b = mesh.GetVertex(t.v[1]),
                    *c = mesh.GetVertex(t.v[2]);
        const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        // The cross product of two edges, so the normal follows the winding: (0,0,0), (1,0,0),
        // (0,1,0) gives (0, 0, 1). A facet without area gets a zero normal instead of a division
        // by zero.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) {
            record[k] = l > 0 ? float(n[k] / l) : 0.0f;
            record[3 + k] = a[k], record[6 + k] = b[k], record[9 + k] = c[k];
        }
        const uint16_t attribute = 0;
        ok = std::fwrite(record, sizeof record, 1, f) == 1 && std::fwrite(&attribute, 2, 1, f) == 1;
    }
    // `ok` stands last in these three lines so that each call runs even after a failure; the file
    // must be closed in any case. The fsync puts the data on disk before the rename makes it
    // visible.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

std::string PartFileName(const std::string& format, int number) {
    std::string out;
    const std::string n = std::to_string(number);
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Replaces every "%1": "part%1.stl" with 3 becomes "part3.stl".
        if (format.compare(i, 2, "%1") == 0) {
            out += n;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

bool OutputParts(const std::vector<std::shared_ptr<const QxPolygonList>>& parts,
                 const std::string& format, QxNode* parent, const QxMatrix& placement,
                 std::vector<std::string>& files, std::vector<QxNode*>& nodes, std::string& error) {
    // Both lists match `parts` by index, with an empty name or a null node where none was made.
    // Nothing is undone on failure: earlier files and nodes remain.
    files.assign(parts.size(), std::string());
    nodes.assign(parts.size(), nullptr);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!format.empty()) {
            // Files are numbered from 1.
            files[i] = PartFileName(format, int(i) + 1);
            if (!WriteBinaryStl(*parts[i], files[i], error))
                return false;
        }
        if (!parent)
            continue;
        // With a file written, the node is made from that file; without one, it takes the mesh
        // directly.
        nodes[i] =
            files[i].empty()
                ? parent->InsertPolygonList(parts[i], &placement, QxNode::kAfterLast)
                : parent->InsertFile(files[i].c_str(), &placement, nullptr, QxNode::kAfterLast);
        if (!nodes[i]) {
            error = parent->GetScene()->GetLastError();
            if (error.empty())
                error = "a part cannot be added to the scene";
            return false;
        }
    }
    return true;
}

} // namespace qxscene
