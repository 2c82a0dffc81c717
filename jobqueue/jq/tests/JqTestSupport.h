/*
 * Gives the jq tests a folder on disk, byte-exact file access and a way to check a job against a
 * Python script. A test makes a TempDir, takes paths from it with operator/ and can run Oracle,
 * whose log lands in that same folder. SampleJob builds a repeatable job from a number, and
 * JobJson turns a job into text by way of Json and Num. The folder lasts as long as its TempDir,
 * so that object must outlive the use of the paths drawn from it.
 */
#pragma once
// Shared set-ups of the jq tests: a fresh folder, the Python oracle, jobs and
// their JSON form for the oracle.
#include "jq/Myel.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace jqtest {

// Owns the folder: the destructor removes it with all it holds. Pass it by reference, as Oracle
// does, since a copy would delete the folder when it goes.
class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp replaces the six X in place with the name it chose.
        char dir[] = "/tmp/jqtestXXXXXX";
        if (mkdtemp(dir))
            m_sPath = dir;
    }
    ~TempDir() { std::system(("rm -rf '" + m_sPath + "'").c_str()); }
    std::string operator/(const std::string& name) const { return m_sPath + "/" + name; }
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

// A file that can't be opened gives an empty vector, just as an empty file does.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string t = s.str();
    return std::vector<uint8_t>(t.begin(), t.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the oracle with `args`; its exit code, its output in `log`.
inline int Oracle(const TempDir& dir, const std::string& args, std::string& log) {
    // The environment variable wins over the path compiled in, so a built test can run against a
    // source tree that has moved.
    const char* src = std::getenv("VARNO_SOURCE_DIR");
    const std::string script =
        std::string(src ? src : VARNO_SOURCE_DIR) + "/jobqueue/jq/tests/jq_oracle.py";
    const std::string logPath = dir / "oracle.log";
    // std::system gives a wait status: on Linux an exit code of 1 comes back as 256, so compare
    // the result with 0.
    const int rc =
        std::system(("python3 '" + script + "' " + args + " >'" + logPath + "' 2>&1").c_str());
    const auto bytes = ReadBytes(logPath);
    log.assign(bytes.begin(), bytes.end());
    return rc;
}

inline std::string Json(const std::string& s) {
    std::string out = "\"";
    // Unsigned, or byte 0xE9 would be negative and print as ffffffe9.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string Num(double v) {
    char buf[64];
    // Nine significant digits bring any finite float back to the same bits; a double may lose its
    // last digits.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

inline std::string JobJson(const myel& j) {
    std::string s = "{";
    auto add = [&](const char* key, const std::string& value) {
        // The opening brace alone has size 1, so the first field gets no comma.
        if (s.size() > 1)
            s += ",";
        s += std::string("\"") + key + "\":" + value;
    };
    add("sTitle", Json(j.sTitle));
    add("sOwner", Json(j.sOwner));
    add("sText1", Json(j.sText1));
    add("sText2", Json(j.sText2));
    add("sPkgFilePath", Json(j.sPkgFilePath));
    add("iState", std::to_string(j.iState));
    add("iNumSlices", std::to_string(j.iNumSlices));
    add("iCurSlice", std::to_string(j.iCurSlice));
    add("iContSlice", std::to_string(j.iContSlice));
    add("fHeight", Num(j.fHeight));
    add("bFlags", std::to_string(j.bFlags));
    add("iSpare", std::to_string(j.iSpare));
    add("tStart", std::to_string(j.tStart));
    add("iTime", std::to_string(j.iTime));
    add("fSpprtCmptn", Num(j.fSpprtCmptn));
    add("fActSpprtCmptn", Num(j.fActSpprtCmptn));
    add("tEnd", std::to_string(j.tEnd));
    add("sSecondPath", Json(j.sSecondPath));
    add("iMode", std::to_string(j.iMode));
    add("sResin", Json(j.sResin));
    add("sSupport", Json(j.sSupport));
    add("sText3", Json(j.sText3));
    add("bProgress", std::to_string(j.bProgress));
    std::string a = "[", b = "[";
    for (int i = 0; i < 8; ++i) {
        a += (i ? "," : "") + Num(j.afModelCmptn[i]);
        b += (i ? "," : "") + Num(j.afActModelCmptn[i]);
    }
    add("afModelCmptn", a + "]");
    add("afActModelCmptn", b + "]");
    add("iJobNumber", std::to_string(j.iJobNumber));
    add("iStartNumber", std::to_string(j.iStartNumber));
    add("iFirstNumber", std::to_string(j.iFirstNumber));
    return s + "}";
}

// A job with every field set to something telling, varied by `i`.
inline myel SampleJob(int i) {
    // Needs i >= 0: a negative i % 300 would turn into a huge length for sText2. That text grows
    // to 299 characters and is empty again at i = 300.
    myel j;
    j.sTitle = "tray " + std::to_string(i);
    j.sOwner = "operator";
    j.sText1 = i % 3 ? "" : "note";
    j.sText2 = std::string(static_cast<std::size_t>(i % 300), 'x'); // crosses the 255 form
    j.sPkgFilePath = "/var/lib/varno/Jobs/jqn" + std::to_string(i) + "/tray.vrntf";
    j.sSecondPath = i % 2 ? "/srv/in/tray" + std::to_string(i) + ".vrnzf" : "";
    j.sText3 = "t3";
    j.iState = i % 16;
    // Set here but left out of JobJson, as is tStat1, so the oracle is not told of either.
    j.iSavedState = -1;
    j.iNumSlices = 1000 + i;
    j.iCurSlice = i;
    j.fHeight = 12.5f + float(i);
    j.bFlags = static_cast<uint8_t>(i & 15);
    j.iSpare = -i;
    j.tStart = 1700000000 + i;
    j.iTime = 3600 + i;
    for (int k = 0; k < 8; ++k) {
        // Differs by slot and by job: i = 3, k = 2 gives 100.25 * 5 = 501.25, which a float holds
        // exactly.
        j.afModelCmptn[k] = 100.25f * float(k + i);
        j.afActModelCmptn[k] = 0.5f * float(k);
    }
    j.fSpprtCmptn = 42.0f;
    j.fActSpprtCmptn = 41.5f;
    j.tStat1 = 5;
    j.iContSlice = i / 2;
    // Odd jobs have no end time; job 2 ends at 1700003602.
    j.tEnd = i % 2 ? 0 : 1700003600 + i;
    j.iMode = static_cast<uint8_t>(i % 5);
    j.bProgress = static_cast<uint8_t>(i % 101);
    j.sResin = "VeroClear, VeroBlack";
    j.sSupport = "Tintora705";
    j.iJobNumber = 100 + i;
    j.iStartNumber = 200 + i;
    j.iFirstNumber = 300 + i;
    return j;
}

} // namespace jqtest
