/*
 * Reads the command line from left to right into a ClientOptions value and stops at the first help
 * request or error, so what was read before it stays set and later arguments are not looked at.
 */
#include "ClientOptions.h"

#include <cctype>

namespace client_options {
std::string Lower(std::string s) {
    // tolower is undefined for a negative char, hence the cast through unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace client_options

ClientOptions ClientOptions::Parse(const std::vector<std::string>& args) {
    ClientOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            return o;
        } else if (a == "--foreground") {
            o.foreground = true;
        } else if (a == "--data" || a == "--ini" || a == "--server") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                o.error = a + (a == "--server" ? " needs a host" : " needs a folder");
                return o;
            }
            (a == "--data" ? o.dataFolder : a == "--ini" ? o.iniFolder : o.server) = args[++i];
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0 &&
                   client_options::Lower(a) != "--service" &&
                   client_options::Lower(a) != "--regserver" &&
                   client_options::Lower(a) != "--unregserver") {
            o.error = "unknown option " + a;
            return o;
        } else if (a.size() > 1 && (a[0] == '-' || a[0] == '/')) {
            // Strips one or two leading characters, so "--Service", "-service" and "/SERVICE" all
            // become "service". A token that matches no name below is passed over without an
            // error.
            const std::string token = client_options::Lower(a.substr(a[1] == '-' ? 2 : 1));
            if (token == "service")
                o.service = true;
            else if (token == "regserver" || token == "unregserver")
                o.registration = true;
        } else {
            o.error = "unexpected argument " + a;
            return o;
        }
    }
    return o;
}
