/*
 * Reads the argument list once, from left to right, into a ServerOptions that starts with its
 * defaults. A help request or the first wrong argument ends the reading at once: fields set by
 * earlier arguments keep their values and later arguments are not looked at.
 */
#include "ServerOptions.h"

#include "platform/CommandLine.h"

#include <cctype>
#include <cstdlib>

namespace {
std::string Lower(std::string s) {
    // std::tolower is defined only for unsigned char values and EOF, so a byte above 127 is cast
    // first where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

ServerOptions ServerOptions::Parse(const std::vector<std::string>& args) {
    ServerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            return o;
        } else if (a == "--foreground") {
            o.foreground = true;
        } else if (a == "--restarted") {
            o.restarted = true;
            o.showCompleted = true;
        } else if (a == "--data" || a == "--ini") {
            // The next argument is taken as the folder whatever it looks like: "--data --ini"
            // makes "--ini" the data folder.
            if (i + 1 >= args.size()) {
                o.error = a + " needs a folder";
                return o;
            }
            (a == "--data" ? o.dataFolder : o.iniFolder) = args[++i];
        } else if (a == "--link-port") {
            if (i + 1 >= args.size() ||
                !platform::cmdline::ParsePort(args[i + 1].c_str(), o.linkPort)) {
                o.error = "--link-port needs a port number (0-65535)";
                return o;
            }
            ++i;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0 && Lower(a) != "--service" &&
                   Lower(a) != "--regserver" && Lower(a) != "--unregserver" &&
                   Lower(a) != "--show_completed") {
            o.error = "unknown option " + a;
            return o;
        } else if (a.size() > 1 && (a[0] == '-' || a[0] == '/')) {
            // "--Service", "-service" and "/SERVICE" all become "service" here. A bare "--" gives
            // an empty token, which matches nothing.
            const std::string token = Lower(a.substr(a[1] == '-' ? 2 : 1));
            if (token == "service")
                o.service = true;
            else if (token == "regserver" || token == "unregserver")
                o.registration = true;
            else if (token == "show_completed")
                o.showCompleted = true;
        } else {
            o.error = "unexpected argument " + a;
            return o;
        }
    }
    return o;
}
