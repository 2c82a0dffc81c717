/*
 * Asks the job server over D-Bus for the machine's name, materials and record, and derives how
 * many model materials the machine can mix. QueryJobQueueMachine makes its calls through Roster,
 * which retries a failed call, and decodes the returned bytes with ReadMachineRecord and
 * ParseBuildOptions. StationModelMaterialCount applies the same counting rule to the station's own
 * record without using the bus.
 */
#include "ZMdesign/MachineQuery.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "jq/BuildOptions.h"
#include "jq/StationRecords.h"
#include "platform/ArchiveReader.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>

namespace zmd {

namespace machine_query {

constexpr const char* kService = "org.varno.VarnoJQ";
constexpr const char* kPath = "/JobRoster";
constexpr const char* kInterface = "org.varno.IJobRoster";
// Applies to one attempt: with the retry and the pause between, a server that does not answer can
// hold a Call for about 21 seconds.
constexpr int kCallTimeoutMs = 10000;

// Copied with memcpy because the offset need not be aligned. The caller checks the record's length
// first.
float F32(const std::vector<uint8_t>& r, std::size_t at) {
    float v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

int32_t I32(const std::vector<uint8_t>& r, std::size_t at) {
    int32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

std::vector<uint8_t> Bytes(const QByteArray& a) {
    return {reinterpret_cast<const uint8_t*>(a.constData()),
            reinterpret_cast<const uint8_t*>(a.constData()) + a.size()};
}

// One object of the server, made again for the retry.
class Roster {
public:
    explicit Roster(bool systemBus) : m_bSystem(systemBus) { Make(); }

    // Asked before the first call, so an absent service is noticed without waiting for timeouts.
    bool Present() const {
        const QDBusConnection bus = Bus();
        return bus.isConnected() && bus.interface() &&
               bus.interface()->isServiceRegistered(kService).value();
    }

    // The call, retried once after a second on a fresh object; the error
    // of the second failure in `error`.
    QDBusMessage Call(const char* method, const QList<QVariant>& args, std::string& error) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            QDBusMessage reply = m_pInterface->callWithArgumentList(QDBus::Block, method, args);
            // Callers must judge by the reply's type and not by the error text, which keeps the
            // first failure's words even when the retry succeeds.
            if (reply.type() == QDBusMessage::ReplyMessage)
                return reply;
            // The bus error's own words: its name and its message.
            error = reply.errorName().toStdString();
            if (!reply.errorMessage().isEmpty())
                error += ": " + reply.errorMessage().toStdString();
            if (attempt == 0) {
                // Blocks the calling thread.
                QThread::msleep(1000);
                Make();
            }
        }
        // A default message has the type InvalidMessage, so it fails the callers' test for
        // ReplyMessage.
        return {};
    }

private:
    QDBusConnection Bus() const {
        return m_bSystem ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    }
    void Make() {
        m_pInterface = std::make_unique<QDBusInterface>(kService, kPath, kInterface, Bus());
        m_pInterface->setTimeout(kCallTimeoutMs);
    }

    bool m_bSystem;
    std::unique_ptr<QDBusInterface> m_pInterface;
};

std::string ComError(const std::string& name) {
    char text[160];
    // The code is the same for any failure; what went wrong is in the bus error's text on the next
    // line.
    std::snprintf(text, sizeof text, "COleException caught. SCODE = %x\n", 0x80004005u);
    return std::string(text) + (name.empty() ? "" : name + "\n");
}

QByteArray FirstBytes(const QDBusMessage& reply) {
    // A failed call has no arguments and so yields no bytes, which ReadMachineRecord then refuses
    // as too short.
    return reply.arguments().isEmpty() ? QByteArray() : reply.arguments().first().toByteArray();
}

} // namespace machine_query

bool ReadMachineRecord(const std::vector<uint8_t>& record, MachineInfo& machine) {
    // A short record leaves the machine as it was; QueryJobQueueMachine relies on this for its
    // second read.
    if (record.size() < kMachineVarBytes)
        return false;
    machine.nType = machine_query::I32(record, kPrinterTypeOffset);
    machine.dpiX = machine_query::F32(record, kModelResolutionXOffset);
    machine.dpiY = machine_query::F32(record, kModelResolutionYOffset);
    // The value is read 4 bytes past the offset, so the first 4 bytes there are skipped.
    machine.layerMicrons = machine_query::F32(record, kAverageLayerOffset + 4);
    return true;
}

bool ParseBuildOptions(const std::vector<uint8_t>& bytes, std::vector<std::string>& models,
                       std::vector<std::string>& supports) {
    return jq::ParseBuildOptions(bytes, models, supports);
}

// Returns 0 without a service or a readable record, 1 for a machine that does not mix, and
// otherwise 2 or 3. An empty message function is allowed.
int QueryJobQueueMachine(bool systemBus, MachineInfo& machine,
                         const std::function<void(const std::string&)>& message) {
    // Cleared first, so no values of an earlier query survive a failure.
    machine = MachineInfo{};
    machine_query::Roster roster(systemBus);
    if (!roster.Present())
        return 0;
    std::string error;
    const QDBusMessage options = roster.Call("GetBuildOptions", {}, error);
    if (options.type() != QDBusMessage::ReplyMessage && message)
        message(machine_query::ComError(error));
    // This argument goes out as a 32-bit integer and those of MashineVar as 16-bit ones. The C++
    // type sets the D-Bus signature, so it must not be changed casually.
    const QDBusMessage name = roster.Call("MashineName", {QVariant::fromValue(int(0))}, error);
    if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
        machine.sName = name.arguments().first().toString().toStdString();
    else if (message)
        message(machine_query::ComError(error));
    const std::vector<uint8_t> optionBytes =
        machine_query::Bytes(machine_query::FirstBytes(options));
    std::vector<std::string> supports;
    if (!optionBytes.empty())
        ParseBuildOptions(optionBytes, machine.materials, supports);
    const std::vector<uint8_t> record = machine_query::Bytes(machine_query::FirstBytes(
        roster.Call("MashineVar", {QVariant::fromValue(short(0))}, error)));
    const bool gotRecord = ReadMachineRecord(record, machine);
    if (gotRecord && IsZMMachine(machine.nType, false)) {
        const std::vector<uint8_t> mixing = machine_query::Bytes(machine_query::FirstBytes(
            roster.Call("MashineVar", {QVariant::fromValue(short(3))}, error)));
        // On success this replaces the type and resolutions read above, and the count below
        // follows the new type. If it fails, the first record's values stay.
        ReadMachineRecord(mixing, machine);
        machine.nModelCount = IsTrivaneMachine(machine.nType) ? 3 : 2;
        return machine.nModelCount;
    }
    machine.nModelCount = gotRecord ? 1 : 0;
    return machine.nModelCount;
}

int StationModelMaterialCount() {
    const Machine_Var* record = GetMashineVar();
    // A negative type counts as no machine.
    if (!record || record->PrinterType < 0)
        return 0;
    const int type = record->PrinterType;
    if (IsZMMachine(type, false))
        return IsTrivaneMachine(type) ? 3 : 2;
    return 1;
}

} // namespace zmd
