// Scene and node pictures, handed to the renderer that registered itself.
#include "qxscene/QxNode.h"
#include "qxscene/QxPictureProvider.h"
#include "qxscene/QxScene.h"

#include <atomic>

namespace {

// Null until QxSetPictureProvider is called, and shared by all scenes in the process. Atomic, so
// registering on one thread and drawing on another do not race on the pointer.
std::atomic<QxDrawPictureFn> g_QxPictureProvider{nullptr};

// A picture of more pixels than this is refused: a slip in a size would ask
// for gigabytes.
constexpr long long kQxMaxPicturePixels = 64ll * 1024 * 1024;

QxError QxDrawPicture(const QxScene& scene, const QxNode& top, const char* path, int width,
                      int height, const uint32_t* background, std::string& error) {
    // Read once into a local, so the null test and the call below use the same function even if
    // another thread replaces it in between.
    const QxDrawPictureFn draw = QxGetPictureProvider();
    if (!draw) {
        error = "no renderer is loaded to draw pictures";
        return QxErrorFailed;
    }
    // The cast widens before the product is taken: 65536 x 65536 would overflow an int, but here
    // gives 4294967296 and is refused. 8192 x 8192 is 67108864, exactly the limit, and passes.
    if (!path || !*path || width <= 0 || height <= 0 ||
        (long long)width * height > kQxMaxPicturePixels) {
        error = "a picture needs a file name and a size of at most 64 M pixels";
        return QxErrorFailed;
    }
    return draw(scene, top, path, width, height, background ? *background : 0x00FFFFFFu, error)
               ? QxErrorNone
               : QxErrorFailed;
}

} // namespace

void QxSetPictureProvider(QxDrawPictureFn draw) {
    g_QxPictureProvider = draw;
}

QxDrawPictureFn QxGetPictureProvider() {
    return g_QxPictureProvider;
}

QxError QxScene::CreateModelIcon(const char* path, int width, int height,
                                 const uint32_t* background) {
    if (!m_pRoot) {
        m_sError = "no tray is open";
        return QxErrorFailed;
    }
    return QxDrawPicture(*this, *m_pRoot, path, width, height, background, m_sError);
}

// Const for the node only: a failure still writes the error text of the scene the node belongs to.
QxError QxNode::CreateIcon(const char* path, int width, int height,
                           const uint32_t* background) const {
    return QxDrawPicture(*m_pScene, *this, path, width, height, background, m_pScene->m_sError);
}
