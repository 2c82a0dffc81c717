// The OpenGL surface: one vertex and index buffer per shared mesh (a vertex
// buffer per poly-line), kept once for all the views whose contexts share
// their objects (the views of one window, or of the whole program where it
// shares its contexts), the node's placement as a uniform, flat faces lit as
// the software renderer lights them (0.3 + 0.7 |n . L|, the colour cut to
// whole levels), lines unlit and in front of the faces they lie on, up to
// eight clip planes through gl_ClipDistance. A closed mesh seen from outside
// draws only the faces turned towards the eye. A picture of many triangles is
// drawn in parts, one an event-loop turn, into a framebuffer of its own and
// shown when whole.
#include "QxViewDrawList.h"
#include "QxViewSurface.h"

#include "qw3dview/CQRenderView.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxPolygonList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLContextGroup>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kQxGLMaxPlanes = 8;
// Indices of a mesh drawn at once (a multiple of three). A software
// driver holds a run's bins (a couple of megabytes) until the run is
// drawn, two or three runs' at a time: most of what a large model's
// drawing takes beyond its buffers.
constexpr GLsizei kQxGLRunIndices = 3 * 8192;
// A picture of more triangles than this is drawn in parts: Mesa's software
// driver shades the vertices and sorts the triangles into tiles on the
// calling thread (only its rasterising runs on threads of its own), so a
// million triangles hold the window's thread near a tenth of a second.
constexpr std::size_t kQxGLWholeTriangles = 200000;
// The window's thread draws at most this long a turn (the run under way
// ends first), then serves its events.
constexpr qint64 kQxGLPartNs = 10'000'000;
// Runs of a large mesh sent to the driver and not yet drawn. A software
// driver bins a run on the calling thread while its own threads rasterise
// the runs before, and each run's bins stay until it is drawn: with no
// bound, the window's thread bins runs far faster than they are drawn,
// and the heap keeps the bins of them all. Two runs keep the rasterising
// threads busy.
constexpr std::size_t kQxGLRunsAhead = 2;
// The longest a picture drawn at once waits for a run to be drawn.
constexpr GLuint64 kQxGLRunWaitNs = 1'000'000'000;
// A mesh of this many triangles or more, up to kQxGLWholeTriangles, is
// checked for being closed when first drawn (its faces turned away from the
// eye then not drawn). A larger one draws all its faces: the check's tables
// (some 22 bytes a triangle) would come on top of a large model's insertion,
// whose own memory is at its highest then, and its picture is drawn in parts
// anyway.
constexpr std::size_t kQxGLCullTriangles = 16384;

// A program of the surface: faces (lit) or lines (unlit), each for a count
// of clip planes. Only the programs a picture draws with are compiled, when
// first drawn with: Mesa's software driver compiles each program (and each
// of its variants) to machine code, which is a large part of a first
// picture, and a plain tray of models needs only the faces' program without
// planes. The vertices carry only what the program uses, so a tray without
// clip planes moves no clip distances through the pipeline.
std::string QxGLVertexSource(int planes, bool unlit) {
    std::string s = "#version 330 core\n"
                    "layout(location = 0) in vec3 aPos;\n"
                    "uniform mat4 uModel;\n"
                    "uniform mat4 uViewProj;\n";
    const std::string n = std::to_string(planes);
    if (planes > 0)
        s += "uniform vec4 uPlanes[" + n + "];\nout float gl_ClipDistance[" + n + "];\n";
    if (!unlit)
        s += "out vec3 vWorld;\n";
    s += "void main() {\n"
         "    vec4 w = uModel * vec4(aPos, 1.0);\n";
    if (!unlit)
        s += "    vWorld = w.xyz;\n";
    if (planes > 0)
        s += "    for (int i = 0; i < " + n +
             "; ++i)\n"
             "        gl_ClipDistance[i] = dot(uPlanes[i], w);\n";
    s += "    gl_Position = uViewProj * w;\n"
         "}\n";
    return s;
}

// Faces: the flat normal from the screen derivatives of the tray point.
const char* const kQxGLLitFragment = R"(#version 330 core
in vec3 vWorld;
uniform vec3 uColor; // 0..255
uniform vec3 uLight;
out vec4 fragColor;
void main() {
    vec3 n = cross(dFdx(vWorld), dFdy(vWorld));
    float len = length(n);
    float light = 0.3;
    if (len > 0.0)
        light = min(0.3 + 0.7 * abs(dot(n / len, uLight)), 1.0);
    fragColor = vec4(floor(uColor * light) / 255.0, 1.0);
}
)";

const char* const kQxGLUnlitFragment = R"(#version 330 core
uniform vec3 uColor; // 0..255
out vec4 fragColor;
void main() {
    fragColor = vec4(uColor / 255.0, 1.0);
}
)";

