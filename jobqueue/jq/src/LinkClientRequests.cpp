// The client's calls for the requests of job properties, pictures and
// packages, the server's materials and printer, and updates.
#include "jq/LinkClient.h"

#include "jq/LinkRequests.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace jq {

namespace {
// The most a server may send of each kind before anything is allocated.
constexpr std::size_t kMaxObject = std::size_t(64) << 20; // properties, lists, options
// 64 MiB, 67,108,864 bytes. It bounds only pictures received into memory by ReadTrayBmp; the same
// picture received into a file falls under kMaxFile.
constexpr int64_t kMaxPicture = int64_t(64) << 20;
// Lengths travel as signed 32-bit numbers, so this is the largest file the format can announce.
constexpr int64_t kMaxFile = INT32_MAX;
// 16,777,216 bytes of trays data, checked in GetTraysData before the buffer is sized.
constexpr int32_t kMaxTrays = 16 << 20;
// 65,536 status words, or 256 KiB once they are in memory.
constexpr int32_t kMaxWords = 1 << 16;

// A new temporary file "jqnXXXXXX<extension>" in the temporary folder.
std::string TemporaryFile(const char* extension) {
    // TMPDIR set to an empty string counts as not set; otherwise the path would begin at the root
    // folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/jqnXXXXXX" + extension;
    // mkstemps replaces the six X in place and creates the file, so the name is taken from this
    // moment on. The second argument is the length of the tail to leave alone: 4 for ".jpg".
    const int fd = ::mkstemps(path.data(), int(std::strlen(extension)));
    // An empty name means failure. ReceiveJobFile then reads errno for the reason, so nothing that
    // may change errno belongs between here and there.
    if (fd < 0)
        return {};
    ::close(fd);
    // The file stays on disk, empty and closed. The caller owns it and has to remove it when it is
    // not used.
    return path;
}
} // namespace

// A text goes out as its length and then its bytes, without a closing zero: "abc" is the number 3
// and three bytes. A text whose length does not fit the number is turned down before anything is
// sent. The server's ReadText is the other half.
bool CLinkClient::SendText(const std::string& text) {
    return text.size() <= INT32_MAX && m_Socket.SendI32(int32_t(text.size())) &&
           m_Socket.SendAll(text.data(), text.size());
}

// The count goes first, then each text with its own length, as the server's ReadStrings expects.
// An empty list is just the count 0. After false the list may be half sent, so the request cannot
// be carried on.
bool CLinkClient::SendStrings(const std::vector<std::string>& texts) {
    if (!m_Socket.SendI32(int32_t(texts.size())))
        return false;
    // The texts keep their order, and the first failure stops the sending.
    for (const auto& t : texts)
        if (!SendText(t))
            return false;
    return true;
}

