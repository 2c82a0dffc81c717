// Mail to a real SMTP server started by the test on 127.0.0.1.
#include "platform/Mail.h"

#include "SmtpSink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>

namespace mail_test {

using namespace platform::mail;

namespace {

// Base64 decoding written from the alphabet, ignoring line breaks.
std::string Unbase64(const std::string& text) {
    std::string out;
    // acc collects six bits per character and bits counts those not yet written out, which is 6,
    // 4, 2 or 0 after each pass.
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already written stay above the new ones in acc, and the mask cuts them off. For
            // "TW" the values 19 and 22 make 1238 in twelve bits, and 1238 >> 4 is 77, the letter
            // M.
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The base64 block that follows `marker` up to the next blank line or boundary.
std::string PartAfter(const std::string& mail, const std::string& marker) {
    std::size_t at = mail.find(marker);
    // An empty result stands for a missing marker or header end as well as for an empty block.
    if (at == std::string::npos)
        return {};
    at = mail.find("\r\n\r\n", at);
    if (at == std::string::npos)
        return {};
    // A dash is not in the base64 alphabet, so this search cannot stop inside the block. A mail of
    // one part has no boundary, and its block runs to the end of the text.
    const std::size_t end = mail.find("\r\n--", at + 4);
    return Unbase64(
        mail.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
}

// The port field stays zero, so bind lets the kernel choose a free port and getsockname reads it
// back. The socket never listens and is closed again, so a connection to that port should be
// refused.
int UnusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

TEST(MailAddress, AddressesOfRecipientTexts) {
    struct Row {
        const char* text;
        const char* address;
    };
    // A bare address loses the blanks around it, and a name must be followed by a complete pair of
    // angle brackets. The rows with a line break make sure that a recipient text cannot start a
    // header line of its own.
    for (const Row& row :
         {Row{"ops@example.org", "ops@example.org"}, Row{"  ops@example.org ", "ops@example.org"},
          Row{"Night Shift <night@example.org>", "night@example.org"}, Row{"Night Shift", ""},
          Row{"a@b@c", ""}, Row{"@example.org", ""}, Row{"x@example.org>\r\nBcc: y@z", ""},
          Row{"evil@example.org\r\nBcc: y@z", ""}, Row{"Name <broken@example.org", ""}})
        EXPECT_EQ(AddressOf(row.text), row.address) << row.text;
}

TEST(MailCompose, SubjectsCannotAddHeaders) {
    SmtpSettings s;
    s.sender = "station@example.org";
    Message m;
    m.to = "ops@example.org";
    m.subject = "Job done\r\nBcc: thief@example.org";
    // The time is passed in, which makes the Date line predictable: 1772600767 seconds after the
    // epoch is 05:06:07 UTC on 4 March 2026.
    const std::string text = ComposeMessage(s, m, 1772600767);
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    // Carriage return and line feed together become one blank, so the text after them stays inside
    // the subject.
    EXPECT_NE(text.find("Subject: Job done Bcc: thief@example.org\r\n"), std::string::npos);
    EXPECT_NE(text.find("Date: Wed, 04 Mar 2026 05:06:07 +0000\r\n"), std::string::npos);
    // Byte E9 is an accented e in ISO-8859-1 and lies outside ASCII, so the subject has to travel
    // as a base64 encoded word.
    m.subject = std::string("Caf\xe9 job");
    EXPECT_NE(ComposeMessage(s, m, 0).find("Subject: =?ISO-8859-1?B?"), std::string::npos);
}

class MailServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is still 0 if the server did not report one in time. A fatal failure here keeps
        // the test body from running.
        ASSERT_GT(m_Sink.Port(), 0) << "the test mail server did not start (python3-aiosmtpd)";
        m_Settings.server = "127.0.0.1";
        m_Settings.port = m_Sink.Port();
        m_Settings.sender = "Varno Station <station@example.org>";
        m_Settings.timeoutSeconds = 20;
    }
    // Built with the fixture, before SetUp runs, and anew for each test, so a test counts only its
    // own mails.
    SmtpSink m_Sink;
    SmtpSettings m_Settings;
};

TEST_F(MailServer, MessageWithBodyAndAttachment) {
    const auto attachment = m_Sink.Dir() / "tray.bmp";
    std::string bytes;
    // 7 and 256 share no factor, so any 256 bytes in a row hold each byte value once, zero and
    // line ends included. At i = 37 the product 259 wraps to 3.
    for (int i = 0; i < 1000; ++i)
        bytes += char(i * 7);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Send reads it.
    std::ofstream(attachment, std::ios::binary) << bytes;
    Message m;
    m.to = "Operator <ops@example.org>";
    m.subject = "Job \"GEARS\" was not finished";
    m.body = "Job \"GEARS\" was not finished!\r\nJob was printed by machine \"P1\"\r\n";
    m.attachmentPath = attachment.string();
    std::string error;
    ASSERT_TRUE(Send(m_Settings, m, error)) << error;
    const auto mails = m_Sink.Messages();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    // The envelope carries bare addresses, although both sender and recipient were given with a
    // display name.
    EXPECT_NE(mail.find("X-Envelope-From: station@example.org\r\n"), std::string::npos);
    EXPECT_NE(mail.find("X-Envelope-To: ops@example.org\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Subject: Job \"GEARS\" was not finished\r\n"), std::string::npos);
    EXPECT_EQ(PartAfter(mail, "Content-Type: text/plain"), m.body);
    EXPECT_NE(mail.find("filename=\"tray.bmp\""), std::string::npos);
    EXPECT_EQ(PartAfter(mail, "Content-Disposition: attachment"), bytes);
}

TEST_F(MailServer, SubjectOnlyMessage) {
    Message m;
    m.to = "5551234@sms.example.org";
    m.subject = "Job \"GEARS\" was not finished by \"P1\" at 03/05/26 07:38!";
    std::string error;
    ASSERT_TRUE(Send(m_Settings, m, error)) << error;
    const auto mails = m_Sink.Messages();
    ASSERT_EQ(mails.size(), 1u);
    std::string subjectLine = "Subject: ";
    subjectLine.append(m.subject).append("\r\n");
    EXPECT_NE(mails[0].find(subjectLine), std::string::npos);
    EXPECT_EQ(PartAfter(mails[0], "Content-Type: text/plain"), "");
    EXPECT_EQ(mails[0].find("multipart"), std::string::npos);
}

TEST_F(MailServer, Failures) {
    struct Row {
        const char* name;
        SmtpSettings settings;
        std::string to;
    };
    // Each copy departs from the working settings in one respect, so a failure can be traced to
    // that.
    SmtpSettings closed = m_Settings;
    closed.port = UnusedPort();
    SmtpSettings none = m_Settings;
    none.server.clear();
    SmtpSettings loginInClear = m_Settings;
    loginInClear.user = "station";
    loginInClear.password = "secret";
    SmtpSettings tlsRefused = m_Settings; // the test server offers no STARTTLS
    tlsRefused.startTls = true;
    const std::vector<Row> rows = {
        {"refused recipient", m_Settings, "refuse-me@example.org"},
        {"server unreachable", closed, "ops@example.org"},
        {"no server set", none, "ops@example.org"},
        {"display name only", m_Settings, "Night Shift"},
        {"login without TLS", loginInClear, "ops@example.org"},
        {"TLS demanded, not offered", tlsRefused, "ops@example.org"},
    };
    for (const Row& row : rows) {
        const Message m{row.to, std::string(1, 'x'), {}, {}};
        // Made anew for each row, so a reason left by an earlier row cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(Send(row.settings, m, error)) << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
    EXPECT_TRUE(m_Sink.Messages().empty());
}

} // namespace

} // namespace mail_test
