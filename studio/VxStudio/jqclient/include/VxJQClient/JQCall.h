#pragma once
// One call of a job queue program's automation object as the tray
// application's clients make it: what may be repeated, how long it may take,
// and what came back.
// Thread rule: values; any thread.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

// What a failed call may do again.
enum class JQRepeat {
    // Changes nothing (a read, a keep-alive): sent once more after a failure,
    // once the program's name is owned again.
    Read,
    // Changes the queue or a job: never sent again once it may have arrived
    // (an error reply, no reply, a time-out, the program leaving the bus
    // during the call). Only a name without owner proves it never arrived:
    // then it waits for the owner and is sent once.
    Once,
    // Goes straight to the object: its first failure is the answer.
    Direct,
};

enum class JQKind { Method, Get, Set };

struct JQMethod {
    const char* name;
    JQRepeat repeat;
    int timeoutMs = 20000;
    JQKind kind = JQKind::Method;
    // The printer's server is asked first whether it wants to be reconnected
    // (its restart) before the call.
    bool rebootCheck = false;
};

// Time-outs, milliseconds.
inline constexpr int kJQQueueCallMs = 300000; // AddJob, ConfirmEditedJob
inline constexpr int kJQOtherCallMs = 20000;
// The longest wait for a program's name to be owned again.
inline constexpr int kJQOwnerWaitMs = 10000;

struct JQReply {
    // The program answered with a value.
    bool reached = false;
    // Not reached, yet the call may have been carried out (its reply was
    // lost): a call that changes something must not be sent again.
    bool mayHaveArrived = false;
    // No object: the program's name was not owned when the call was to be
    // made, so nothing was sent.
    bool noObject = false;
    QVariant value;
    std::string error;
    // The unique bus name that answered.
    QString owner;

    int Int() const { return reached ? value.toInt() : 0; }
    QByteArray Bytes() const { return reached ? value.toByteArray() : QByteArray(); }
    QString Text() const { return reached ? value.toString() : QString(); }
};

using JQDone = std::function<void(const JQReply&)>;
