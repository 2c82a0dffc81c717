// The plain exports of the current records and the encoded files.
#include "VxBuildProperies/TEAEncryptor.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxBuildProperiesApp.h"

#include "QxBridge/Providers.h"

#include "platform/Encoded.h"
#include "platform/Profile.h"

#include <ctime>
#include <new>
#include <unistd.h>

namespace {

// Resolutions of a process record from its dots per inch and the current
// machine's layer thickness of the current mode's parity.
void DeriveResolutions(CVxBuildProperiesApp& app, MainFrame_Var& frame) {
    // A dots-per-inch value of zero or less is skipped to avoid the division, and the old
    // resolution stays. 25.4 is millimetres per inch, so 600 dpi gives about 0.0423.
    if (frame.BuildResY > 0)
        frame.ResolutionY = 25.4f / frame.BuildResY;
    if (frame.BuildResX > 0)
        frame.ResolutionX = 25.4f / frame.BuildResX;
    // Bit 0 of the mode picks the layer entry: mode 2 reads AverageLayer[0], mode 3 reads
    // AverageLayer[1]. A stored 30 becomes 0.030.
    frame.ResolutionZ =
        app.CurrentMachine().AverageLayer[app.CurrentFrame().iJobType & 1] / 1000.0f;
}

class CTEAEncryptorImpl final : public CEncryptor {
public:
    int Encrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) override {
        // A negative length becomes 0 here; converted directly to size_t it would turn into a huge
        // count. The output has the same length as the input, so `out` needs room for `length`
        // bytes.
        const std::size_t n = length > 0 ? std::size_t(length) : 0;
        m_Cipher.Encrypt({in, n}, {out, n});
        if (outLength)
            *outLength = int(n);
        return 1;
    }
    int Decrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) override {
        const std::size_t n = length > 0 ? std::size_t(length) : 0;
        m_Cipher.Decrypt({in, n}, {out, n});
        if (outLength)
            *outLength = int(n);
        return 1;
    }
    void SetRounds(int exponent) override {
        // Clamped before the conversion, because -1 as unsigned would be an enormous exponent.
        m_Cipher.SetRounds(exponent < 0 ? 0u : unsigned(exponent));
    }
    void SetKey(const uint8_t* key16) override {
        platform::encoded::Key key{};
        // Reads exactly 16 bytes, so the caller must supply that many; a shorter key has to be
        // padded beforehand.
        std::copy(key16, key16 + 16, key.begin());
        m_Cipher.SetKey(key);
    }

private:
    platform::encoded::TeaCipher m_Cipher;
};

// The scene bridge calls back into this library for the current process
// record: the entry is registered when the library loads and withdrawn when it
// unloads. Registering stores a pointer only; the library starts on the first
// call through it.
struct BridgeRegistration {
    BridgeRegistration() { RegisterGetMainFrmVar(&GetMainFrmVar); }
    ~BridgeRegistration() { RegisterGetMainFrmVar(nullptr); }
};

// Nothing refers to this object by name: its constructor and destructor do the work, so removing
// it would leave the bridge without its entry.
const BridgeRegistration g_BridgeRegistration;

} // namespace

MainFrame_Var* GetMainFrmVar() {
    // Hands out the library's own record, not a copy: writes through the pointer change what later
    // calls read, and the caller must not free it.
    return &CVxBuildProperiesApp::Get().CurrentFrame();
}
Machine_Var* GetMashineVar() {
    return &CVxBuildProperiesApp::Get().CurrentMachine();
}
GlobalProp* GetGlobalProp() {
    return &CVxBuildProperiesApp::Get().CurrentGlobal();
}

MainFrame_Var* GetMainFrameVar(MainFrame_Var* dst, Machine_Var* dstMachine) {
    CVxBuildProperiesApp::Get().CopyCurrent(dst, dstMachine, nullptr);
    return dst;
}

MainFrame_Var* ReloadMainFrmVar() {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    app.LoadMachineProcessParams(false, nullptr, nullptr, nullptr, nullptr, nullptr, false,
                                 nullptr);
    return &app.CurrentFrame();
}

void ReadMainFrameVar(int full, const char* material, const char* iniPath, MainFrame_Var* frame,
                      Machine_Var* machine, GlobalProp* global, int layer) {
    CVxBuildProperiesApp::Get().LoadMachineProcessParams(full != 0, material, iniPath, frame,
                                                         machine, global, layer != 0, nullptr);
}

void SetMachineVar(const Machine_Var* machine) {
    if (!machine)
        return;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
    Machine_Var& m = app.CurrentMachine();
    MainFrame_Var& f = app.CurrentFrame();
    // The caller may have edited the record from GetMashineVar in place and passed that same
    // pointer back; then there is nothing to copy, but the process record below still has to
    // follow.
    if (machine != &m)
        m = *machine;
    // Must come after the copy, since the Z resolution is taken from the new machine's layer
    // thickness.
    DeriveResolutions(app, f);
    for (int i = 0; i < 5; ++i)
        f.Offset_Edge[i] = m.Offset_Edge[i];
    // The X factor also feeds fScaleFactorCnst. Values go from machine to process record here;
    // GetMachineVar copies them the other way.
    f.Scale_FactorX = f.fScaleFactorCnst = m.Scale_FactorX;
    f.Scale_FactorY = m.Scale_FactorY;
    f.Scale_FactorZ = m.Scale_FactorZ;
}

int SetMode(int mode) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
    // Keeps the low 16 bits as a signed number, while iJobType below keeps the low 8. Mode 258 is
    // stored as 258 and 2, mode 65535 as -1 and 255.
    const int value = int16_t(uint16_t(uint32_t(mode) & 0xFFFFu));
    app.CurrentMachine().ResolutionType = value;
    app.CurrentFrame().iJobType = uint8_t(mode);
    return value;
}

int GetMashineVer() {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
    return app.CurrentMachine().PrinterType;
}

bool IsCodedFile(const char* path) {
    return path && platform::encoded::IsEncodedFile(path);
}

bool bDecodeFile(const char* path, std::string& plain) {
    // Emptied first, so a refused path does not leave the caller with text from an earlier call.
    plain.clear();
    if (!path || !platform::encoded::IsEncodedFile(path))
        return false;
    std::string error;
    return platform::encoded::DecodeFile(path, CVxBuildProperiesApp::Get().Key(), plain, error);
}

bool bEncodeFile(const char* outPath, const char* plainPath) {
    if (!outPath || !plainPath)
        return false;
    std::string plain;
    if (!platform::profile::ReadFile(plainPath, plain))
        return false;
    char date[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the time cannot be converted or formatted, the buffer is reset to an empty string, and an
    // empty date is written instead of undefined characters.
    if (!localtime_r(&now, &local) || std::strftime(date, sizeof(date), "%d/%m/%y", &local) == 0)
        date[0] = 0;
    // Changes the text in memory, so the date goes into the encoded output while the plain file
    // keeps its content.
    platform::profile::SetValue(plain, "Update Info", "Date", date);
    std::string error;
    if (!platform::encoded::EncodeFile(outPath, plain, CVxBuildProperiesApp::Get().Key(), error))
        return false;
    // Reached after the encoded file was written without error; a failed encoding returns earlier
    // and keeps the plain file.
    unlink(plainPath);
    return true;
}

CEncryptor* CreateTEAEncryptor() {
    // Gives null when memory runs out instead of throwing through the export. The caller owns the
    // object.
    return new (std::nothrow) CTEAEncryptorImpl();
}
