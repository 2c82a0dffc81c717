#pragma once
// A job as a list element: the job's fields and its three numbers.
//   iJobNumber   renewed at every (re)start and edit confirmation
//   iStartNumber the key under which clients and lists know the job
//   iFirstNumber the number it got when first queued
// Thread rule: a value; one thread at a time.
#include "jq/JobInfo.h"

#include <cstdint>

template <class T> class el : public T {
public:
    el() = default;
    // The job's fields copied, numbers 0.
    explicit el(const T* job) {
        if (job)
            T::operator=(*job);
    }
    // The numbers copied, the job's fields left at their defaults.
    explicit el(const el* other) {
        if (other) {
            iJobNumber = other->iJobNumber;
            iStartNumber = other->iStartNumber;
            iFirstNumber = other->iFirstNumber;
        }
    }
    el(const el&) = default;
    el& operator=(const el& other) {
        T::operator=(other);
        iJobNumber = other.iJobNumber;
        iStartNumber = other.iStartNumber;
        iFirstNumber = other.iFirstNumber;
        return *this;
    }

    int32_t iJobNumber = 0;
    int32_t iStartNumber = 0;
    int32_t iFirstNumber = 0;
};
