#pragma once
// Entry points for model-file plug-ins: an SLC file read into a scene node's
// display geometry, and an STL file written as a text mesh.
// Thread rule: any thread that may use the node; neither function locks.
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstdio>

// What a model-file reader plug-in is asked while a node's geometry is built.
class IModelFileReadCallback {
public:
    // Non-zero asks the builder to stop.
    virtual int IsAbortRequested() = 0;
    // Why the file cannot be read (the SLC reader's reason), told before the
    // reader answers null.
    virtual void ReadFailed(const char* /*reason*/) {}

protected:
    ~IModelFileReadCallback() = default;
};

// Handed to writers for symmetry with the reader; nothing is asked of it.
class IModelFileWriteCallback {
protected:
    ~IModelFileWriteCallback() = default;
};

// Reads the SLC file at path and gives its contours to the scene node handle
// as display geometry, the callback being asked before each contour. Returns
// the handle the node's implementation made (not the caller's to free), or
// null when the file cannot be read (the callback is told why), the node
// refused or either threw; the three sizes (extents of the contours in the
// file's units) are written only on success.
SOLIDSLICER_API void* Parse_SLC_File(const char* path, float* sizeX, float* sizeY, float* sizeZ,
                                     void* node, IModelFileReadCallback* callback);

// Writes the STL file at path to `out` as a text mesh, every line ending in
// CR LF: "V 4T", the V vertices as "%g %g %g", then each triangle's three
// zero-based vertex indices and -1, one a line. The caller opens and closes
// the stream; it is not flushed here. 1 when written; 0 when the file cannot
// be read (nothing written), the read was cancelled or writing failed.
SOLIDSLICER_API int WriteSTLtoASM(const char* path, FILE* out, IModelFileWriteCallback* callback);