// Reads a reply that has no length in front: its end is only known once it has been parsed. The
// callback tries the bytes at hand and returns how many the object took, or 0 with a reason. As
// the same object may be parsed more than once, a read function has to reset its target at the
// start of each attempt.
bool CLinkClient::ReadArchived(std::size_t maxBytes,
                               const std::function<bool(platform::archive::ArchiveReader&)>& read,
                               const char* what) {
    std::string error;
    const bool ok = m_Socket.ReadRecord(
        maxBytes,
        [&](const std::string& bytes, bool& isShort, std::string& why) -> std::size_t {
            platform::archive::ArchiveReader ar(
                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            // The offset after a good parse is the size of the record, so bytes beyond it are not
            // counted as part of it.
            if (read(ar))
                return ar.Offset();
            // Only a record that ran out of bytes and would still fit the limit is reported as
            // short. One that claims more than maxBytes is an error, not a reason to go on
            // reading.
            isShort = ar.FailedShort() && ar.NeededBytes() <= maxBytes;
            why = ar.Error();
            return 0;
        },
        error);
    return ok || Fail(std::string(what) + " could not be read (" + error + ")");
}

// The server sends no answer to this request, so true means only that it was sent. Waiting for a
// reply here would hang on a link that has nothing to say.
bool CLinkClient::DiscardEdit(int32_t key) {
    return (m_Socket.SendU8(kReqDiscardEdit) && m_Socket.SendI32(key)) || Fail("DSCRD_EDIT_JOB");
}

// Also without an answer. The server passes the key to KeepEditAlive and reads its next request.
bool CLinkClient::SendEditingCont(int32_t key) {
    return (m_Socket.SendU8(kReqContEditing) && m_Socket.SendI32(key)) || Fail("CNT_EDITING");
}

// Returns the properties, or null with the error set. The reply has no mark for a job that was not
// found: the server sends an object for any key it is given.
std::unique_ptr<CJobProperties> CLinkClient::ReadJobProperties(int32_t key) {
    auto props = std::make_unique<CJobProperties>();
    if (!m_Socket.SendU8(kReqGetJobProp) || !m_Socket.SendI32(key)) {
        Fail("Error while requesting to JobProperties");
        return nullptr;
    }
    // The object is made anew in each attempt, so fields or list entries of a parse that ran short
    // do not stay in the next one.
    const bool ok = ReadArchived(
        kMaxObject,
        [&props](platform::archive::ArchiveReader& ar) {
            *props = CJobProperties();
            return props->ReadObject(ar);
        },
        "the job properties");
    // The move is required: the conditional makes a new unique_ptr, which cannot be copied from
    // props.
    return ok ? std::move(props) : nullptr;
}

// The answer is a result number and then a record of fixed size. The record is sent for a result
// of 0 too, so it is taken off the link before the result is judged; otherwise its bytes would be
// read as the next reply.
bool CLinkClient::GetEmbededParams(uint8_t mode, std::vector<uint8_t>& record) {
    int32_t ok = 0;
    record.assign(kMachineVarBytes, 0);
    if (!m_Socket.SendU8(kReqGetMachineProp) || !m_Socket.SendU8(mode) || !m_Socket.RecvI32(ok) ||
        !m_Socket.RecvExact(record.data(), record.size()))
        return Fail("Error GetEmbededParams: ReadSocketFile bOK");
    // Here the link itself is in order and further requests may follow; only the server's reading
    // of the parameters failed.
    if (ok == 0)
        m_sError = "the server could not read the machine parameters";
    return ok != 0;
}

// The result number stands behind the options in the same archive, so both are read in one
// callback. If the number has not arrived yet, the whole record is short and is parsed again from
// its start.
bool CLinkClient::ReadBuildOptions(CBuildOptions& options, int32_t& result) {
    if (!m_Socket.SendU8(kReqGetBuildOpts))
        return Fail("GET_BUILD_OPTS");
    return ReadArchived(
        kMaxObject,
        [&](platform::archive::ArchiveReader& ar) {
            options = CBuildOptions();
            return options.ReadObject(ar) && ar.ReadI32(result);
        },
        "the build options");
}

// The options go out as a bare archive without a length. The server uses only the first of the
// model materials and answers 1. When it cannot read the options or finds no material it ends the
// connection, which shows here as a failed RecvU8.
bool CLinkClient::SendBuildOptions(const CBuildOptions& options) {
    platform::archive::ArchiveWriter ar;
    options.WriteObject(ar);
    uint8_t ack = 0;
    if (!m_Socket.SendU8(kReqSetBuildOpts) || !m_Socket.SendAll(ar.Bytes().data(), ar.Size()) ||
        !m_Socket.RecvU8(ack))
        return Fail("SET_BUILD_OPTS");
    return ack == 1;
}

// Sends a request for a job and checks that the reply starts with the same request byte and key.
// With key 7, a reply that names 8 is refused even when its request byte is right. After true, the
// link stands at the length of the file.
bool CLinkClient::ReadEcho(uint8_t request, int32_t key) {
    uint8_t echo = 0;
    int32_t number = 0;
    if (!m_Socket.SendU8(request) || !m_Socket.SendI32(key) || !m_Socket.RecvU8(echo) ||
        !m_Socket.RecvI32(number))
        return Fail("request " + std::to_string(request));
    if (echo != request || number != key) {
        // The rest of such a reply is not ours to read: the link is closed.
        m_Socket.Close();
        m_sError = "Received id = " + std::to_string(number) + " OP = " + std::to_string(echo);
        return false;
    }
    return true;
}

// Receives the picture into memory. The buffer is emptied first, so a picture from an earlier call
// does not survive a failed echo.
bool CLinkClient::ReadTrayBmp(int32_t key, std::vector<uint8_t>& picture,
                              const Progress& progress) {
    picture.clear();
    if (!ReadEcho(kReqGetTrayBmp, key))
        return false;
    std::string error;
    if (!ReceiveBytes(m_Socket, picture, kMaxPicture, error, Hooks(progress))) {
        m_sError = error;
        return false;
    }
    return true;
}

// Receives a job's file to disk. A path given by the caller is used as it is; an empty one is
// filled with the name of a new temporary file, which the caller owns after true.
bool CLinkClient::ReceiveJobFile(uint8_t request, int32_t key, std::string& path,
                                 const char* extension, const Progress& progress) {
    // The echo is checked before the temporary file is made, so a request that fails here leaves
    // no file behind.
    if (!ReadEcho(request, key))
        return false;
    const bool made = path.empty();
    // TemporaryFile runs only when the caller gave no path, as && stops at a false made.
    if (made && (path = TemporaryFile(extension)).empty()) {
        m_sError = std::string("no temporary file: ") + std::strerror(errno);
        return false;
    }
    std::string error;
    if (!ReceiveFile(m_Socket, path, kMaxFile, error, Hooks(progress))) {
        m_sError = error;
        // Only a file made in this call is removed, and its name is cleared with it. A path chosen
        // by the caller keeps its name and whatever lies there.
        if (made) {
            ::unlink(path.c_str());
            path.clear();
        }
        return false;
    }
    return true;
}

// The same request as in ReadTrayBmp, with the picture going to a file instead of memory.
bool CLinkClient::RequestViewJob(int32_t key, std::string& path, const Progress& progress) {
    return ReceiveJobFile(kReqGetTrayBmp, key, path, ".jpg", progress);
}

// Once the whole package has been sent, the server marks the job as being edited. ConfirmEdit or
// DiscardEdit requests then settle it.
bool CLinkClient::RequestEditJob(int32_t key, std::string& path, const Progress& progress) {
    return ReceiveJobFile(kReqEditJob, key, path, ".vzf", progress);
}

// Fetches the same package as RequestEditJob, but the server does not start an edit for it.
bool CLinkClient::ViewJob(int32_t key, std::string& path, const Progress& progress) {
    return ReceiveJobFile(kReqViewJob, key, path, ".vzf", progress);
}

// Returns the server's result, or 0 when anything failed. The text goes before the mode, in the
// order the server reads them.
int32_t CLinkClient::GetResingParams(const std::string& text, uint8_t mode,
                                     std::vector<uint8_t>& record) {
    int32_t result = 0;
    if (!m_Socket.SendU8(kReqGetResinParams) || !SendText(text) || !m_Socket.SendU8(mode) ||
        !m_Socket.RecvI32(result))
        return Fail("GET_RSNG_PARAMS"), 0;
    // With the result 0 the reply ends here and no record follows, unlike in GetEmbededParams.
    // Reading on would wait for bytes that are not sent.
    if (result == 0) {
        m_sError = "Server failed to get resin params";
        return 0;
    }
    record.assign(kMainMashineVarBytes, 0);
    if (!m_Socket.RecvExact(record.data(), record.size()))
        return Fail("Server failed to get resin params"), 0;
    return result;
}

// The reply is a length and then that many bytes. The length 0 is a good answer with no data.
bool CLinkClient::GetTraysData(std::vector<uint8_t>& data) {
    int32_t length = 0;
    data.clear();
    if (!m_Socket.SendU8(kReqGetTraysData) || !m_Socket.RecvI32(length))
        return Fail("GET_TRAYS_DATA");
    // The link is closed because the announced bytes are still on their way and would be taken for
    // the next reply.
    if (length < 0 || length > kMaxTrays) {
        m_Socket.Close();
        return Fail("trays data of " + std::to_string(length) + " bytes");
    }
    data.resize(std::size_t(length));
    return length == 0 || m_Socket.RecvExact(data.data(), data.size()) || Fail("GET_TRAYS_DATA");
}

// The status block has a fixed size and follows the result even when that is 0, so both are read
// before the result is looked at.
int32_t CLinkClient::GetServerMachineStatus(std::vector<uint8_t>& status) {
    int32_t result = 0;
    status.assign(kMachineStatusBytes, 0);
    if (!m_Socket.SendU8(kReqGetMachineStatus) || !m_Socket.RecvI32(result) ||
        !m_Socket.RecvExact(status.data(), status.size()))
        return Fail("GET_MSHN_STATUS"), 0;
    if (result == 0)
        m_sError = "Server JQ failed to retrieve Mashine status from Embeded";
    return result;
}

// The reply is one string array object: a class tag, then the strings. The list is cleared inside
// the callback since a short attempt may already have added some.
bool CLinkClient::ReadComplexResins(const std::vector<std::string>& bases,
                                    std::vector<std::string>& out) {
    if (!m_Socket.SendU8(kReqGetComplexResins) || !SendStrings(bases))
        return Fail("GET_COMPLX_RESINS");
    return ReadArchived(
        kMaxObject,
        [&out](platform::archive::ArchiveReader& ar) {
            platform::archive::ObjectTag tag;
            out.clear();
            return ar.ReadObjectOf(CBuildOptions::StringArrayClass(), tag, false) &&
                   ar.ReadStringArray(out);
        },
        "the composite materials");
}

// The bases, the name and the mode go out in the order the server reads them. The record comes
// with any result here, unlike in GetResingParams, so it is read before the result decides.
bool CLinkClient::ReadComplexResinParams(const std::vector<std::string>& bases,
                                         const std::string& name, uint8_t mode,
                                         std::vector<uint8_t>& record) {
    int32_t result = 0;
    record.assign(kMainFrameVarBytes, 0);
    if (!m_Socket.SendU8(kReqGetComplexResinParams) || !SendStrings(bases) || !SendText(name) ||
        !m_Socket.SendU8(mode) || !m_Socket.RecvI32(result) ||
        !m_Socket.RecvExact(record.data(), record.size()))
        return Fail("GET_COMPLX_RESIN_PARAMS");
    if (result == 0)
        m_sError = "Server failed to get resin params";
    return result != 0;
}

// Receives the update list into the folder, then each file it names. The files arrive without
// names, so the list's order alone tells which content belongs to which name. A failure stops the
// run, and files already received stay in the folder.
bool CLinkClient::GetUpdatedInstallation(const std::string& folder, const Progress& progress) {
    namespace fs = std::filesystem;
    if (!m_Socket.SendU8(kReqGetUpdates))
        return Fail("GET_UPDATES");
    const std::string list = folder + "/" + kUpdateList;
    std::string error;
    // The list may have at most 1,048,576 bytes, the limit the server uses when it reads its own
    // copy.
    if (!ReceiveFile(m_Socket, list, 1 << 20, error, Hooks(progress))) {
        m_sError = "Error while GetUpdatedInstallation: " + error;
        return false;
    }
    std::vector<std::string> names;
    std::vector<uint8_t> bytes(fs::file_size(list));
    {
        FILE* f = std::fopen(list.c_str(), "rb");
        const bool read = f && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f)
            std::fclose(f);
        // The list has to be read back whole and parsed before any name is used, as it steers
        // where the following files are written.
        if (!read || !ParseSetupList(bytes, names, error)) {
            m_sError = "Error while GetUpdatedInstallation: a damaged list " + error;
            return false;
        }
    }
    for (const std::string& name : names) {
        // A name that would leave the folder is never received: the link
        // ends, as the rest of the files would arrive under wrong names.
        if (!IsPlainFileName(name)) {
            m_Socket.Close();
            m_sError = "Error while GetUpdatedInstallation: the list names " + name;
            return false;
        }
        // The sub folder is worked out from the name by the same function the server uses, so both
        // sides build the same layout.
        const std::string sub = UpdateSubFolder(name);
        std::error_code ec;
        if (!sub.empty())
            fs::create_directories(folder + "/" + sub, ec);
        const std::string path = folder + "/" + (sub.empty() ? "" : sub + "/") + name;
        // A length of 0 from the server, its sign for a file it cannot send, ends the loop here
        // like any other failure.
        if (!ReceiveFile(m_Socket, path, kMaxFile, error, Hooks(progress))) {
            m_sError = "Error while GetUpdatedInstallation: " + error;
            return false;
        }
    }
    return true;
}

// The reply is a count and then that many 32-bit words. The count is checked before the vector is
// sized, and the link is closed on a bad one because the words behind it stay unread.
bool CLinkClient::GetResinsStatus(std::vector<uint32_t>& words) {
    int32_t count = 0;
    words.clear();
    if (!m_Socket.SendU8(kReqGetResinsStatus) || !m_Socket.RecvI32(count))
        return Fail("Error GetResinsStatus: ReadSocketFile iNumofResins");
    if (count < 0 || count > kMaxWords) {
        m_Socket.Close();
        return Fail("Server failed to get resin status: " + std::to_string(count) + " words");
    }
    words.resize(std::size_t(count));
    for (auto& w : words) {
        int32_t v = 0;
        if (!m_Socket.RecvI32(v))
            return Fail("Error GetResinsStatus: ReadSocketFile pResinsSt");
        // The cast undoes the server's cast to a signed number and keeps all 32 bits: 0xFFFFFFFF
        // travels as -1 and comes back unchanged.
        w = uint32_t(v);
    }
    return true;
}

} // namespace jq
