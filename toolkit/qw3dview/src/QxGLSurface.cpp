// The OpenGL surface: one vertex and index buffer per shared mesh (a vertex
// buffer per poly-line), the node's placement as a uniform, flat faces lit as
// the software renderer lights them (0.3 + 0.7 |n . L|, the colour cut to
// whole levels), lines unlit and in front of the faces they lie on, up to
// eight clip planes through gl_ClipDistance.
#include "QxViewDrawList.h"
#include "QxViewSurface.h"

#include "qw3dview/CQRenderView.h"

#include "qxscene/QxPolygonList.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

constexpr int kQxGLMaxPlanes = 8;

const char* const kQxGLVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform vec4 uPlanes[8];
uniform int uPlaneCount;
out vec3 vWorld;
out float gl_ClipDistance[8];
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    for (int i = 0; i < 8; ++i)
        gl_ClipDistance[i] = i < uPlaneCount ? dot(uPlanes[i], w) : 1.0;
    gl_Position = uViewProj * w;
}
)";

const char* const kQxGLFragment = R"(#version 330 core
in vec3 vWorld;
uniform vec3 uColor; // 0..255
uniform vec3 uLight;
uniform int uUnlit;
out vec4 fragColor;
void main() {
    if (uUnlit != 0) {
        fragColor = vec4(uColor / 255.0, 1.0);
        return;
    }
    vec3 n = cross(dFdx(vWorld), dFdy(vWorld));
    float len = length(n);
    float light = 0.3;
    if (len > 0.0)
        light = min(0.3 + 0.7 * abs(dot(n / len, uLight)), 1.0);
    fragColor = vec4(floor(uColor * light) / 255.0, 1.0);
}
)";

QSurfaceFormat QxGLFormat() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setSamples(0);
    return format;
}

// Column-major 4 x 4 for column vectors.
struct QxGLMatrix {
    float m[16] = {};
    float& At(int row, int col) { return m[col * 4 + row]; }
};

QxGLMatrix QxGLMultiply(const QxGLMatrix& a, const QxGLMatrix& b) {
    QxGLMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a.m[k * 4 + r]) * b.m[c * 4 + k];
            out.m[c * 4 + r] = float(s);
        }
    return out;
}

