#include "QCModelFileSLC.h"

#include "QxBridge/QxBridge.h"
#include "qxscene/QxNode.h"

#include "SolidSlicer/ModelFileEntry.h"
#include "SolidSlicer/SolidSlicer.h"

namespace qcmodel_file_slc {

// The slicer asks before each layer whether to stop, and says why a file
// cannot be read; the toolkit's callback answers and hears it.
class CAbortQuery : public IModelFileReadCallback {
public:
    explicit CAbortQuery(QCModelFileReadCallback& callback) : m_Callback(callback) {}
    int IsAbortRequested() override { return m_Callback.IsCancelled() ? 1 : 0; }
    void ReadFailed(const char* reason) override { m_Callback.ReadFailed(reason); }

private:
    QCModelFileReadCallback& m_Callback;
};

} // namespace qcmodel_file_slc

int QCModelFileSLC::Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) {
    if (!node)
        return 1;
    QCModelFileReadCallback quiet;
    QCModelFileReadCallback& cb = callback ? *callback : quiet;
    cb.ShowProgress(1);
    cb.AllowCancel(0);
    void* handle = nullptr;
    if (!IsBuildMode()) {
        // The slicer reaches the node through the scene binders, which must
        // point at the toolkit's scenes while the toolkit reads a file; the
        // host's own choice comes back after it (a host that works on the
        // light scene would otherwise read its trays through the toolkit
        // from then on).
        const bool wasToolkit = bUseSceneGeometry();
        UseSceneGeometry(1);
        qcmodel_file_slc::CAbortQuery abort(cb);
        float x = 0, y = 0, z = 0;
        handle = Parse_SLC_File(path, &x, &y, &z, node, &abort);
        UseSceneGeometry(wasToolkit ? 1 : 0);
        if (!handle)
            return 0;
    }
    node->SetPropertyUserData("SLC", "1");
    cb.NodeAdded(static_cast<QxNode*>(handle));
    return 1;
}
