/*
 * Supplies the scene interface's construction and destruction; copying or assigning transfers
 * nothing.
 */
#include "LinkBase/VxScene.h"

VxScene::VxScene() = default;
VxScene::VxScene(const VxScene&) {}
VxScene& VxScene::operator=(const VxScene&) {
    return *this;
}
VxScene::~VxScene() = default;
