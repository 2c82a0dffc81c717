#pragma once
// An ordered list of jobs, head first, that owns its elements ("CJobQueue",
// schema 2). The server keeps its queue and its history in one each.
// Thread rule: one thread at a time (the server's main thread).
#include "jq/Myel.h"
#include "jq/jqExport.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

class JQ_API CJobQueue {
public:
    static const platform::archive::ArchiveClass& RuntimeClass(); // "CJobQueue", schema 2
    using List = std::list<std::unique_ptr<myel>>;
    using POSITION = List::iterator;

    CJobQueue() = default;
    CJobQueue(const CJobQueue&) = delete;
    CJobQueue& operator=(const CJobQueue&) = delete;
    CJobQueue(CJobQueue&&) = default;
    CJobQueue& operator=(CJobQueue&&) = default;

    // Gives a job its numbers and appends it. A new job (iJobNumber 0) gets
    // `number` in all three; a job queued again keeps its key as iStartNumber
    // and gets `number` as iJobNumber, so it is found under either.
    myel* Enqueue(std::unique_ptr<myel> job, int32_t number);
    // Appends without numbering.
    myel* AddTail(std::unique_ptr<myel> job);
    myel* AddHead(std::unique_ptr<myel> job);
    // The head's job fields and numbers, removed from the list; null when empty.
    std::unique_ptr<myel> Dequeue();

    // The first job whose iJobNumber or iStartNumber is `id` (never by
    // iFirstNumber); null when none.
    myel* GetJobFromId(int32_t id);
    const myel* GetJobFromId(int32_t id) const;
    POSITION Find(const myel* job);
    // Takes the job out of the list; the caller owns it. Null when absent.
    std::unique_ptr<myel> Remove(const myel* job);
    bool MoveToHead(const myel* job);
    bool MoveToTail(const myel* job);
    bool MoveUp(const myel* job);
    bool MoveDown(const myel* job);

    void Clear() { m_List.clear(); }
    std::size_t GetCount() const { return m_List.size(); }
    bool IsEmpty() const { return m_List.empty(); }
    myel* GetHead() const { return m_List.empty() ? nullptr : m_List.front().get(); }
    myel* GetTail() const { return m_List.empty() ? nullptr : m_List.back().get(); }
    myel* GetAt(std::size_t index) const;
    List& Items() { return m_List; }
    const List& Items() const { return m_List; }

    // The element count (int32), then each element as an object.
    void Store(platform::archive::ArchiveWriter& ar) const;
    bool Load(platform::archive::ArchiveReader& ar);
    void WriteObject(platform::archive::ArchiveWriter& ar) const;
    bool ReadObject(platform::archive::ArchiveReader& ar);

private:
    List m_List;
};