// Scratch memory of the winding check, mapped and unmapped whole: what it
// took (a few megabytes for 200 000 triangles) goes back to the system at
// once, not into the heap.
template <typename T> class QxGLScratch {
public:
    explicit QxGLScratch(std::size_t count)
        : m_nBytes(std::max<std::size_t>(count, 1) * sizeof(T)) {
        void* p =
            mmap(nullptr, m_nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pData = p == MAP_FAILED ? nullptr : static_cast<T*>(p); // zero filled
    }
    ~QxGLScratch() {
        if (m_pData)
            munmap(m_pData, m_nBytes);
    }
    QxGLScratch(const QxGLScratch&) = delete;
    QxGLScratch& operator=(const QxGLScratch&) = delete;
    explicit operator bool() const { return m_pData != nullptr; }
    T& operator[](std::size_t i) { return m_pData[i]; }

private:
    std::size_t m_nBytes;
    T* m_pData = nullptr;
};

// How a mesh is wound when, seen from outside, it shows only the faces
// turned towards the eye: it is closed (each edge joins exactly two
// triangles, which run along it in opposite directions) and every shell
// (set of triangles joined by edges) encloses a volume of one sign. 1: wound
// outwards (each shell's volume positive), -1: inwards, 0: neither.
int QxGLClosedWinding(const QxPolygonList& mesh) {
    const std::vector<float>& points = mesh.Vertices();
    const std::vector<QxPolygonList::Triangle>& triangles = mesh.Triangles();
    const std::size_t nv = points.size() / 3, nt = triangles.size();
    if (nt == 0 || nv == 0 || 3 * nt >= std::size_t(UINT32_MAX))
        return 0;
    // Each vertex's outgoing edges, the triangles' corners in order.
    QxGLScratch<uint32_t> start(nv + 1), fill(nv);
    QxGLScratch<int32_t> to(3 * nt), parent(nv);
    QxGLScratch<double> volume(nv);
    if (!start || !fill || !to || !parent || !volume)
        return 0;
    for (const QxPolygonList::Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const int32_t a = t.v[k], b = t.v[(k + 1) % 3];
            if (a < 0 || std::size_t(a) >= nv || a == b)
                return 0;
            ++start[std::size_t(a) + 1];
        }
    for (std::size_t v = 0; v < nv; ++v)
        start[v + 1] += start[v];
    for (const QxPolygonList::Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const auto a = std::size_t(t.v[k]);
            to[start[a] + fill[a]++] = t.v[(k + 1) % 3];
        }
    auto edges = [&](std::size_t from, int32_t target) {
        int count = 0;
        for (uint32_t e = start[from]; e < start[from + 1]; ++e)
            count += to[e] == target;
        return count;
    };
    for (std::size_t a = 0; a < nv; ++a)
        for (uint32_t e = start[a]; e < start[a + 1]; ++e)
            if (edges(a, to[e]) != 1 || edges(std::size_t(to[e]), int32_t(a)) != 1)
                return 0;
    // Shells: vertices joined by edges, each shell's volume from the signed
    // tetrahedra of its triangles and the mesh's centre.
    for (std::size_t v = 0; v < nv; ++v)
        parent[v] = int32_t(v);
    auto root = [&](int32_t v) {
        while (parent[std::size_t(v)] != v) {
            parent[std::size_t(v)] = parent[std::size_t(parent[std::size_t(v)])];
            v = parent[std::size_t(v)];
        }
        return v;
    };
    for (const QxPolygonList::Triangle& t : triangles)
        for (int k = 1; k < 3; ++k) {
            const int32_t a = root(t.v[0]), b = root(t.v[k]);
            if (a != b)
                parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    const QxBBox& box = mesh.GetBBox();
    const double c[3] = {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2,
                         (box.minZ + box.maxZ) / 2};
    for (const QxPolygonList::Triangle& t : triangles) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                p[k][i] = double(points[3 * std::size_t(t.v[k]) + std::size_t(i)]) - c[i];
        volume[std::size_t(root(t.v[0]))] += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                                             p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                                             p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    }
    int sign = 0;
    for (std::size_t v = 0; v < nv; ++v) {
        if (parent[v] != int32_t(v) || start[v] == start[v + 1])
            continue; // not a shell's root, or a vertex of no triangle
        const int s = volume[v] > 0 ? 1 : volume[v] < 0 ? -1 : 0;
        if (s == 0 || (sign != 0 && s != sign))
            return 0;
        sign = s;
    }
    return sign;
}

// The sign of the determinant of a 4 x 4 matrix (column-major).
double QxGLDeterminant(const float* m) {
    double a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a[r][c] = m[c * 4 + r];
    double det = 1;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0)
            return 0;
        if (pivot != c) {
            std::swap(a[pivot], a[c]);
            det = -det;
        }
        det *= a[c][c];
        for (int r = c + 1; r < 4; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 4; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    return det;
}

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
        // The picture stays in the framebuffer between paints, so a paint
        // with nothing changed (the widget shown, exposed again, grabbed)
        // keeps it instead of drawing every triangle again.
        setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    }
    ~CQGLSurface() override {
        Unqueue(this);
        if (!context())
            return;
        // The widget's own destruction drops the context after this object
        // is gone: its signal must not reach it.
        QObject::disconnect(context(), nullptr, this, nullptr);
        ReleaseContext();
    }
    QWidget* Widget() override { return this; }
    bool IsOpenGL() const override { return true; }
    void Redraw() override {
        m_bStale = true;
        update();
    }
    // Draws only when the picture changed since the last paint, and then
    // whole at once: a picture under way is finished first.
    QImage Grab() override {
        m_bAtOnce = true;
        const QImage picture = grabFramebuffer().convertToFormat(QImage::Format_RGB888);
        m_bAtOnce = false;
        return picture;
    }

