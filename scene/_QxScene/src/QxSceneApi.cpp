/*
 * C-linkage calls that each work through a temporary QxScene_ and turn QxErrorNone into 1 and
 * other results into 0; closing answers 1 whatever happens.
 */
#include "_QxScene/QxSceneApi.h"

#include "_QxScene/QxScene_.h"

extern "C" {

int OpenDocument(const char* path) {
    QxScene_ scene;
    return scene.OpenModelFile(path) == QxErrorNone ? 1 : 0;
}

int GetSceneProp(const char* section, const char* key, std::string* out) {
    QxScene_ scene;
    std::string value;
    if (scene.GetUserData(section, key, value) != QxErrorNone)
        return 0;
    if (out)
        *out = value;
    return 1;
}

int CloseDocument() {
    QxScene_().CloseModelFile();
    return 1;
}
}
