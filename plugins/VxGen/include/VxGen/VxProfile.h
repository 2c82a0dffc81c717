#pragma once
// Settings of the tray application and its plug-ins: ini files named as the
// toolkit names them (its path variables expanded; a name without a folder
// lies in the folder of "VxStudio.ini", $VARNO_INI_DIR), or, for an empty
// name, the toolkit's user-data store. Values are text: integers written
// "%d" and read "0x%x" before "%d", floats written and read "%g"; a value
// that does not read gives the caller's default.
//
// Writes lock the file's folder and replace the file atomically; a failed
// write goes to the debug log and the call still answers as it would.
// Thread rule: any thread; every call reads the file anew, but while a
// CVxProfileReadScope lives on the calling thread.
#include "VxGen/VxGenExport.h"

#include <string>

class VXGEN_API CVxProfile {
public:
    // A null name is the empty name: the user-data store.
    explicit CVxProfile(const char* fileName = nullptr);

    // The expanded name (empty for the user-data store).
    const std::string& GetFileName() const { return m_sFileName; }
    // The path read and written ("" for the user-data store).
    std::string GetPath() const;

    std::string GetString(const char* section, const char* key, const char* fallback) const;
    void SetString(const char* section, const char* key, const char* value) const;
    int GetInt(const char* section, const char* key, int fallback) const;
    void SetInt(const char* section, const char* key, int value) const;
    float GetFloat(const char* section, const char* key, float fallback) const;
    void SetFloat(const char* section, const char* key, float value) const;

private:
    std::string m_sFileName;
};

// While one lives, the reads of this thread take each settings file as the
// scope first read it: one pass over a hundred models (their selection
// drawn, their colours) reads the same few values a hundred times. A write
// through CVxProfile on this thread is read back. Scopes nest.
class VXGEN_API CVxProfileReadScope {
public:
    CVxProfileReadScope();
    ~CVxProfileReadScope();
    CVxProfileReadScope(const CVxProfileReadScope&) = delete;
    CVxProfileReadScope& operator=(const CVxProfileReadScope&) = delete;
};

// Integer text as settings hold it: "0x%x" first, then "%d"; `fallback`
// when neither reads.
VXGEN_API int VxParseProfileInt(const std::string& text, int fallback);
// Float text as settings hold it: a decimal number ("%g"), else `fallback`.
VXGEN_API float VxParseProfileFloat(const std::string& text, float fallback);

// On "VxStudio.ini".
VXGEN_API std::string VxGetProfileString(const char* section, const char* key,
                                         const char* fallback);
VXGEN_API void VxSetProfileString(const char* section, const char* key, const char* value);
VXGEN_API int VxGetProfileInt(const char* section, const char* key, int fallback);
VXGEN_API void VxSetProfileInt(const char* section, const char* key, int value);
VXGEN_API float VxGetProfileFloat(const char* section, const char* key, float fallback);
VXGEN_API void VxSetProfileFloat(const char* section, const char* key, float value);
