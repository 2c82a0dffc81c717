#pragma once
// Streams the tray reader and writer run on: a file or a block of memory.
// Thread rule: one thread at a time per stream.
#include "_QxScene/_QxSceneExport.h"

#include <cstddef>
#include <cstdint>

class QXSCENE_API QFileBase {
public:
    virtual ~QFileBase();
    // Elements read; fewer at the end of the data.
    virtual int64_t Read(void* buffer, std::size_t elementSize, std::size_t count) = 0;
    virtual int64_t Write(const void* buffer, std::size_t elementSize, std::size_t count) = 0;
    // Reads one whole line: the characters up to and including the next line
    // feed, of which at most capacity - 1 are kept (zero-terminated); the rest
    // of a longer line is consumed, so lines are never split. False at the end.
    virtual bool ReadLine(char* buffer, std::size_t capacity) = 0;
    virtual bool WriteText(const char* text) = 0;
    virtual int64_t Tell() = 0;
    // SEEK_SET, SEEK_CUR or SEEK_END; 0 on success.
    virtual int Seek(int64_t offset, int origin) = 0;
};
