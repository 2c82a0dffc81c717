#pragma once
// The minimum-support orientation search: proposes a new scene matrix for a
// model so that it is built as low as possible and, among equally low
// orientations, with the least material under its upper surface (the model
// and the support beneath it).
//
// The search turns the triangles of a `Database` and keeps a scene matrix in
// step with every turn, so the result goes back to the node as its new 4 x 4
// matrix. A scene matrix is 16 floats in the scene's order (row vectors, the
// translation in row 3); the database is moved by its transpose (column
// vectors, translation in m[3], m[7], m[11]).
//
// Cost of an orientation: the volume (mm^3) under the model's upper surface on
// a height map of 1 mm cells, plus height (mm) x 10000000 when the height
// limit is 0 or not above the height. With the limit 0 that every caller
// passes, each millimetre of height outweighs any support volume.
//
// Progress goes to stage 11 ("Orientating...") as model 1; a cancel makes the
// report throw the text "Cancel" (a const char*), which the search does not
// catch. The matrix is then untouched; the database is left as it was at the
// throw.
//
// Thread rule: one thread per object and per database; no state is shared
// with other searches apart from the process's progress report. A large
// model's turns, height maps and histograms run in parts on threads the
// search starts for itself and ends before it returns; the parts give what
// one loop gives.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Database;
struct Vertex;
namespace slicerparallel {
class LoopTeam;
}

struct OrientResult {
    int result = 0;     // 1: the matrix was written; 0: refused, matrix untouched
    double height = 0;  // mm: the model's height in the returned orientation
    double volume = 0;  // mm^3: volume under the model's upper surface there
    double cost = 0;    // the search's cost of that orientation
    std::string reason; // why a search was refused
};

class COrientSearch {
public:
    // heightLimit in mm; 0 makes the height count first whatever it is.
    explicit COrientSearch(double heightLimit = 0);
    ~COrientSearch();
    COrientSearch(const COrientSearch&) = delete;
    COrientSearch& operator=(const COrientSearch&) = delete;

    // Orients `db` itself (the form the exported orientation uses, which frees
    // the database afterwards): its normals are recomputed, its vertices end
    // quantised to 0.9 mm and turned, fit only to be freed. `matrix` is the
    // node's 16 floats, rewritten on success. Height and volume are those the
    // search measured on its 0.9 mm grid, before the final turn about the
    // vertical that lines the model up with the tray.
    OrientResult OrientInPlace(Database& db, float* matrix);

    // The re-orientation before slicing a node: recomputes the normals of `db`
    // from its vertices and orients a copy, so `db` keeps its vertices.
    OrientResult OrientCopy(Database& db, float* matrix);

private:
    // An orientation's cost, or until it is measured the bounds it lies in
    // (the height term, and that plus the whole map's volume) with the
    // vertices to measure it on once the model has moved on.
    struct Measure {
        double cost = 0;
        double height = 0;
        double volume = 0;
        bool known = false;
        bool heightCounts = true;
        double low = 0, high = 0;
        double box[4] = {};           // min x, max x, min y, max y
        unsigned long long stamp = 0; // which turn of the model it stands for
        std::shared_ptr<Vertex[]> vertices;
    };
    enum Axis { kAxisX, kAxisY, kAxisZ };

    OrientResult Refuse(std::string reason) const;
    // The checks of bad input; empty when the database can be searched.
    std::string CheckInput(const Database& db, const float* matrix) const;

    // Turns the model by R (column vectors; null: no turn) and stands it on
    // z = 0. The turns work on the vertices split into three arrays of
    // coordinates (unless `split` is false); Join writes them back into the
    // database, for what reads the database's vertices.
    void Move(const float* R, bool split = true);
    void Split();
    void Join();
    void Turn(Axis axis, double angle);
    // The current orientation's measure, not yet measured.
    Measure Evaluate();
    Measure Cost(const float* R);
    static int MapWidth(const double* box);
    static int MapRows(const double* box);
    // Keeps the vertices of the current orientation with its measure, for a
    // measure that must outlive the next turn.
    void Keep(Measure& m);
    // Fills the height map of the measure's orientation and sets its cost.
    void Measured(Measure& m);
    // a.cost < share x b.cost, measuring either only when the bounds leave
    // it open.
    bool Below(Measure& a, Measure& b, double share);

    double Sweep(Axis axis, Measure& best, bool fivePercent);
    double FineSweep(Axis axis, Measure& best);
    Measure Refine(Measure best);
    Measure InitialOrientation();
    // onGrid: the database is on the search's grid already.
    bool OrientModel(Measure& outcome, bool onGrid);
    double TrayAlignment();

    // A triangle's place in a histogram of face directions; bin -1: not
    // counted.
    struct Binned {
        double weight = 0;
        double angle = 0;
        int32_t bin = -1;
    };
    void ForBinned(const float* T, const std::function<bool(const double*, Binned&)>& bin,
                   const std::function<void(int32_t, const Binned&)>& take);
    void ForSideFaces(const float* T, const std::function<void(int32_t, const Binned&)>& take);

    // The scene matrix follows a turn R of the database: S = S x R^T.
    void Follow(const float* R);
    void FollowTurn(Axis axis, double angle);
    // T = S^T, the matrix that moves the database.
    void Transposed(float* T) const;
    // A triangle's normal turned by the upper 3 x 3 of T, as float.
    void TurnedNormal(const float* T, int index, double n[3]) const;
    bool CountsInHistogram(int index, double& weight) const;

    double m_dLimit;
    float m_fFraction = 0;
    // Bounds of the model as it stands: min x, max x, min y, max y, min z
    // (before standing it on z = 0), max z.
    double m_dBounds[6] = {};
    Database* m_pDB = nullptr;
    unsigned long long m_nMeasures = 0, m_nCurrent = 0;
    std::vector<float> m_X, m_Y, m_Z;
    // What the arrays' z still owe the last turn's standing on z = 0 (the
    // lowest turned z, a float): the next pass over them subtracts it.
    float m_fLower = 0;
    // The threads that turn a large model's arrays with this one.
    std::unique_ptr<slicerparallel::LoopTeam> m_pTeam;
    bool m_bSplit = false;  // the arrays hold the model
    bool m_bJoined = false; // and the database holds it too
    bool m_bKept = false;   // some orientation has kept vertices
    float m_fMatrix[16] = {};
};
