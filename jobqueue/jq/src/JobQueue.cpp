/*
 * Keeps jobs in a linked list that owns them, with the head as the next one Dequeue hands out.
 * Jobs go in as unique pointers and callers get plain pointers back, which stay valid while a job
 * is moved within the list and end with the job itself. Finding by pointer serves removal and the
 * moves, finding by number serves callers that know only an id. The whole list is stored as a
 * count followed by the jobs in order.
 */
#include "jq/JobQueue.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <algorithm>

using platform::archive::ArchiveClass;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

namespace {
// The fewest bytes one stored job can take (empty texts, a null report), so
// that a count is checked against the bytes left before a list is built.
constexpr std::size_t kMinJobBytes = 130;
} // namespace

const ArchiveClass& CJobQueue::RuntimeClass() {
    static const ArchiveClass cls{"CJobQueue", 2};
    return cls;
}

// Gives the job a new number and remembers the older ones. A fresh job (all 0) queued as 7 gets
// start 7 and first 7; queued again as 12 it has number 12, start 7, first 7; then as 20 it has
// start 12 and still first 7. The job must not be null.
myel* CJobQueue::Enqueue(std::unique_ptr<myel> job, int32_t number) {
    job->iStartNumber = job->iJobNumber;
    job->iJobNumber = number;
    if (job->iStartNumber == 0)
        job->iStartNumber = job->iJobNumber;
    if (job->iFirstNumber == 0)
        job->iFirstNumber = job->iStartNumber;
    return AddTail(std::move(job));
}

myel* CJobQueue::AddTail(std::unique_ptr<myel> job) {
    m_List.push_back(std::move(job));
    return m_List.back().get();
}

myel* CJobQueue::AddHead(std::unique_ptr<myel> job) {
    m_List.push_front(std::move(job));
    return m_List.front().get();
}

std::unique_ptr<myel> CJobQueue::Dequeue() {
    if (m_List.empty())
        return nullptr;
    std::unique_ptr<myel> head = std::move(m_List.front());
    m_List.pop_front();
    return head;
}

// Matches the current number or the one before it, and the first match from the head wins.
myel* CJobQueue::GetJobFromId(int32_t id) {
    for (auto& job : m_List)
        if (job->iJobNumber == id || job->iStartNumber == id)
            return job.get();
    return nullptr;
}

const myel* CJobQueue::GetJobFromId(int32_t id) const {
    // The cast is sound because the other overload changes nothing.
    return const_cast<CJobQueue*>(this)->GetJobFromId(id);
}

// Compares addresses without looking into the job; a pointer not in the list gives end().
CJobQueue::POSITION CJobQueue::Find(const myel* job) {
    return std::find_if(m_List.begin(), m_List.end(),
                        [job](const std::unique_ptr<myel>& p) { return p.get() == job; });
}

// Ownership passes to the caller: dropping the result destroys the job. Null means it was not in
// the list.
std::unique_ptr<myel> CJobQueue::Remove(const myel* job) {
    auto pos = Find(job);
    if (pos == m_List.end())
        return nullptr;
    std::unique_ptr<myel> out = std::move(*pos);
    m_List.erase(pos);
    return out;
}

bool CJobQueue::MoveToHead(const myel* job) {
    auto pos = Find(job);
    if (pos == m_List.end())
        return false;
    // Splicing relinks the node in place, so the job is neither copied nor destroyed and pointers
    // to it hold.
    m_List.splice(m_List.begin(), m_List, pos);
    return true;
}

bool CJobQueue::MoveToTail(const myel* job) {
    auto pos = Find(job);
    if (pos == m_List.end())
        return false;
    m_List.splice(m_List.end(), m_List, pos);
    return true;
}

bool CJobQueue::MoveUp(const myel* job) {
    auto pos = Find(job);
    if (pos == m_List.end() || pos == m_List.begin())
        return false;
    // Puts the job before its neighbour: in A B C, moving C up gives A C B.
    m_List.splice(std::prev(pos), m_List, pos);
    return true;
}

bool CJobQueue::MoveDown(const myel* job) {
    auto pos = Find(job);
    // The end test must come first, since std::next may not be taken of end().
    if (pos == m_List.end() || std::next(pos) == m_List.end())
        return false;
    // Moves the follower in front instead: in A B C, moving B down puts C before B, giving A C B.
    m_List.splice(pos, m_List, std::next(pos));
    return true;
}

// Walks from the head, so the cost grows with the index; an index past the end gives null.
myel* CJobQueue::GetAt(std::size_t index) const {
    if (index >= m_List.size())
        return nullptr;
    return std::next(m_List.begin(), static_cast<std::ptrdiff_t>(index))->get();
}

void CJobQueue::Store(ArchiveWriter& ar) const {
    ar.WriteI32(static_cast<int32_t>(m_List.size()));
    for (const auto& job : m_List)
        job->WriteObject(ar);
}

// Appends to what the list already holds, and jobs read before a failure stay in it.
bool CJobQueue::Load(ArchiveReader& ar) {
    int32_t count = 0;
    if (!ar.ReadI32(count))
        return false;
    if (count < 0)
        return ar.Fail("a negative job count");
    if (!ar.CheckCount(uint32_t(count), kMinJobBytes, "jobs"))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        auto job = std::make_unique<myel>();
        if (!job->ReadObject(ar))
            return false;
        m_List.push_back(std::move(job));
    }
    return true;
}

void CJobQueue::WriteObject(ArchiveWriter& ar) const {
    if (ar.BeginObject(RuntimeClass(), this))
        Store(ar);
}

bool CJobQueue::ReadObject(ArchiveReader& ar) {
    ObjectTag tag;
    return ar.ReadObjectOf(RuntimeClass(), tag, false) && Load(ar);
}
