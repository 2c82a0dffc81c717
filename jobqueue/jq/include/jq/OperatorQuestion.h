#pragma once
// The questions the job queue server puts to the operator through its
// window: the buttons a question offers and the answers, numbered as the
// build engine's questions number them (OK 1, Cancel 2, ... No 7; the
// window maps them onto its own buttons; the numbers travel on the bus).
// Thread rule: constants.

namespace jq::question {

// Buttons of a question.
constexpr int kOk = 0;
constexpr int kOkCancel = 1;
constexpr int kAbortRetryIgnore = 2;
constexpr int kYesNo = 4;

// Answers.
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerAbort = 3;
constexpr int kAnswerRetry = 4;
constexpr int kAnswerIgnore = 5;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

// Whether `answer` is one that `buttons` offer.
constexpr bool Offers(int buttons, int answer) {
    switch (buttons) {
    case kOk:
        return answer == kAnswerOk;
    case kOkCancel:
        return answer == kAnswerOk || answer == kAnswerCancel;
    case kAbortRetryIgnore:
        return answer == kAnswerAbort || answer == kAnswerRetry || answer == kAnswerIgnore;
    case kYesNo:
        return answer == kAnswerYes || answer == kAnswerNo;
    default:
        return false;
    }
}

// The answer's name for the log ("Yes", "Retry"...).
constexpr const char* AnswerName(int answer) {
    switch (answer) {
    case kAnswerOk:
        return "OK";
    case kAnswerCancel:
        return "Cancel";
    case kAnswerAbort:
        return "Abort";
    case kAnswerRetry:
        return "Retry";
    case kAnswerIgnore:
        return "Ignore";
    case kAnswerYes:
        return "Yes";
    case kAnswerNo:
        return "No";
    default:
        return "?";
    }
}

} // namespace jq::question
