#pragma once
// The slicer's door to the minimum-support orientation search.
class Database;

// Turns the model of `db` for the least height and support under the height
// limit and writes the new 16-float matrix in place. False while no search is
// available or the search was cancelled (the matrix is then left as it was).
bool OrientDatabase(Database& db, double limit, float* matrix);
// The re-orientation of a node model: searches on a copy, `db` keeps its
// vertices.
bool OrientNodeDatabase(Database& db, float* matrix);
