/*
 * Composes a mail message and delivers it over SMTP through the libcurl table from Load. Send
 * checks settings and addresses first, builds the whole text in memory with ComposeMessage, then
 * lets curl pull it piece by piece through ReadUpload. AddressOf serves both the headers and the
 * envelope, and its empty result means that the address is unusable. Send reports failure as false
 * with a message in error.
 */
#include "platform/Mail.h"

#include "platform/Curl.h"
#include "platform/Format.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>

namespace platform::mail {
namespace {

using platform::format::Format;

// Encodes three bytes at a time into four characters. A lineLength of 0 gives one unbroken line;
// otherwise a line ends after the group that reaches it, so 76 means 19 groups, or 57 bytes.
std::string Base64(const std::string& data, std::size_t lineLength) {
    static const char* const kTable =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        // Through uint8_t, since a negative char would spread its sign over the upper bits of v.
        const uint32_t b0 = uint8_t(data[i]);
        const uint32_t b1 = i + 1 < data.size() ? uint8_t(data[i + 1]) : 0;
        const uint32_t b2 = i + 2 < data.size() ? uint8_t(data[i + 2]) : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += kTable[v >> 18 & 63];
        out += kTable[v >> 12 & 63];
        // Missing bytes count as 0 in v and show as '='. The single byte 0x41 gives v = 0x410000,
        // indices 16 and 16, hence "QQ==".
        out += i + 1 < data.size() ? kTable[v >> 6 & 63] : '=';
        out += i + 2 < data.size() ? kTable[v & 63] : '=';
        column += 4;
        // No break after the last group: callers add their own line end.
        if (lineLength && column >= lineLength && i + 3 < data.size()) {
            out += "\r\n";
            column = 0;
        }
    }
    return out;
}

bool IsPlainAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// A header value on lines of at most 78 characters: plain text folded at
// blanks, other text as encoded words of the system's 8-bit character set.
std::string HeaderText(std::string text) {
    // A line break inside the value would end the header line and turn the rest into another
    // header.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    if (IsPlainAscii(text)) {
        std::string out, line;
        std::istringstream words(text);
        std::string word;
        // Reading by words reduces each run of blanks to one and drops those at the ends. A word
        // too long for a line is kept whole.
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > 70) {
                // The blank after the line break marks the next line as a continuation of the same
                // header.
                out += line + "\r\n ";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        return out + line;
    }
    std::string out;
    // With one byte per character a cut cannot split a character, and 45 being a multiple of 3,
    // only the last piece can need padding. Mail readers drop the white space between adjacent
    // encoded words, so the pieces join up again.
    for (std::size_t i = 0; i < text.size(); i += 45) {
        if (i)
            out += "\r\n ";
        out += "=?ISO-8859-1?B?" + Base64(text.substr(i, 45), 0) + "?=";
    }
    return out;
}

// The time in UTC, so the zone is always +0000; 0 gives "Thu, 01 Jan 1970 00:00:00 +0000". The
// tables keep the names English whatever the locale.
std::string MailDate(long long when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return Format("%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string RandomToken() {
    std::random_device rd;
    return Format("%08x%08x", rd(), rd());
}

bool ReadWhole(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    data = ss.str();
    return bool(in) || in.eof();
}

// How far curl has read the message. The text is borrowed and must stay unchanged until the
// transfer ends.
struct Upload {
    const std::string* text;
    std::size_t at = 0;
};

// Called by curl whenever it wants more to send. Returning 0, once at has reached the end, tells
// it that the message is complete.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, up->text->size() - up->at);
    std::memcpy(buffer, up->text->data() + up->at, n);
    up->at += n;
    return n;
}

} // namespace

