#include "OrientCall.h"

#include "OrientSearch.h"

// The search lets a cancel ("Cancel" from the progress report) through; these
// doors are reached from exported calls, which throw nothing, so a cancelled
// search leaves the matrix as it was.
int OrientDatabase(Database& db, double limit, float* matrix) {
    try {
        return COrientSearch(limit).OrientInPlace(db, matrix).result == 1 ? 1 : 0;
    } catch (...) {
        return -1;
    }
}

bool OrientNodeDatabase(Database& db, float* matrix) {
    try {
        return COrientSearch(0).OrientCopy(db, matrix).result == 1;
    } catch (...) {
        return false;
    }
}
