#pragma once
// One read of the machine and process parameters from one ini file into a
// MainFrame_Var, a Machine_Var and a GlobalProp: the first layer (the machine
// ini, constant defaults) or a later layer (a material file, the values
// already loaded as defaults). The file is read once into memory, decoded
// there when encoded; write-backs of defaults go to the file itself, encoded
// again when it was.
//
// Thread rule: one thread at a time per reader; it writes only the records it
// was given.
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include "platform/Encoded.h"
#include "platform/Profile.h"

#include <string>

class CVxBuildProperiesApp;

class CParamReader {
public:
    CParamReader(CVxBuildProperiesApp& app, MainFrame_Var& frame, Machine_Var& machine,
                 GlobalProp& global);

    // `path` is the file to read; `displayName` names it in log lines and
    // leads to its coating file. `layer` false: first layer.
    void Read(bool full, const std::string& material, const std::string& path,
              const std::string& displayName, bool layer, const std::string& support);

private:
    // -- conventions of every key --
    std::string Text(const std::string& section, const char* key, const std::string& fallback,
                     std::size_t size = 255) const;
    double Number(const std::string& section, const char* key, double fallback) const;
    float Float(const std::string& section, const char* key, float current,
                double firstDefault) const;
    int Int(const std::string& section, const char* key, int fallback) const;
    int LayerInt(const std::string& section, const char* key, int current, int firstDefault) const;
    void TextField(const std::string& section, const char* key, char* field,
                   std::size_t size) const;
    void WriteBack(const std::string& section, const char* key, const std::string& value);

    // -- the groups of keys, in the order they are read --
    void ChooseMode(bool full, const std::string& material);
    void ReadProcessKeys();
    void ReadOffsetKeys();
    void ReadResolutionKeys();
    void ReadShrinkKeys(const std::string& section, bool reread);
    void ReadVacancyKeys();
    void ReadLogAndGridStyleKeys();
    void ReadGridGroups();
    void ReadPedestalKeys();
    void ReadHollowKeys();
    void ReadPhaseKeys();
    void ReadCoatingKeys();
    void ReadCarpetKeys();
    void ReadLinkKeys();
    void ReadSupportKeys();
    void ReadSatinInsertionLessKeys();
    void ReadDensityKeys();
    void ReadMachineBlock(const std::string& passSection);
    void ReadMultiMaterialKeys();
    void ReadOneLampKeys();
    void LayerMaterialFiles(const std::string& material, const std::string& support);
    // The four feature-extent tables from a section (the last three only when
    // the first is there); the result of the first.
    int ReadLuts(const std::string& section);
    void Log(const std::string& line) const;

    CVxBuildProperiesApp& m_App;
    MainFrame_Var& m_Frame;
    Machine_Var& m_Machine;
    GlobalProp& m_Global;
    platform::profile::Document m_Doc;
    std::string m_sPath, m_sDisplayName, m_sModeSection;
    bool m_bEncoded = false;
    bool m_bLayer = false;
    bool m_bY600 = false;
    bool m_bLinearFresh = false;
    int m_nMode = 0;
};
