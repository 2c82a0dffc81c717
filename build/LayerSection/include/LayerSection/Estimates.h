#pragma once
// The build engine's estimate exports: the time and material a tray will take,
// the weights of one model and of the tray, what the printer was told to use
// so far, the time till a slice, the tray's extents, and the scale factors of
// a record recalculated from a measured print.
//
// Material amounts: EstimateNode and Estimate give milligrams,
// GetActConsumptions and GetTrayWeight grams.
//
// Thread rule: the job operations (Estimate) from one thread at a time; the
// getters from any thread. None throws.
#include "LayerSection/LayerSectionExport.h"
#include "platform/Events.h"

struct MainFrame_Var;
struct Machine_Var;
class VxScene;

// The build monitor and the estimate dialog, told of every new estimate
// (1028 to the monitor; 1027 with the model and support grams to the dialog).
// Empty targets are not told.
LAYERSECTION_API void SetEstimateWindows(platform::events::Target monitor,
                                         platform::events::Target estimateDialog);

extern "C" {
// Prepares the tray file (unless a job is being built) and estimates it; a
// tray prepared by the last estimate whose settings and model nodes have not
// changed since (models only moved, or deleted with OnDeleteNode) is
// estimated as it stands, without slicing its models again.
// Returns the estimated build time in seconds; `model` receives `count`
// (at most 8) model-material estimates and `support` the support estimate,
// in mg; `fileSizeKb` the size of the model files and `triangles` their
// triangle count (both may be null). 0 when the tray cannot be prepared
// (GetStatus, GetError tell why).
LAYERSECTION_API int Estimate(const char* trayPath, float* model, float* support, int count,
                              int* fileSizeKb, int* triangles);
// Makes sure the tray file is prepared and estimated. A tray prepared
// already (a stopped or failed job's, an estimate's) whose settings and model
// nodes have not changed is estimated again as it is, without slicing its
// models again (models only moved stand at their new places); a model moved
// off such a tray is shown to the user (unless messages are off) and nothing
// more is done. Otherwise the tray is prepared again for the estimate.
// 1 when the job ended in error (GetError tells why; a model outside the
// tray is also shown to the user unless messages are off), else 0.
LAYERSECTION_API int EstimateMaterials(const char* trayPath);
// The same for a caller that holds the tray's scene: the engine prepares the
// tray from its file, which that scene was read from (`scene` may be null).
LAYERSECTION_API int EstimateMaterials1(VxScene* scene, const char* trayPath);
// Prepares the model of one node of the tray file (named by its place in the
// file, the job preview's node key) for the estimate dialog and estimates the
// prepared models with it (status 8): a first node starts a tray of its own,
// later ones join it, and a node prepared before is prepared again. 1 done;
// 0 (status 6 and GetError) for a node that is not a model of the tray or a
// model that cannot be prepared, or while a job is being built.
LAYERSECTION_API int OnAddNode(const char* trayPath, const char* node);
// Weights (mg) of the prepared model of a node: its model material (with the
// support grid) and its support. 1 done; 0 when no prepared model has that id,
// the tray is being prepared or there is no job.
LAYERSECTION_API int EstimateNode(const char* nodeId, float* model, float* support);
// Weight in grams of the prepared models as they come off the printer; 0
// without prepared models or while the tray is being prepared. The tray path
// names the tray whose models are prepared (may be null).
LAYERSECTION_API float GetTrayWeight(const char* trayPath);
// The material the printer was told to use so far, in grams: `count` model
// channels (at most 8) and the support; zeros while the printer does not
// report its tanks.
LAYERSECTION_API void GetActConsumptions(float* model, int count, float* support);
// The statistic times of the job built last or being built: its start
// (seconds since 1970), the seconds spent waiting for the printer, paused,
// and on the printer's heating; zeros before any job. Null pointers are
// skipped.
LAYERSECTION_API void GetStatisticTimes(int* start, int* waiting, int* paused, int* heating);
// Seconds from the job's start to a slice (0 before the first or without an
// estimate).
LAYERSECTION_API int GetTimeTillSlice(int slice);
// X and Y extents of the models and the height of the tray with its carpet,
// mm, of the last estimate (zeros without one). `checkJobType` is accepted for
// callers that pass it; the job type is the engine's.
LAYERSECTION_API void GetTrayCube(float* x, float* y, float* z, int checkJobType);
// The prepared tray estimated for another resolution in dpi (0: the mode's
// own; fractions count: 50.8 dpi is a 0.5 mm pixel), in the mode the
// properties library holds now, each model with its own settings from its
// node in `scene` (the tray as the engine's scene reads it; may be null:
// the mode's record alone). Acts only after an estimate (job status 8);
// returns the new time in seconds, 0 when it did not act.
LAYERSECTION_API int ReEstimate4OtherMode1(VxScene* scene, float resolution);
// The same with the tray file's scene (the engine's scene opened on it).
LAYERSECTION_API int ReEstimate4OtherMode(const char* trayPath, float resolution);
// Recalculates Scale_FactorX, Scale_FactorY and factorY of `record` from a
// part's nominal and measured X and Y sizes (tenths of a mm), timed with
// `machine`. 1 done, 0 (nothing changed) for null records or sizes of 0 or
// less.
LAYERSECTION_API int RecalculateScaleXY(MainFrame_Var* record, Machine_Var* machine, int nominalX,
                                        int nominalY, int measuredX, int measuredY);
}