protected:
    // Also when the widget moves to another window, which gives it a new
    // context: what it held in the one before was given back as that one
    // went (ReleaseContext).
    void initializeGL() override {
        initializeOpenGLFunctions();
        for (Program& program : m_Programs)
            program = Program();
        m_pStore = StoreOf(context()->shareGroup());
        m_HeldMeshes.clear();
        m_HeldLines.clear();
        // Direct: the context is still there to make current.
        QObject::connect(
            context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseContext(); },
            Qt::DirectConnection);
        m_Frame = Frame();
        m_Fences.clear(); // they went with the context before
        m_nBackFbo = m_nBackColor = m_nBackDepth = 0;
        m_nBackWidth = m_nBackHeight = 0;
        m_bNoBack = false;
        glGenVertexArrays(1, &m_nVao);
        m_bStale = true;
        m_bDrawn = false;
    }

    // A new size is a new framebuffer, empty; a picture under way was for
    // the old one.
    void resizeGL(int, int) override {
        m_bStale = true, m_bDrawn = false;
        m_Frame = Frame();
        DropFences();
    }

    // The widget draws its picture again at once when it is resized, on the
    // window's thread: a window whose layout settles in several steps (the
    // ribbon rebuilt for a new selection) would draw a tray of a million
    // triangles several times over. A resize only clears the new
    // framebuffer; the picture follows at the window's next paint.
    void resizeEvent(QResizeEvent* event) override {
        m_bResizing = true;
        QOpenGLWidget::resizeEvent(event);
        m_bResizing = false;
        update();
    }

    void paintGL() override {
        if (m_bResizing) {
            ClearBackground(m_pView->GetBackground(), m_pView->GetBackgroundBottom());
            return;
        }
        // A picture drawn in parts shows when whole; one asked for at once
        // is finished first.
        if (m_Frame.bActive && m_bAtOnce)
            DrawPartsToBack(false);
        if (m_Frame.bWhole)
            ShowBack();
        if (m_Frame.bActive)
            return; // a later turn goes on with it
        if (!m_bStale || (m_bDrawn && m_pView->IsDrawHeld())) {
            ReleaseBack();
            return;
        }
        m_bStale = false;
        BeginFrame(m_pView->DrawList());
        if (m_bAtOnce || m_Frame.triangles <= kQxGLWholeTriangles || m_bNoBack || !MakeBack()) {
            ClearBackground(m_pView->GetBackground(), m_pView->GetBackgroundBottom());
            DrawPart(false);
            EndFrame();
            m_bDrawn = true;
            ReleaseBack();
            return;
        }
        // The back framebuffer stays while pictures in parts follow one
        // another (a drag); the window's size in colour and depth is given
        // back once a picture shows and none follows.
        Queue(this);
    }

