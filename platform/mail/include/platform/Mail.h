#pragma once
// Mail through an SMTP server (libcurl): one message to one recipient per
// transaction, so a refused recipient fails only its own message and every
// message reports its own result.
//
// The password is never sent in the clear: a login is made only over a
// connection upgraded with STARTTLS. Addresses and subjects cannot add header
// lines (line breaks are refused in addresses and folded away in subjects).
//
// Thread rule: any thread; messages on different threads use their own
// connections.
#include <string>
#include <vector>

namespace platform::mail {

struct SmtpSettings {
    std::string server; // host name or address; empty: no mail server
    int port = 25;
    std::string sender;    // envelope and From address
    bool startTls = false; // upgrade the connection, and fail when the server cannot
    std::string user;      // login (only with startTls)
    std::string password;
    int timeoutSeconds = 30; // connecting and each exchange
};

struct Message {
    std::string to;             // one address
    std::string subject;        // 8-bit text; line breaks become blanks
    std::string body;           // 8-bit text; empty: a subject-only message
    std::string attachmentPath; // empty: none; a file that cannot be read is left out
};

// The address inside a recipient text: "name@host", or the part in angle
// brackets of "Name <name@host>". Empty when the text holds no usable address.
std::string AddressOf(const std::string& text);

// The whole message as sent: headers, then a text part and the attachment
// (base64) as a MIME multipart message, or a plain text message.
std::string ComposeMessage(const SmtpSettings& settings, const Message& message, long long date);

// Sends one message. False with the reason in `error` when the server cannot
// be reached, refuses the sender or the recipient, or the message.
bool Send(const SmtpSettings& settings, const Message& message, std::string& error);

} // namespace platform::mail
