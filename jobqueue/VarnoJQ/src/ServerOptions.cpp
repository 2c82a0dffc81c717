#include "ServerOptions.h"

#include <cctype>
#include <cstdlib>

namespace {
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

ServerOptions ServerOptions::Parse(const std::vector<std::string>& args) {
    ServerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--foreground") {
            o.foreground = true;
        } else if (a == "--data" || a == "--ini") {
            if (i + 1 >= args.size()) {
                o.error = a + " needs a folder";
                return o;
            }
            (a == "--data" ? o.dataFolder : o.iniFolder) = args[++i];
        } else if (a == "--link-port") {
            char* end = nullptr;
            const long port = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : -1;
            if (i + 1 >= args.size() || *end != '\0' || port < 0 || port > 65535) {
                o.error = "--link-port needs a port number";
                return o;
            }
            o.linkPort = int(port);
            ++i;
        } else if (a.size() > 1 && (a[0] == '-' || a[0] == '/')) {
            const std::string token = Lower(a.substr(a[1] == '-' ? 2 : 1));
            if (token == "service")
                o.service = true;
            else if (token == "regserver" || token == "unregserver")
                o.registration = true;
            else if (token == "show_completed")
                o.showCompleted = true;
        }
    }
    return o;
}
