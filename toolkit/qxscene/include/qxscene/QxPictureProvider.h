#pragma once
// Pictures of scenes are drawn by the toolkit's renderer, a library above
// this one: it registers its drawing function when it loads. Until then no
// picture can be made, and QxScene::CreateModelIcon and QxNode::CreateIcon
// fail saying so.
// Thread rule: registered while libraries load; read on the scene's thread.
#include "qxscene/QxExport.h"

#include <cstdint>
#include <string>

class QxScene;
class QxNode;

// Draws `top`'s subtree (the whole scene for its root), framed on its models,
// width x height pixels on `background` (0x00BBGGRR), into the picture file
// `path` (its extension names the kind); false with the reason in `error`.
using QxDrawPictureFn = bool (*)(const QxScene& scene, const QxNode& top, const char* path,
                                 int width, int height, uint32_t background, std::string& error);

QX_API void QxSetPictureProvider(QxDrawPictureFn draw);
QX_API QxDrawPictureFn QxGetPictureProvider();
