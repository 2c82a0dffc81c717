#pragma once
// A fresh ini folder per test, with the station's "VxStudio.ini" written from
// the test's text.
#include <QTemporaryDir>
#include <fstream>
#include <string>

class StationDir {
public:
    StationDir() {
        qputenv("VARNO_INI_DIR", m_Dir.path().toUtf8());
        qputenv("VARNO_DATA_DIR", m_Dir.path().toUtf8());
        qputenv("TMPDIR", m_Dir.path().toUtf8());
    }
    std::string Path() const { return m_Dir.path().toStdString(); }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string WriteStationIni(const std::string& text) const {
        return Write("VxStudio.ini", text);
    }

private:
    QTemporaryDir m_Dir;
};
