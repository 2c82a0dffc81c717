// The server's answers to the requests of the station's materials and
// printer, job pictures and packages, and updates.
#include "jq/JobProperties.h"
#include "jq/LinkServer.h"
#include "jq/StationRecords.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jq {

namespace {

// Copies the archive's bytes into a string, the form SendBytes takes.
std::string Bytes(const platform::archive::ArchiveWriter& ar) {
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

// No length goes in front. The archives sent this way are read by the client's ReadArchived, which
// finds their end by parsing.
bool SendBytes(CLinkSocket& s, const std::string& bytes) {
    return s.SendAll(bytes.data(), bytes.size());
}

// Reads a whole small file (the update list), bounded.
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::vector<uint8_t>& bytes) {
    // O_CLOEXEC keeps the descriptor from passing to a program the process may start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return false;
    // The size is checked before the buffer is made, and only a regular file passes: a folder or a
    // pipe has no length to rely on. A file of exactly maxBytes is accepted.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                    std::size_t(st.st_size) <= maxBytes;
    if (ok) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        // One read may return fewer bytes than asked for, so the loop goes on from where the last
        // one ended.
        while (done < bytes.size()) {
            const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
            // Zero is the end of the file and a negative number an error; both stop the loop with
            // what has been read.
            if (r <= 0)
                break;
            done += std::size_t(r);
        }
        // If the file became shorter after fstat, the buffer is cut to the bytes that came, so no
        // zeros are left at its end for the parser.
        bytes.resize(done);
    }
    ::close(fd);
    return ok;
}

// Whether the file can go out whole: a regular file the format's length
// holds. Otherwise the length 0 goes instead and the connection goes on.
bool Sendable(const std::string& path) {
    // An empty path is how a job without a file arrives here. An empty file is turned down as
    // well, since its length 0 would mean "no file" to the client.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size > 0 && st.st_size <= INT32_MAX;
}

} // namespace

// Reads a length and then the text. The length comes from the peer, so it is checked against the
// settings before memory is taken. On false the caller ends the connection, so the unread bytes of
// a refused text do not matter.
bool CLinkServer::ReadText(CLinkSocket& s, std::string& text, const char* what) {
    int32_t length = 0;
    if (!s.RecvI32(length))
        return m_Log(std::string("Error ") + what + ": ReadSocketFile iLen"), false;
    if (length < 0 || std::size_t(length) > m_Settings.maxTextBytes)
        return m_Log(std::string("Refused ") + what + ": a text of " + std::to_string(length) +
                     " bytes"),
               false;
    // For the length 0 the text becomes empty and nothing is read.
    text.assign(std::size_t(length), '\0');
    if (length > 0 && !s.RecvExact(text.data(), text.size()))
        return m_Log(std::string("Error ") + what + ": ReadSocketFile text"), false;
    return true;
}

// Reads a count and then that many texts. The count and each text have their own limit, which
// together bound the memory one request can take. A single bad text fails the whole list.
bool CLinkServer::ReadStrings(CLinkSocket& s, std::vector<std::string>& texts, const char* what) {
    int32_t count = 0;
    if (!s.RecvI32(count))
        return m_Log(std::string("Error ") + what + ": ReadSocketFile iSize"), false;
    if (count < 0 || std::size_t(count) > m_Settings.maxStrings)
        return m_Log(std::string("Refused ") + what + ": " + std::to_string(count) + " names"),
               false;
    texts.assign(std::size_t(count), {});
    for (auto& t : texts)
        if (!ReadText(s, t, what))
            return false;
    return true;
}

