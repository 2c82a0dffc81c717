#pragma once
// The engine's model reads served from the meshes the document's scene
// already holds, so that a model inserted into the tray is read from its
// file once.
namespace studio_doc {

// Installs the source (again: the same); any thread.
void ShareSceneMeshes();

} // namespace studio_doc
