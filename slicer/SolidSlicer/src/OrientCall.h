#pragma once
// The slicer's door to the minimum-support orientation search.
class Database;

// Turns the model of `db` for the least height and support under the height
// limit and writes the new 16-float matrix in place: 1. 0 when the model
// cannot be searched (nothing to orient by), -1 when the search was cancelled
// or failed; in both the matrix is left as it was, and after -1 the database
// is half turned, fit only to be freed.
int OrientDatabase(Database& db, double limit, float* matrix);
// The re-orientation of a node model: searches on a copy, `db` keeps its
// vertices.
bool OrientNodeDatabase(Database& db, float* matrix);