class CQGLSurface : public QOpenGLWidget,
                    public CQViewSurface,
                    protected QOpenGLFunctions_3_3_Core {
public:
    explicit CQGLSurface(CQRenderView* view) : QOpenGLWidget(view), m_pView(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFormat(QxGLFormat());
    }
    ~CQGLSurface() override {
        if (!context())
            return;
        makeCurrent();
        for (auto& [mesh, buffers] : m_Buffers)
            Release(buffers);
        for (auto& [line, buffers] : m_Lines)
            Release(buffers);
        if (m_nVao)
            glDeleteVertexArrays(1, &m_nVao);
        m_pProgram.reset();
        doneCurrent();
    }
    QWidget* Widget() override { return this; }
    bool IsOpenGL() const override { return true; }
    void Redraw() override { update(); }
    QImage Grab() override { return grabFramebuffer().convertToFormat(QImage::Format_RGB888); }

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        m_pProgram = std::make_unique<QOpenGLShaderProgram>();
        m_pProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, kQxGLVertex);
        m_pProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, kQxGLFragment);
        m_bProgram = m_pProgram->link();
        glGenVertexArrays(1, &m_nVao);
    }

    void paintGL() override {
        const uint32_t bg = m_pView->GetBackground();
        glClearColor((bg & 0xFF) / 255.f, ((bg >> 8) & 0xFF) / 255.f, ((bg >> 16) & 0xFF) / 255.f,
                     1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (m_bProgram)
            DrawList(m_pView->DrawList(false));
    }

private:
    struct Buffers {
        std::shared_ptr<const QxPolygonList> mesh;      // kept while drawn
        std::shared_ptr<const std::vector<float>> line; // or this
        GLuint vbo = 0, ebo = 0;
        GLsizei count = 0;
        bool bUsed = false;
    };

    void Release(Buffers& b) {
        glDeleteBuffers(1, &b.vbo);
        if (b.ebo)
            glDeleteBuffers(1, &b.ebo);
    }

    Buffers& UploadLine(const std::shared_ptr<const std::vector<float>>& line) {
        Buffers& b = m_Lines[line.get()];
        b.bUsed = true;
        if (b.line == line)
            return b;
        if (b.vbo)
            Release(b);
        b.line = line;
        glGenBuffers(1, &b.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(line->size() * sizeof(float)), line->data(),
                     GL_STATIC_DRAW);
        b.count = GLsizei(line->size() / 3);
        return b;
    }

    Buffers& Upload(const std::shared_ptr<const QxPolygonList>& mesh) {
        Buffers& b = m_Buffers[mesh.get()];
        b.bUsed = true;
        if (b.mesh == mesh)
            return b;
        if (b.vbo)
            Release(b);
        b.mesh = mesh;
        glGenBuffers(1, &b.vbo);
        glGenBuffers(1, &b.ebo);
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh->Vertices().size() * sizeof(float)),
                     mesh->Vertices().data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     GLsizeiptr(mesh->Triangles().size() * sizeof(QxPolygonList::Triangle)),
                     mesh->Triangles().data(), GL_STATIC_DRAW);
        b.count = GLsizei(mesh->Triangles().size() * 3);
        return b;
    }

    // Tray mm to clip space: the camera's axes, its placement in pixels and
    // a depth range around what is drawn.
    QxGLMatrix ViewProjection(const CQViewDrawList& list) const {
        const CQViewCamera& cam = m_pView->Camera();
        const QxCamera& c = cam.GetCamera();
        const bool persp = c.IsPerspective();
        const double eye[3] = {persp ? c.Eye()[0] : 0, persp ? c.Eye()[1] : 0,
                               persp ? c.Eye()[2] : 0};
        QxGLMatrix view;
        const double* axes[3] = {c.Right(), c.Up(), c.Forward()};
        for (int r = 0; r < 3; ++r) {
            double t = 0;
            for (int k = 0; k < 3; ++k) {
                view.At(r, k) = float(axes[r][k]);
                t += axes[r][k] * eye[k];
            }
            view.At(r, 3) = float(-t);
        }
        view.At(3, 3) = 1;
        // Depths of what is drawn.
        double lo = 0, hi = 1;
        if (list.HasDrawn()) {
            const QxBBox& b = list.DrawnBox();
            lo = 1e300, hi = -1e300;
            for (int i = 0; i < 8; ++i) {
                const double p[3] = {(i & 1) ? b.maxX : b.minX, (i & 2) ? b.maxY : b.minY,
                                     (i & 4) ? b.maxZ : b.minZ};
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += c.Forward()[k] * (p[k] - eye[k]);
                lo = std::min(lo, d), hi = std::max(hi, d);
            }
        }
        const double margin = 1 + 0.01 * (hi - lo);
        lo -= margin, hi += margin;
        const double w = cam.GetWidth(), h = cam.GetHeight(), s = cam.GetScale();
        const double ox = cam.GetOffsetX(), oy = cam.GetOffsetY();
        QxGLMatrix proj;
        proj.At(0, 0) = float(2 * s / w);
        proj.At(1, 1) = float(2 * s / h);
        if (persp) {
            const double n = std::max(lo, std::max(hi, 1.0) * 1e-4), f = std::max(hi, n * 2);
            proj.At(0, 2) = float(2 * ox / w - 1);
            proj.At(1, 2) = float(1 - 2 * oy / h);
            proj.At(2, 2) = float((f + n) / (f - n));
            proj.At(2, 3) = float(-2 * f * n / (f - n));
            proj.At(3, 2) = 1;
        } else {
            proj.At(0, 3) = float(2 * ox / w - 1);
            proj.At(1, 3) = float(1 - 2 * oy / h);
            proj.At(2, 2) = float(2 / (hi - lo));
            proj.At(2, 3) = float(-(hi + lo) / (hi - lo));
            proj.At(3, 3) = 1;
        }
        return QxGLMultiply(proj, view);
    }

    void DrawList(const CQViewDrawList& list) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        m_pProgram->bind();
        glBindVertexArray(m_nVao);
        const QxGLMatrix vp = ViewProjection(list);
        glUniformMatrix4fv(m_pProgram->uniformLocation("uViewProj"), 1, GL_FALSE, vp.m);
        const double l[3] = {0.3, -0.5, 1};
        const double ln = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        glUniform3f(m_pProgram->uniformLocation("uLight"), float(l[0] / ln), float(l[1] / ln),
                    float(l[2] / ln));
        const int planes = std::min<int>(int(list.ClipPlanes().size()), kQxGLMaxPlanes);
        float planeData[4 * kQxGLMaxPlanes] = {};
        for (int i = 0; i < planes; ++i) {
            const QxPlane& p = list.ClipPlanes()[std::size_t(i)];
            planeData[4 * i] = p.a, planeData[4 * i + 1] = p.b;
            planeData[4 * i + 2] = p.c, planeData[4 * i + 3] = p.d;
        }
        glUniform4fv(m_pProgram->uniformLocation("uPlanes"), kQxGLMaxPlanes, planeData);
        glUniform1i(m_pProgram->uniformLocation("uPlaneCount"), planes);
        for (int i = 0; i < kQxGLMaxPlanes; ++i) {
            if (i < planes)
                glEnable(GLenum(GL_CLIP_DISTANCE0 + i));
            else
                glDisable(GLenum(GL_CLIP_DISTANCE0 + i));
        }
        for (auto& [mesh, buffers] : m_Buffers)
            buffers.bUsed = false;
        for (auto& [line, buffers] : m_Lines)
            buffers.bUsed = false;
        // Faces a little behind: a line on a face shows.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        const GLint unlitAt = m_pProgram->uniformLocation("uUnlit");
        const GLint modelAt = m_pProgram->uniformLocation("uModel");
        const GLint colorAt = m_pProgram->uniformLocation("uColor");
        for (const CQViewDrawItem& item : list.Items()) {
            if (item.line) {
                Buffers& b = UploadLine(item.line);
                glUniformMatrix4fv(modelAt, 1, GL_FALSE, item.toTray.Data());
                glUniform3f(colorAt, float(item.color & 0xFF), float((item.color >> 8) & 0xFF),
                            float((item.color >> 16) & 0xFF));
                glUniform1i(unlitAt, 1);
                glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
                glEnableVertexAttribArray(0);
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
                glDrawArrays(GL_LINE_STRIP, 0, b.count);
                glUniform1i(unlitAt, 0);
                continue;
            }
            Buffers& b = Upload(item.mesh);
            // The row-major, row-vector matrix read column-major is its
            // transpose: the same map for column vectors.
            glUniformMatrix4fv(modelAt, 1, GL_FALSE, item.toTray.Data());
            glUniform3f(colorAt, float(item.color & 0xFF), float((item.color >> 8) & 0xFF),
                        float((item.color >> 16) & 0xFF));
            glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
            glDrawElements(GL_TRIANGLES, b.count, GL_UNSIGNED_INT, nullptr);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        for (int i = 0; i < kQxGLMaxPlanes; ++i)
            glDisable(GLenum(GL_CLIP_DISTANCE0 + i));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_pProgram->release();
        glDisable(GL_DEPTH_TEST);
        // Meshes no longer drawn give their buffers back.
        for (auto it = m_Buffers.begin(); it != m_Buffers.end();)
            if (!it->second.bUsed) {
                Release(it->second);
                it = m_Buffers.erase(it);
            } else {
                ++it;
            }
        for (auto it = m_Lines.begin(); it != m_Lines.end();)
            if (!it->second.bUsed) {
                Release(it->second);
                it = m_Lines.erase(it);
            } else {
                ++it;
            }
    }

    CQRenderView* m_pView;
    std::unique_ptr<QOpenGLShaderProgram> m_pProgram;
    bool m_bProgram = false;
    GLuint m_nVao = 0;
    std::unordered_map<const QxPolygonList*, Buffers> m_Buffers;
    std::unordered_map<const std::vector<float>*, Buffers> m_Lines;
};

} // namespace

bool CQViewSurface::ProbeOpenGL(std::string* version) {
    QOpenGLContext context;
    context.setFormat(QxGLFormat());
    if (!context.create())
        return false;
    const QSurfaceFormat got = context.format();
    if (got.version() < qMakePair(3, 3) || got.profile() != QSurfaceFormat::CoreProfile)
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return false;
    if (version) {
        const auto* text =
            reinterpret_cast<const char*>(context.functions()->glGetString(GL_VERSION));
        *version = text ? text : "";
    }
    context.doneCurrent();
    return true;
}

std::unique_ptr<CQViewSurface> CQViewSurface::MakeOpenGL(CQRenderView* view) {
    return std::make_unique<CQGLSurface>(view);
}
