// vx_tray: the tray plug-ins from a shell, on trays the toolkit holds.
//
//   vx_tray profile int|float|string SECTION KEY DEFAULT [--file NAME]
//
// Options of every command: --data DIR (the data folder, whose configuration
// gives the build parameters) and --ini DIR (the folder of "VxStudio.ini").
// Exit codes: 0 done, 1 bad command line, 2 a tray or file that cannot be read.
#include "VxGen/VxProfile.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vx_tray {

int Usage() {
    std::fprintf(stderr,
                 "usage: vx_tray profile int|float|string SECTION KEY DEFAULT [--file NAME]\n"
                 "       options: --data DIR, --ini DIR\n");
    return 1;
}

bool Integer(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    value = int(v);
    return end != text && *end == 0;
}

bool Float(const char* text, float& value) {
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && *end == 0;
}

// The arguments after the common options were taken out.
struct Args {
    std::vector<const char*> words;
    std::string file = "VxStudio.ini";
};

int Profile(const Args& a) {
    if (a.words.size() != 5)
        return Usage();
    const std::string kind = a.words[1];
    const char* section = a.words[2];
    const char* key = a.words[3];
    const char* fallback = a.words[4];
    const CVxProfile profile(a.file.c_str());
    if (kind == "int") {
        int value = 0;
        if (!Integer(fallback, value))
            return Usage();
        std::printf("value: %d\n", profile.GetInt(section, key, value));
    } else if (kind == "float") {
        float value = 0;
        if (!Float(fallback, value))
            return Usage();
        std::printf("value: %g\n", double(profile.GetFloat(section, key, value)));
    } else if (kind == "string") {
        std::printf("value: %s\n", profile.GetString(section, key, fallback).c_str());
    } else {
        return Usage();
    }
    return 0;
}

int Run(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--data" || arg == "--ini" || arg == "--file") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--data")
                setenv("VARNO_DATA_DIR", value, 1);
            else if (arg == "--ini")
                setenv("VARNO_INI_DIR", value, 1);
            else
                a.file = value;
        } else {
            a.words.push_back(argv[i]);
        }
    }
    if (a.words.empty())
        return Usage();
    const std::string command = a.words[0];
    if (command == "profile")
        return Profile(a);
    return Usage();
}

} // namespace vx_tray

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    return vx_tray::Run(argc, argv);
}
