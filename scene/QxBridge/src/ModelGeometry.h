#pragma once
// Model files read for the light bridge through the slicer's readers: the box
// of a model or SLC file under a matrix, and a model's triangles gathered into
// a triangle database. Matrices here are in the slicer's column-vector form
// (row-major, translation in elements 3, 7 and 11).
#include <string>

class Database;
class VxBox;

// False when the file cannot be read or holds no vertex; never throws.
bool ModelFileBox(const std::string& file, const float* matrix, VxBox& box);
bool SlcFileBox(const std::string& file, const float* matrix, VxBox& box);

// Reads the model into a new database (stored in *db with the id, the caller's
// from then on) or appends it to *db, transformed by `matrix` when given.
// 0 done; 1 when appending failed (*db unchanged); -2 when the new database
// could not be read. The slicer's cancel (a thrown text) passes through.
int ReadNodeGeometry(const std::string& file, int id, const float* matrix, Database** db);