private:
    void ClearColor(uint32_t color) {
        glClearColor((color & 0xFF) / 255.f, ((color >> 8) & 0xFF) / 255.f,
                     ((color >> 16) & 0xFF) / 255.f, 1);
    }

    // The background in the software picture's colours row by row: one
    // scissored clear a run of rows of one colour (a few hundred at most).
    void ClearBackground(uint32_t top, uint32_t bottom) {
        ClearColor(top);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (top == bottom)
            return;
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        const int width = viewport[2], height = viewport[3];
        glEnable(GL_SCISSOR_TEST);
        for (int row = 0; row < height;) {
            const uint32_t color = QxRaster::BackgroundRow(top, bottom, row, height);
            int end = row + 1;
            while (end < height && QxRaster::BackgroundRow(top, bottom, end, height) == color)
                ++end;
            // The framebuffer counts its rows from the bottom.
            glScissor(viewport[0], viewport[1] + height - end, width, end - row);
            ClearColor(color);
            glClear(GL_COLOR_BUFFER_BIT);
            row = end;
        }
        glDisable(GL_SCISSOR_TEST);
    }

    struct Program {
        std::unique_ptr<QOpenGLShaderProgram> program;
        bool bTried = false, bLinked = false;
        GLint model = -1, viewProj = -1, planes = -1, color = -1, light = -1;
        unsigned frame = 0; // the paint its frame uniforms were set for
    };

    // The program for faces or lines with `planes` clip planes, compiled
    // the first time it is asked for; null when it does not link.
    Program* UseProgram(int planes, bool unlit) {
        Program& p = m_Programs[std::size_t(planes) * 2 + (unlit ? 1 : 0)];
        if (!p.bTried) {
            p.bTried = true;
            p.program = std::make_unique<QOpenGLShaderProgram>();
            p.bLinked =
                p.program->addShaderFromSourceCode(
                    QOpenGLShader::Vertex,
                    QByteArray::fromStdString(QxGLVertexSource(planes, unlit))) &&
                p.program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                                   unlit ? kQxGLUnlitFragment : kQxGLLitFragment) &&
                p.program->link();
            if (p.bLinked) {
                p.model = p.program->uniformLocation("uModel");
                p.viewProj = p.program->uniformLocation("uViewProj");
                p.planes = p.program->uniformLocation("uPlanes");
                p.color = p.program->uniformLocation("uColor");
                p.light = p.program->uniformLocation("uLight");
            }
        }
        if (!p.bLinked)
            return nullptr;
        p.program->bind();
        return &p;
    }

    // A run of a mesh's triangles in its index buffer. A run whose corners
    // lie within 65 536 vertices of its lowest (a mesh read in order keeps
    // its neighbours near one another) holds 16-bit indices from that
    // vertex: half the driver's copy of the triangles, which a software
    // driver keeps in the program's own memory. The others hold the
    // mesh's 32-bit indices as they are.
    struct Run {
        std::size_t offset = 0; // bytes into the index buffer
        GLint base = 0;         // the vertex a 16-bit index counts from
        bool bNarrow = false;
    };

    struct Buffers {
        std::shared_ptr<const QxPolygonList> mesh;      // kept while drawn
        std::shared_ptr<const std::vector<float>> line; // or this
        GLuint vbo = 0, ebo = 0;
        GLsizei count = 0;
        // A mesh's runs of kQxGLRunIndices indices, the last maybe shorter,
        // laid out after its vertices are copied in (then the index buffer
        // is made, `indexBytes` long), then copied in.
        std::vector<Run> runs;
        std::size_t indexBytes = 0;
        bool bIndexBuffer = false;
        std::size_t filled = 0;     // bytes of a mesh's vertices copied in
        std::size_t runsFilled = 0; // runs copied in
        // The mesh's closed winding (QxGLClosedWinding); 0 when not checked.
        int winding = 0;
        int users = 0; // the views that hold these buffers
    };

    // The buffers of the meshes and lines drawn by the views whose contexts
    // share their objects: a mesh's buffers are made and filled once,
    // however many views of a layout draw it, and go when the last of them
    // no longer draws it. What cannot be shared (the vertex array, the
    // programs, the framebuffers) stays with each view.
    struct Store {
        std::unordered_map<const QxPolygonList*, Buffers> meshes;
        std::unordered_map<const std::vector<float>*, Buffers> lines;
    };
    // The store of the contexts of `group`, made when its first view asks;
    // it lives while a view of the group holds it.
    static std::shared_ptr<Store> StoreOf(QOpenGLContextGroup* group) {
        struct Entry {
            QPointer<QOpenGLContextGroup> group;
            std::weak_ptr<Store> store;
        };
        static std::vector<Entry> stores;
        stores.erase(std::remove_if(stores.begin(), stores.end(),
                                    [](const Entry& e) { return !e.group || e.store.expired(); }),
                     stores.end());
        for (const Entry& e : stores)
            if (e.group == group)
                return e.store.lock();
        auto store = std::make_shared<Store>();
        stores.push_back({group, store});
        return store;
    }

    void Release(Buffers& b) {
        glDeleteBuffers(1, &b.vbo);
        if (b.ebo)
            glDeleteBuffers(1, &b.ebo);
    }

    // This view draws the buffers `b` of `key`: it holds them (once) until
    // a picture of it no longer draws them.
    template <typename Key>
    static void Hold(std::unordered_map<Key, bool>& held, Key key, Buffers& b) {
        const auto [at, added] = held.try_emplace(key, true);
        at->second = true;
        if (added)
            ++b.users;
    }

    // Gives back the buffers of `key` this view held; the last view to
    // hold them deletes them (its context current).
    template <typename Key> void Unhold(std::unordered_map<Key, Buffers>& store, Key key) {
        const auto it = store.find(key);
        if (it == store.end() || --it->second.users > 0)
            return;
        Release(it->second);
        store.erase(it);
    }

    // Gives back what the context holds, before it goes: the widget's own
    // destruction, or its move to another window. The buffers other views
    // draw stay.
    void ReleaseContext() {
        if (!m_pStore)
            return;
        makeCurrent();
        // As the context goes with the widget's move, the widget may no
        // longer make it current: it is made current on a surface of its own.
        QOffscreenSurface surface;
        if (QOpenGLContext::currentContext() != context()) {
            surface.setFormat(context()->format());
            surface.create();
            context()->makeCurrent(&surface);
        }
        ReleaseBack();
        DropFences();
        m_Frame = Frame();
        for (const auto& [mesh, used] : m_HeldMeshes)
            Unhold(m_pStore->meshes, mesh);
        for (const auto& [line, used] : m_HeldLines)
            Unhold(m_pStore->lines, line);
        m_HeldMeshes.clear();
        m_HeldLines.clear();
        if (m_nVao)
            glDeleteVertexArrays(1, &m_nVao);
        m_nVao = 0;
        for (auto& program : m_Programs)
            program = Program();
        context()->doneCurrent();
        m_pStore.reset();
    }

    Buffers& UploadLine(const std::shared_ptr<const std::vector<float>>& line) {
        Buffers& b = m_pStore->lines[line.get()];
        Hold(m_HeldLines, static_cast<const std::vector<float>*>(line.get()), b);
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

    // The mesh's buffers, made the first time it is drawn; their contents
    // follow in `Fill`.
    Buffers& Upload(const std::shared_ptr<const QxPolygonList>& mesh) {
        Buffers& b = m_pStore->meshes[mesh.get()];
        Hold(m_HeldMeshes, static_cast<const QxPolygonList*>(mesh.get()), b);
        if (b.mesh == mesh)
            return b;
        if (b.vbo)
            Release(b);
        b.mesh = mesh;
        b.filled = 0;
        b.runs.clear();
        b.indexBytes = 0;
        b.bIndexBuffer = false;
        b.runsFilled = 0;
        b.count = GLsizei(mesh->Triangles().size() * 3);
        glGenBuffers(1, &b.vbo);
        glGenBuffers(1, &b.ebo);
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh->Vertices().size() * sizeof(float)), nullptr,
                     GL_STATIC_DRAW);
        b.winding = 0;
        if (const std::size_t n = mesh->Triangles().size();
            n >= kQxGLCullTriangles && n <= kQxGLWholeTriangles)
            b.winding = QxGLClosedWinding(*mesh);
        return b;
    }

    // The run of `count` triangles from `first`, narrow where it can be,
    // placed at `offset` bytes into the index buffer; `offset` moves past it.
    static Run LayRun(const QxPolygonList::Triangle* first, std::size_t count,
                      std::size_t& offset) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (std::size_t t = 0; t < count; ++t)
            for (const int32_t v : first[t].v)
                lo = std::min(lo, v), hi = std::max(hi, v);
        Run run;
        // A 32-bit run after a 16-bit one starts on its own alignment.
        offset = (offset + 3) & ~std::size_t(3);
        run.offset = offset;
        run.bNarrow = lo >= 0 && int64_t(hi) - lo <= 0xFFFF;
        run.base = run.bNarrow ? lo : 0;
        offset += 3 * count * (run.bNarrow ? sizeof(GLushort) : sizeof(GLuint));
        return run;
    }

    // Copies the mesh's vertices, then its runs, into its buffers, a few
    // megabytes at a time: with `clock`, only until a turn's time is spent
    // (a million triangles are 12 to 18 MB, a turn's time of copying into
    // a software driver's fresh memory; laying out their runs, a few
    // milliseconds). A 16-bit run goes through a copy of its own, one run
    // long and gone when the call ends. True when the buffers are full.
    bool Fill(Buffers& b, const QElapsedTimer* clock) {
        const std::vector<float>& vertices = b.mesh->Vertices();
        const std::vector<QxPolygonList::Triangle>& triangles = b.mesh->Triangles();
        const std::size_t vertexBytes = vertices.size() * sizeof(float);
        constexpr std::size_t kChunk = std::size_t(2) << 20;
        while (b.filled < vertexBytes) {
            if (clock && clock->nsecsElapsed() > kQxGLPartNs)
                return false;
            const std::size_t n = std::min(kChunk, vertexBytes - b.filled);
            glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(b.filled), GLsizeiptr(n),
                            reinterpret_cast<const char*>(vertices.data()) + b.filled);
            b.filled += n;
        }
        constexpr std::size_t kRunTriangles = kQxGLRunIndices / 3;
        const std::size_t runCount = (triangles.size() + kRunTriangles - 1) / kRunTriangles;
        while (b.runs.size() < runCount) {
            if (clock && clock->nsecsElapsed() > kQxGLPartNs)
                return false;
            const std::size_t first = b.runs.size() * kRunTriangles;
            b.runs.push_back(LayRun(triangles.data() + first,
                                    std::min(kRunTriangles, triangles.size() - first),
                                    b.indexBytes));
        }
        if (!b.bIndexBuffer) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.indexBytes), nullptr,
                         GL_STATIC_DRAW);
            b.bIndexBuffer = true;
        }
        std::vector<GLushort> narrow;
        for (; b.runsFilled < b.runs.size(); ++b.runsFilled) {
            if (clock && clock->nsecsElapsed() > kQxGLPartNs)
                return false;
            const Run& run = b.runs[b.runsFilled];
            const std::size_t first = b.runsFilled * kRunTriangles;
            const std::size_t n = std::min(triangles.size(), first + kRunTriangles) - first;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
            if (!run.bNarrow) {
                glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(run.offset),
                                GLsizeiptr(n * sizeof(QxPolygonList::Triangle)),
                                triangles.data() + first);
                continue;
            }
            narrow.resize(3 * n);
            for (std::size_t t = 0; t < n; ++t)
                for (int k = 0; k < 3; ++k)
                    narrow[3 * t + std::size_t(k)] = GLushort(triangles[first + t].v[k] - run.base);
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(run.offset),
                            GLsizeiptr(narrow.size() * sizeof(GLushort)), narrow.data());
        }
        return true;
    }

    // Tray mm to clip space: the camera's axes, its placement in pixels and
    // a depth range around what is drawn.
    // `nearDepth`: the distance of the near plane in front of the eye (a
    // perspective view; 0 for a parallel one).
    QxGLMatrix ViewProjection(const CQViewDrawList& list, double& nearDepth) const {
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
        nearDepth = 0;
        const double margin = 1 + 0.01 * (hi - lo);
        lo -= margin, hi += margin;
        const double w = cam.GetWidth(), h = cam.GetHeight(), s = cam.GetScale();
        const double ox = cam.GetOffsetX(), oy = cam.GetOffsetY();
        QxGLMatrix proj;
        proj.At(0, 0) = float(2 * s / w);
        proj.At(1, 1) = float(2 * s / h);
        if (persp) {
            const double n = std::max(lo, std::max(hi, 1.0) * 1e-4), f = std::max(hi, n * 2);
            nearDepth = n;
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

    // What a picture draws, taken when it begins: a picture drawn in parts
    // draws what the list held then, whatever the list holds by its last
    // part (the items keep their meshes).
    struct FrameItem {
        std::shared_ptr<const QxPolygonList> mesh;
        std::shared_ptr<const std::vector<float>> line;
        QxMatrix toTray;
        uint32_t color = 0;
        // Whether the view sees the item whole from outside: no clip plane
        // cuts it open and, in perspective, it lies wholly beyond the near
        // plane (the eye outside it).
        bool bSeenWhole = false;
        GLenum cull = 0; // the faces not drawn (set as its first run is drawn)
    };
    struct Frame {
        std::vector<FrameItem> items;
        std::size_t triangles = 0;
        QxGLMatrix viewProj;
        int planes = 0;
        float planeData[4 * kQxGLMaxPlanes] = {};
        std::size_t item = 0; // where the next part begins
        GLsizei first = 0;
        bool bActive = false;  // begun and not yet whole
        bool bWhole = false;   // whole in the back framebuffer, not yet shown
        bool bUnpaced = false; // a run took too long to draw: no more waits for runs
    };

    void BeginFrame(const CQViewDrawList& list) {
        m_Frame = Frame();
        m_Frame.bActive = true;
        for (const CQViewDrawItem& item : list.Items()) {
            if (CQViewDrawList::IsSeenFromBehind(item, m_pView->Camera().GetCamera()))
                continue;
            m_Frame.items.push_back({item.mesh, item.line, item.toTray, item.color});
            if (item.mesh)
                m_Frame.triangles += item.mesh->Triangles().size();
        }
        double nearDepth = 0;
        m_Frame.viewProj = ViewProjection(list, nearDepth);
        m_Frame.planes = std::min<int>(int(list.ClipPlanes().size()), kQxGLMaxPlanes);
        const QxCamera& camera = m_pView->Camera().GetCamera();
        std::size_t at = 0;
        for (const CQViewDrawItem& item : list.Items()) {
            if (CQViewDrawList::IsSeenFromBehind(item, camera))
                continue;
            bool whole = list.ClipPlanes().empty();
            if (whole && camera.IsPerspective()) {
                const QxBBox& b = item.trayBox;
                whole = !b.IsEmpty(); // a box not known: the eye may be inside
                for (int i = 0; i < 8; ++i) {
                    const double p[3] = {(i & 1) ? b.maxX : b.minX, (i & 2) ? b.maxY : b.minY,
                                         (i & 4) ? b.maxZ : b.minZ};
                    double d = 0;
                    for (int k = 0; k < 3; ++k)
                        d += camera.Forward()[k] * (p[k] - camera.Eye()[k]);
                    whole = whole && d > nearDepth;
                }
            }
            m_Frame.items[at++].bSeenWhole = whole;
        }
        for (int i = 0; i < m_Frame.planes; ++i) {
            const QxPlane& p = list.ClipPlanes()[std::size_t(i)];
            m_Frame.planeData[4 * i] = p.a, m_Frame.planeData[4 * i + 1] = p.b;
            m_Frame.planeData[4 * i + 2] = p.c, m_Frame.planeData[4 * i + 3] = p.d;
        }
        for (auto& [mesh, used] : m_HeldMeshes)
            used = false;
        for (auto& [line, used] : m_HeldLines)
            used = false;
    }

    // Meshes no longer drawn give their buffers back.
    void EndFrame() {
        m_Frame.bActive = false;
        DropFences();
        m_Frame.items = {}; // the meshes go when their nodes do
        const auto dropUnused = [this](auto& held, auto& store) {
            for (auto it = held.begin(); it != held.end();)
                if (!it->second) {
                    Unhold(store, it->first);
                    it = held.erase(it);
                } else {
                    ++it;
                }
        };
        dropUnused(m_HeldMeshes, m_pStore->meshes);
        dropUnused(m_HeldLines, m_pStore->lines);
    }

    // True once fewer than kQxGLRunsAhead runs wait to be drawn; with
    // `budget`, false when they still wait at the end of the turn's time.
    // A picture drawn at once whose run is not drawn in kQxGLRunWaitNs (a
    // driver that does not answer) waits no more: it would freeze the
    // window that long for every run.
    bool RunsDrawn(bool budget, const QElapsedTimer& clock) {
        while (m_Fences.size() >= kQxGLRunsAhead && !m_Frame.bUnpaced) {
            const qint64 left = kQxGLPartNs - clock.nsecsElapsed();
            const GLenum waited =
                glClientWaitSync(m_Fences.front(), GL_SYNC_FLUSH_COMMANDS_BIT,
                                 budget ? GLuint64(std::max<qint64>(left, 0)) : kQxGLRunWaitNs);
            if (budget && waited == GL_TIMEOUT_EXPIRED)
                return false;
            if (waited == GL_TIMEOUT_EXPIRED) {
                DropFences();
                m_Frame.bUnpaced = true;
                break;
            }
            glDeleteSync(m_Fences.front());
            m_Fences.erase(m_Fences.begin());
        }
        return true;
    }

    void DropFences() {
        for (const GLsync fence : m_Fences)
            glDeleteSync(fence);
        m_Fences.clear();
    }

    // The back framebuffer at the widget's size, made or made again; false
    // when the driver cannot make it. The widget's framebuffer is bound after.
    bool MakeBack() {
        const int width = int(std::lround(this->width() * devicePixelRatioF()));
        const int height = int(std::lround(this->height() * devicePixelRatioF()));
        if (m_nBackFbo && m_nBackWidth == width && m_nBackHeight == height)
            return true;
        ReleaseBack();
        m_nBackWidth = width, m_nBackHeight = height;
        glGenFramebuffers(1, &m_nBackFbo);
        glGenRenderbuffers(1, &m_nBackColor);
        glGenRenderbuffers(1, &m_nBackDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_nBackColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        // As deep as the widget's own: the same depth tests, the same picture.
        glBindRenderbuffer(GL_RENDERBUFFER, m_nBackDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_nBackFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  m_nBackColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_nBackDepth);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        if (!complete)
            ReleaseBack();
        return complete;
    }

    void ReleaseBack() {
        if (!m_nBackFbo)
            return;
        glDeleteFramebuffers(1, &m_nBackFbo);
        glDeleteRenderbuffers(1, &m_nBackColor);
        glDeleteRenderbuffers(1, &m_nBackDepth);
        m_nBackFbo = m_nBackColor = m_nBackDepth = 0;
    }

    // Draws the picture under way into the back framebuffer: a part of it
    // (`budget`), or the rest. The widget's framebuffer is bound after.
    void DrawPartsToBack(bool budget) {
        QElapsedTimer clock; // the turn's time counts the framebuffer's making
        clock.start();
        const bool begin = m_Frame.item == 0 && m_Frame.first == 0;
        if (!MakeBack()) {
            // The next paint draws the picture at once.
            m_bNoBack = true, m_bStale = true;
            m_Frame = Frame();
            update();
            return;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_nBackFbo);
        glViewport(0, 0, m_nBackWidth, m_nBackHeight);
        if (begin)
            ClearBackground(m_pView->GetBackground(), m_pView->GetBackgroundBottom());
        if (DrawPart(budget, &clock)) {
            m_Frame.bWhole = true;
            EndFrame();
        }
        // What is binned goes to the rasterising threads while the window's
        // thread serves its events.
        glFlush();
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    }

    // The whole picture from the back framebuffer into the widget's.
    void ShowBack() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_nBackFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        glBlitFramebuffer(0, 0, m_nBackWidth, m_nBackHeight, 0, 0, m_nBackWidth, m_nBackHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        m_Frame = Frame();
        m_bDrawn = true;
    }

    // Pictures drawn in parts, of all the program's OpenGL views: one part
    // a turn in all, the views in turn, so that the views of one window
    // (painted in one turn) do not add their parts up.
    static std::vector<CQGLSurface*>& Waiting() {
        static std::vector<CQGLSurface*> waiting;
        return waiting;
    }
    static void Queue(CQGLSurface* surface) {
        std::vector<CQGLSurface*>& waiting = Waiting();
        if (std::find(waiting.begin(), waiting.end(), surface) == waiting.end())
            waiting.push_back(surface);
        if (waiting.size() == 1)
            PartTimer()->start();
    }
    // The parts go on a zero timer, not as posted calls: the event loop
    // serves what waits (input, calls, posted events) before a timer that
    // has just fired fires again, so a part never adds to other work in one
    // turn.
    static QTimer* PartTimer() {
        static QPointer<QTimer> timer;
        if (!timer) {
            timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, &CQGLSurface::NextPart);
        }
        return timer;
    }
    static void Unqueue(CQGLSurface* surface) {
        std::vector<CQGLSurface*>& waiting = Waiting();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), surface), waiting.end());
    }

    // A turn's part of the first waiting picture; when whole, its widget
    // paints it, else it waits behind the others.
    static void NextPart() {
        std::vector<CQGLSurface*>& waiting = Waiting();
        if (waiting.empty())
            return;
        CQGLSurface* surface = waiting.front();
        waiting.erase(waiting.begin());
        if (surface->m_Frame.bActive && surface->context()) {
            surface->makeCurrent();
            surface->DrawPartsToBack(true);
            surface->doneCurrent();
            if (surface->m_Frame.bWhole)
                surface->update();
            else
                waiting.push_back(surface);
        }
        if (!waiting.empty())
            PartTimer()->start();
    }

    // The faces of an item's mesh the eye cannot see, or 0 to draw all: of
    // a closed mesh seen whole from outside, those turned away from the eye.
    // Which winding they show on the screen follows three handednesses: the
    // mesh's (wound outwards or inwards), its placement's (a mirror has a
    // negative determinant) and the view's (the screen's x right, y up and
    // depth inwards mirror the tray's right-handed frame: the usual view's
    // determinant is negative). Wound outwards, placed without a mirror and
    // seen by the usual view, the faces turned away run clockwise on the
    // screen: OpenGL's back faces. Each mirror turns that over.
    static GLenum FacesAway(const FrameItem& item, const Buffers& b, double viewSign) {
        const int winding = b.winding;
        if (winding == 0 || !item.bSeenWhole || viewSign == 0)
            return 0;
        const QxMatrix& m = item.toTray;
        const double det =
            double(m.Cell(0, 0)) *
                (double(m.Cell(1, 1)) * m.Cell(2, 2) - double(m.Cell(1, 2)) * m.Cell(2, 1)) -
            double(m.Cell(0, 1)) *
                (double(m.Cell(1, 0)) * m.Cell(2, 2) - double(m.Cell(1, 2)) * m.Cell(2, 0)) +
            double(m.Cell(0, 2)) *
                (double(m.Cell(1, 0)) * m.Cell(2, 1) - double(m.Cell(1, 1)) * m.Cell(2, 0));
        if (det == 0)
            return 0;
        const bool flipped = ((viewSign < 0) != (det < 0)) != (winding < 0);
        return flipped ? GL_BACK : GL_FRONT;
    }

    // Draws the picture under way from where it stands into the bound
    // framebuffer: the rest, or with `budget` until the window's thread has
    // drawn for a turn's time. True when the picture is whole.
    bool DrawPart(bool budget, const QElapsedTimer* since = nullptr) {
        QElapsedTimer clock;
        if (since)
            clock = *since;
        else
            clock.start();
        Frame& frame = m_Frame;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glBindVertexArray(m_nVao);
        const double l[3] = {0.3, -0.5, 1};
        const double ln = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        const int planes = frame.planes;
        for (int i = 0; i < kQxGLMaxPlanes; ++i) {
            if (i < planes)
                glEnable(GLenum(GL_CLIP_DISTANCE0 + i));
            else
                glDisable(GLenum(GL_CLIP_DISTANCE0 + i));
        }
        ++m_nFrame;
        // The program for an item's kind, its frame uniforms set once a part.
        auto use = [&](bool unlit) -> Program* {
            Program* p = UseProgram(planes, unlit);
            if (!p || p->frame == m_nFrame)
                return p;
            p->frame = m_nFrame;
            glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, frame.viewProj.m);
            if (!unlit)
                glUniform3f(p->light, float(l[0] / ln), float(l[1] / ln), float(l[2] / ln));
            if (planes > 0)
                glUniform4fv(p->planes, planes, frame.planeData);
            return p;
        };
        // Faces a little behind: a line on a face shows.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        int bound = -1; // the kind of program bound: 0 faces, 1 lines
        Program* program = nullptr;
        bool whole = true;
        const double viewSign = QxGLDeterminant(frame.viewProj.m);
        for (; frame.item < frame.items.size(); ++frame.item, frame.first = 0) {
            FrameItem& item = frame.items[frame.item];
            if (budget && clock.nsecsElapsed() > kQxGLPartNs) {
                whole = false;
                break;
            }
            const bool unlit = bool(item.line);
            if (bound != int(unlit)) {
                program = use(unlit);
                bound = int(unlit);
            }
            if (!program)
                continue;
            // The row-major, row-vector matrix read column-major is its
            // transpose: the same map for column vectors.
            glUniformMatrix4fv(program->model, 1, GL_FALSE, item.toTray.Data());
            glUniform3f(program->color, float(item.color & 0xFF), float((item.color >> 8) & 0xFF),
                        float((item.color >> 16) & 0xFF));
            if (item.line) {
                Buffers& b = UploadLine(item.line);
                glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
                glEnableVertexAttribArray(0);
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
                glDrawArrays(GL_LINE_STRIP, 0, b.count);
                continue;
            }
            Buffers& b = Upload(item.mesh);
            if (!Fill(b, budget ? &clock : nullptr)) {
                whole = false;
                break;
            }
            if (frame.first == 0)
                item.cull = FacesAway(item, b, viewSign);
            if (item.cull) {
                glEnable(GL_CULL_FACE);
                glCullFace(item.cull);
            } else {
                glDisable(GL_CULL_FACE);
            }
            glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
            // A software driver bins every triangle of a draw before it
            // rasterises any, and its heap keeps what the bins took (a
            // hundred megabytes for a million triangles): large meshes go
            // in runs, each flushed, so the bins stay a few megabytes. The
            // runs keep the triangles' order, so the picture is the same,
            // and a part ends between two runs.
            for (; frame.first < b.count; frame.first += kQxGLRunIndices) {
                if (budget && clock.nsecsElapsed() > kQxGLPartNs)
                    break;
                if (!RunsDrawn(budget, clock))
                    break;
                const GLsizei count = std::min(kQxGLRunIndices, b.count - frame.first);
                const Run& run = b.runs[std::size_t(frame.first / kQxGLRunIndices)];
                const auto* at = reinterpret_cast<const void*>(run.offset);
                if (run.bNarrow)
                    glDrawElementsBaseVertex(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, at, run.base);
                else
                    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, at);
                if (count == kQxGLRunIndices) {
                    if (!frame.bUnpaced)
                        m_Fences.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
                    glFlush();
                }
            }
            if (frame.first < b.count) {
                whole = false;
                break;
            }
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_CULL_FACE);
        for (int i = 0; i < kQxGLMaxPlanes; ++i)
            glDisable(GLenum(GL_CLIP_DISTANCE0 + i));
        // The vertex array lets go of the last item's buffers: another view
        // may delete them, and a binding here would keep their memory.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (program)
            program->program->release();
        glDisable(GL_DEPTH_TEST);
        return whole;
    }

    CQRenderView* m_pView;
    // Faces and lines for 0 to 8 clip planes.
    std::array<Program, 2 * (kQxGLMaxPlanes + 1)> m_Programs;
    unsigned m_nFrame = 0;
    bool m_bStale = true;     // the framebuffer does not hold the view's picture
    bool m_bDrawn = false;    // the framebuffer holds a picture, maybe an old one
    bool m_bResizing = false; // inside the widget's own resize
    bool m_bAtOnce = false;   // a grab: the picture drawn whole, in one go
    bool m_bNoBack = false;   // no back framebuffer to be had: pictures drawn at once
    Frame m_Frame;            // the picture being drawn
    // The back framebuffer a picture drawn in parts goes to.
    GLuint m_nBackFbo = 0, m_nBackColor = 0, m_nBackDepth = 0;
    int m_nBackWidth = 0, m_nBackHeight = 0;
    GLuint m_nVao = 0;
    std::vector<GLsync> m_Fences;    // runs sent, oldest first, maybe not yet drawn
    std::shared_ptr<Store> m_pStore; // of the context's group; null without a context
    // The meshes and lines whose buffers this view holds, each with whether
    // the picture under way (or the last) draws it.
    std::unordered_map<const QxPolygonList*, bool> m_HeldMeshes;
    std::unordered_map<const std::vector<float>*, bool> m_HeldLines;
};

} // namespace

namespace {

// Whether an OpenGL 3.3 core context can be made, and its version: a
// context made and dropped only to ask.
bool QxGLProbe(std::string& version) {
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
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_VERSION));
    version = text ? text : "";
    context.doneCurrent();
    return true;
}

} // namespace

bool CQViewSurface::ProbeOpenGL(std::string* version) {
    // The display and its driver stay for the program's life, so the
    // answer does too: each new view does not make a context only to ask.
    static std::string probedVersion;
    static const bool probed = QxGLProbe(probedVersion);
    if (probed && version)
        *version = probedVersion;
    return probed;
}

std::unique_ptr<CQViewSurface> CQViewSurface::MakeOpenGL(CQRenderView* view) {
    return std::make_unique<CQGLSurface>(view);
}