// Takes what stands between the last '<' and the next '>', or the whole text if there is no '<',
// and trims blanks. Gives an empty string unless there is exactly one '@' with something on both
// sides.
std::string AddressOf(const std::string& text) {
    std::string address = text;
    const std::size_t open = text.rfind('<');
    if (open != std::string::npos) {
        const std::size_t close = text.find('>', open);
        if (close == std::string::npos)
            return {};
        address = text.substr(open + 1, close - open - 1);
    }
    const std::size_t begin = address.find_first_not_of(' ');
    const std::size_t end = address.find_last_not_of(' ');
    if (begin == std::string::npos)
        return {};
    address = address.substr(begin, end - begin + 1);
    const std::size_t at = address.find('@');
    if (at == 0 || at == std::string::npos || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string::npos)
        return {};
    // Blanks, control characters, brackets and list separators are refused, so the result can be
    // put between angle brackets and remains one address.
    for (unsigned char c : address)
        if (c <= ' ' || c >= 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"')
            return {};
    return address;
}

std::string ComposeMessage(const SmtpSettings& settings, const Message& message, long long date) {
    std::string host(256, '\0');
    // One byte less than the buffer, so a terminating zero is left for strlen below.
    if (gethostname(host.data(), host.size() - 1) != 0)
        host = "localhost";
    host.resize(std::strlen(host.c_str()));
    std::string m;
    m += "Date: " + MailDate(date) + "\r\n";
    m += "From: <" + AddressOf(settings.sender) + ">\r\n";
    m += "To: <" + AddressOf(message.to) + ">\r\n";
    m += "Subject: " + HeaderText(message.subject) + "\r\n";
    m += "Message-ID: <" + RandomToken() + "." + std::to_string(date) + "@" + host + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    std::string attachment;
    // An attachment that cannot be read gives the same single-part message as no attachment.
    const bool attach =
        !message.attachmentPath.empty() && ReadWhole(message.attachmentPath, attachment);
    // Starts with its own headers and a blank line, so it can either finish the message's header
    // or open the first part of a multipart body.
    const std::string textPart = "Content-Type: text/plain; charset=ISO-8859-1\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n" +
                                 Base64(message.body, 76) + "\r\n";
    if (!attach) {
        m += textPart;
        return m;
    }
    std::string name = message.attachmentPath;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // These characters could end the quoted file name or the header line it stands in.
    for (char& c : name)
        if (c == '"' || c == '\r' || c == '\n' || c == '\\')
            c = '_';
    // The '_' is not in the base64 alphabet, so the boundary cannot turn up inside an encoded
    // part.
    const std::string boundary = "=_varno_" + RandomToken();
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n" + textPart;
    m += "--" + boundary + "\r\n";
    m += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    m += Base64(attachment, 76) + "\r\n";
    m += "--" + boundary + "--\r\n";
    return m;
}

bool Send(const SmtpSettings& settings, const Message& message, std::string& error) {
    const std::string from = AddressOf(settings.sender);
    const std::string to = AddressOf(message.to);
    if (settings.server.empty()) {
        error = "no mail server is set";
        return false;
    }
    if (from.empty() || to.empty()) {
        error = "no mail address for " +
                std::string(from.empty() ? "the sender" : "\"" + message.to + "\"");
        return false;
    }
    // Checked before curl is even loaded, so no connection is opened for such settings.
    if (!settings.user.empty() && !settings.startTls) {
        error = "a mail login needs STARTTLS: the password is never sent in the clear";
        return false;
    }
    const platform::curl::Api* api = platform::curl::Load(&error);
    if (!api)
        return false;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easy_init(), api->easy_cleanup);
    if (!curl) {
        error = "cannot start a mail transfer";
        return false;
    }
    const std::string url = Format("smtp://%s:%d", settings.server.c_str(), settings.port);
    const std::string text = ComposeMessage(settings, message, (long long)std::time(nullptr));
    Upload upload{&text};
    curl_slist* rcpt = api->slist_append(nullptr, ("<" + to + ">").c_str());
    // curl does not copy the recipient list, so the holder keeps it until the transfer is over and
    // frees it on every way out.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcptHolder(rcpt, api->slist_free_all);
    const std::string mailFrom = "<" + from + ">";
    char curlError[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    api->easy_setopt(c, CURLOPT_URL, url.c_str());
    api->easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
    api->easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    api->easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
    api->easy_setopt(c, CURLOPT_READDATA, &upload);
    api->easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(settings.timeoutSeconds));
    // The whole transfer gets four times the connection's limit: 10 seconds to connect, 40 in all.
    api->easy_setopt(c, CURLOPT_TIMEOUT, long(settings.timeoutSeconds) * 4);
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    if (settings.startTls)
        api->easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!settings.user.empty()) {
        api->easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
        api->easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    }
    const CURLcode rc = api->easy_perform(c);
    if (rc != CURLE_OK) {
        // The buffer has the more exact text but can stay empty; then the general text for the
        // code is used.
        error = curlError[0] ? curlError : api->easy_strerror(rc);
        long response = 0;
        // A response of 0 means that no server answer was received, so none is added.
        if (api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response) == CURLE_OK && response)
            error += Format(" (server answer %ld)", response);
        return false;
    }
    return true;
}

} // namespace platform::mail
