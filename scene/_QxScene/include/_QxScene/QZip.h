#pragma once
// Zip archives of pack files and of every other caller that packs or unpacks:
// entries are stored under their bare file names, with an archive comment.
//
// Unpacking is all or nothing: the entries that match are checked first (no
// name may leave the target folder: no "..", no absolute name, no drive letter,
// no backslash; no two entries under one name; sizes bounded by the data that
// carries them and by the free space; no encrypted or unknown compression),
// then extracted into a private folder inside the target, and only when every
// entry arrived whole (size and CRC) moved into place. A refused archive
// writes nothing.
//
// Every operation makes its paths absolute (a backslash counts as a folder
// separator), sets the mode, clears the stop flag, calls OnBegin, does its
// work, keeps the result (0 for success, else a minizip code or one of the
// codes below), calls OnDone and answers 1 on success, 0 on failure; the
// reason of a failure is kept in GetError().
//
// Thread rule: one thread at a time per object; objects on different archives
// may run at once.
#include "_QxScene/_QxSceneExport.h"

#include <cstdint>
#include <string>
#include <vector>

class QXSCENE_API QZip {
public:
    // The comment of archives made without SetComment.
    static constexpr const char* kDefaultComment = "Quintrel Pack File";
    // Result codes of our own checks (minizip's codes are small negatives).
    static constexpr int kRefused = -1000; // an entry breaks the rules above
    static constexpr int kNothingMatched = -1001;
    static constexpr int kStopped = -1002;
    static constexpr int kFileError = -1003;

    enum Mode { kIdle = -1, kZipping = 0, kUnzipping = 1, kReading = 2 };

    QZip();
    QZip(const QZip& other);
    QZip& operator=(const QZip& other);
    virtual ~QZip();
    virtual void OnBegin();
    virtual void OnDone();
    // Non-zero asks the running operation to stop; the base answers the stop flag.
    virtual int OnAskStop();
    // A status text of the running operation: "Item N of M" goes to
    // OnProgress, any other text to OnFile (zipping: the whole text;
    // unzipping: the text after the first colon and one more character).
    virtual void OnItem(const char* text, long value);
    virtual void OnProgress(long item, long total, long value);
    virtual void OnFile(const char* text, long value);

    // Adds `file` (joined to `folder` when one is given) to `archive` under its
    // bare name; with append 0 the archive is made anew. An archive that already
    // holds an entry of that name is refused. The two options are kept for the
    // callers written against the older packing interface; minizip needs neither.
    int bZip(const char* archive, const char* folder, const char* file, int optionA, int optionB,
             int append);
    // Extracts the entries matching `mask` ("*.*" for all, else a shell
    // pattern compared without regard to case) into the existing `folder`,
    // replacing files of the same names. 0 when nothing matches. The option is
    // kept for the callers written against the older packing interface.
    int bUnZip(const char* archive, const char* folder, const char* mask, int option);
    // Extracts one entry into the caller's buffer of `size` bytes: the entry
    // with that index (from 0), or, for index 0 with a name, the entry of that
    // name. Fails when the entry does not fit.
    int bUnZipToMem(const char* archive, int index, void* buffer, unsigned long size,
                    const char* name);
    // The names of the archive's file entries (folders left out), in archive
    // order, for callers that pick an entry by its name.
    int GetEntryNames(const char* archive, std::vector<std::string>& names);
    // Reads the entry of that name (letter case ignored) into `out` in memory:
    // its name never becomes a path. Refused when its declared size exceeds
    // `limit` or the data it carries, or when it arrives damaged.
    int bUnZipToBytes(const char* archive, const char* name, std::vector<unsigned char>& out,
                      uint64_t limit);
    int GetCommnet(const char* archive, std::string& out);
    int GetComment(const char* archive, std::string& out) { return GetCommnet(archive, out); }
    void SetComment(const char* comment) { m_sComment = comment ? comment : ""; }
    void Stop() { m_bStop = 1; }
    // Hands a status text to OnItem and answers OnAskStop.
    int OnStatus(const char* text, long value);

    int GetMode() const { return m_nMode; }
    int GetResult() const { return m_nResult; }
    const std::string& GetError() const { return m_sError; }

private:
    int Begin(Mode mode);
    int Finish(int result, std::string error = {});

    int m_nMode = kIdle;
    int m_nResult = 0;
    int m_bStop = 0;
    std::string m_sComment;
    std::string m_sError;
};
