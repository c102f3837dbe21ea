// The record of the chip register writes a render made, for
// songTraceWrites: appended by the engines, taken oldest first.
#ifndef CHIPTOON_WRITETRACE_H
#define CHIPTOON_WRITETRACE_H

#include "songHandle.h"
#include "ymTypes.h"

struct WriteTrace {
    SongRegisterWrite* writes = nullptr;  // malloc, capacity entries
    yms32 capacity = 0;
    yms32 count = 0;      // recorded
    yms32 taken = 0;      // of them already handed out
    ymu64 lostCount = 0;  // writes dropped when memory ran out

    WriteTrace() = default;
    WriteTrace(const WriteTrace&) = delete;
    WriteTrace& operator=(const WriteTrace&) = delete;
    ~WriteTrace();

    void record(ymu64 cycle, ymu32 reg, ymu32 value);
    void clear() { count = taken = 0; }
    // Moves up to capacity writes into out, oldest first; returns how many.
    yms32 take(SongRegisterWrite* out, yms32 room);
};

#endif