// Answers the requests that Handle does not know itself. True lets Serve read the next request
// byte, so a case may return it only when its request has been read to the end and its reply is
// complete. False ends the connection.
bool CLinkServer::HandleMore(CLinkSocket& s, uint8_t request, const std::string& peer) {
    switch (request) {
    case kReqGetJobProp: {
        int32_t key = 0;
        if (!s.RecvI32(key))
            return m_Log("Error  GET_JOB_PROP : ReadSocketFile iJobId"), false;
        CJobProperties props;
        // The reply carries no result, so for a key the queue cannot serve the client gets the
        // object as it stands after this call.
        m_Queue.JobProperties(key, props);
        platform::archive::ArchiveWriter ar;
        props.WriteObject(ar);
        return SendBytes(s, Bytes(ar));
    }
    case kReqGetMachineProp: {
        uint8_t mode = 0;
        if (!s.RecvU8(mode))
            return m_Log("Error GET_MSHN_PROP: ReadSocketFile iMode"), false;
        // The record has its full size before the call and is brought back to it afterwards. The
        // client reads exactly kMachineVarBytes whatever the result is, so a record of another
        // size would shift every later reply.
        std::vector<uint8_t> record(kMachineVarBytes, 0);
        const int result = m_Queue.MachineVar(mode, record);
        record.resize(kMachineVarBytes);
        return s.SendI32(result) && s.SendAll(record.data(), record.size());
    }
    case kReqGetBuildOpts: {
        CBuildOptions options;
        const int result = m_Queue.BuildOptions(options);
        platform::archive::ArchiveWriter ar;
        options.WriteObject(ar);
        // The result goes into the same archive, behind the options, because the client parses
        // both as one record.
        ar.WriteI32(result);
        return SendBytes(s, Bytes(ar));
    }
    case kReqSetBuildOpts: {
        CBuildOptions options;
        std::string error;
        const std::size_t max = m_Settings.maxRecordBytes;
        // The request has no length in front, so the options are parsed from the bytes at hand
        // until they are complete. The callback returns the bytes used, or 0 and whether more
        // could help.
        const bool read = s.ReadRecord(
            max,
            [&options, max](const std::string& bytes, bool& isShort,
                            std::string& why) -> std::size_t {
                platform::archive::ArchiveReader ar(
                    std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
                // Each attempt starts with empty options, so materials read in a short attempt are
                // not added twice.
                options = CBuildOptions();
                if (options.ReadObject(ar))
                    return ar.Offset();
                // A record that would need more than the limit is not called short, which ends the
                // reading with an error.
                isShort = ar.FailedShort() && ar.NeededBytes() <= max;
                why = ar.Error();
                return 0;
            },
            error);
        if (!read) {
            m_Log("SET_BUILD_OPTS from " + peer + ": " + error);
            return false;
        }
        // Without a material the request has nothing to set: the connection
        // ends, as it always has.
        if (!options.pModelMaterials || options.pModelMaterials->empty()) {
            m_Log("SET_BUILD_OPTS from " + peer + ": no material");
            return false;
        }
        // Only the first model material reaches the queue; the other options in the record are
        // read but not used.
        m_Queue.SetBuildResin(options.pModelMaterials->front());
        // The client's SendBuildOptions takes exactly 1 as success.
        return s.SendU8(1);
    }
    case kReqGetTrayBmp:
    case kReqEditJob:
    case kReqViewJob:
        return SendJobFile(s, request, peer);
    case kReqGetResinParams: {
        std::string text;
        uint8_t mode = 0;
        if (!ReadText(s, text, "GET_RSNG_PARAMS"))
            return false;
        if (!s.RecvU8(mode))
            return m_Log("Error GET_RSNG_PARAMS: ReadSocketFile iMode"), false;
        std::vector<uint8_t> record;
        // The record is built by the helper, and with the result 0 only the number is sent. The
        // client's GetResingParams stops reading at that 0, so the two sides have to change
        // together.
        const int result = ResinParamsRecord(m_Queue, text, mode, record);
        if (!s.SendI32(result))
            return false;
        if (result == 0)
            return true;
        if (!s.SendAll(record.data(), record.size()))
            return false;
        m_Log("GET_RSNG_PARAMS: sent ok");
        return true;
    }
    case kReqGetTraysData: {
        const std::vector<uint8_t> data = m_Queue.TraysData();
        // Data too long for the 32-bit length is announced as 0, which the client reads as no
        // data, and the connection goes on.
        if (data.size() > INT32_MAX)
            return s.SendI32(0);
        return s.SendI32(int32_t(data.size())) &&
               (data.empty() || s.SendAll(data.data(), data.size()));
    }
    case kReqGetMachineStatus: {
        // Sized before and after the call for the same reason as the machine record: the client
        // reads a fixed kMachineStatusBytes, even with the result 0.
        std::vector<uint8_t> status(kMachineStatusBytes, 0);
        const int result = m_Queue.MachineStatus(status);
        status.resize(kMachineStatusBytes);
        return s.SendI32(result) && s.SendAll(status.data(), status.size());
    }
    case kReqGetComplexResins: {
        std::vector<std::string> bases, out;
        if (!ReadStrings(s, bases, "GET_COMPLX_RESINS"))
            return false;
        m_Queue.ComplexResins(bases, out);
        // StringArrayBytes gives the tagged array object that the client's ReadComplexResins
        // parses. An empty result is still sent as an object, so the client has something to read.
        return SendBytes(s, StringArrayBytes(out));
    }
    case kReqGetComplexResinParams: {
        std::vector<std::string> bases;
        std::string name;
        uint8_t mode = 0;
        // The reads run from left to right, in the order the client sends them: the bases, the
        // name, and the mode after that.
        if (!ReadStrings(s, bases, "GET_COMPLX_RESIN_PARAMS") ||
            !ReadText(s, name, "GET_COMPLX_RESIN_PARAMS sCmplxResin"))
            return false;
        if (!s.RecvU8(mode))
            return m_Log("Error GET_COMPLX_RESIN_PARAMS: ReadSocketFile iMode"), false;
        std::vector<uint8_t> record;
        const int result = ComplexResinParamsRecord(m_Queue, bases, name, mode, record);
        // The record follows the result without a test for 0, unlike for GET_RSNG_PARAMS. The
        // client reads it in either case.
        return s.SendI32(result) && s.SendAll(record.data(), record.size());
    }
    case kReqGetUpdates:
        return SendUpdates(s, peer);
    case kReqGetResinsStatus: {
        const std::vector<uint32_t> words = m_Queue.ResinsStatus();
        // The count, then each word as a signed number with the same bits. Two words make three
        // numbers on the link, and no words just the count 0. The loop stops at the first failed
        // send.
        bool ok = s.SendI32(int32_t(words.size()));
        for (std::size_t i = 0; ok && i < words.size(); ++i)
            ok = s.SendI32(int32_t(words[i]));
        return ok;
    }
    default:
        // Unknown bytes, and a resume that is not a connection's first
        // request or finds no transfer waiting for it, are passed over; the
        // next byte is read.
        return true;
    }
}

// Requests 12, 13 and 32: the byte of the request, the job's number, then the
// file (the length 0 when there is none). Only the job's own files go out:
// the peer names a job, never a path.
bool CLinkServer::SendJobFile(CLinkSocket& s, uint8_t request, const std::string& peer) {
    // The key is read first in all three cases; the request byte only chooses the log text, the
    // kind of file and what happens after the sending.
    int32_t key = 0;
    if (!s.RecvI32(key)) {
        m_Log(request == kReqGetTrayBmp ? "Error  GET_TRAY_BMP: ReadSocketFile iJobId"
              : request == kReqEditJob  ? "Error EDIT_JOB: ReadSocketFile iJobId"
                                        : "Error VIEW_JOB: ReadSocketFile iJobId");
        return false;
    }
    const std::string path =
        request == kReqGetTrayBmp ? m_Queue.TrayPicture(key) : m_Queue.JobPackage(key);
    // The request and the key go back before it is known whether there is a file. The client's
    // ReadEcho checks them in any case and then reads the length.
    if (!s.SendU8(request) || !s.SendI32(key))
        return false;
    // A missing file is an ordinary answer, so the connection stays open for further requests.
    if (!Sendable(path))
        return s.SendI32(0);
    std::string error;
    // After a failure in the middle the client cannot tell file bytes from a new reply, so false
    // ends the connection.
    if (!SendFile(s, path, error, Hooks(peer))) {
        m_Log("Request " + std::to_string(request) + " from " + peer + ": " + error);
        return false;
    }
    // The edit starts only after the package has been sent whole. A job whose file is missing or
    // whose transfer broke off is not marked as being edited.
    if (request == kReqEditJob)
        m_Queue.StartEditing(key);
    return true;
}

// Request 23: the list, then every listed file from the update folder, in
// list order, until one fails. A listed name that is not a plain file name
// ends the request: nothing outside the folder is ever sent.
bool CLinkServer::SendUpdates(CLinkSocket& s, const std::string& peer) {
    const std::string folder = m_Settings.updateFolder;
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    std::string error;
    const std::string list = folder + "/" + kUpdateList;
    // No update folder, no readable list and a damaged list are all answered alike: the length 0
    // in place of the list. The test for an empty folder comes first, since the list's path would
    // otherwise start at the root.
    if (folder.empty() || !ReadSmallFile(list, 1 << 20, bytes) ||
        !ParseSetupList(bytes, names, error)) {
        m_Log("GET_UPDATES from " + peer + ": no update list " + error);
        return s.SendI32(0);
    }
    if (!SendFile(s, list, error, Hooks(peer)))
        return m_Log("GET_UPDATES from " + peer + ": " + error), false;
    // The client gets no names along with the files, so skipping one and going on would put every
    // later file under the wrong name.
    for (const std::string& name : names) {
        const std::string sub = UpdateSubFolder(name);
        // Gives "folder/name", or "folder/sub/name" when the name belongs to a sub folder, just as
        // the client builds it.
        const std::string path = folder + "/" + (sub.empty() ? "" : sub + "/") + name;
        if (!IsPlainFileName(name) || !Sendable(path)) {
            // The client stops at the length 0, as at any failed file.
            m_Log("GET_UPDATES: " + name + " is not a file of the update folder");
            // Nothing may be sent after this 0, as the client has stopped reading files and would
            // take more bytes for another reply.
            return s.SendI32(0);
        }
        if (!SendFile(s, path, error, Hooks(peer))) {
            m_Log("GET_UPDATES from " + peer + ": " + error);
            return false;
        }
    }
    return true;
}

} // namespace jq
