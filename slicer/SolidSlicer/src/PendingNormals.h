#pragma once
// Normals a placement leaves to first need (Database::WriteNormals): the
// held mesh they come from and the matrix that turns them.
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"

struct Database::PendingNormals {
    HeldMesh mesh; // its `keep` holds the arrays while the normals wait
    bool turned = false;
    float matrix[16] = {};
};
