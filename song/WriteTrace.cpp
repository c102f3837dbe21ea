/*
 * Keeps register writes in one growing array, where those from taken up to count still wait to be
 * handed out. record appends at count, and take advances taken.
 */
#include "WriteTrace.h"

#include <stdlib.h>
#include <string.h>

namespace {
const yms32 FIRST_CAPACITY = 1024;
// 256 MiB: a record nobody takes stops growing there (later writes are lost).
const yms32 MAX_CAPACITY = 1 << 24;
}  // namespace

WriteTrace::~WriteTrace() { free(writes); }

void WriteTrace::record(ymu64 cycle, ymu32 reg, ymu32 value) {
    if (count == capacity) {
        // Room first from what was taken, then by growing.
        if (taken > 0) {
            // The ranges may overlap, hence memmove: with count 1024 and taken 24, 1000 waiting
            // writes slide down and 24 places open.
            memmove(writes, writes + taken, sizeof(SongRegisterWrite) * static_cast<size_t>(count - taken));
            count -= taken;
            taken = 0;
        } else {
            const yms32 grown = capacity == 0 ? FIRST_CAPACITY : capacity * 2;
            void* bigger = grown <= MAX_CAPACITY ? realloc(writes, sizeof(SongRegisterWrite) * static_cast<size_t>(grown))
                                                 : nullptr;
            // A failed realloc leaves the old block valid, so the waiting writes survive and just
            // the new one is dropped.
            if (!bigger) {
                lostCount++;
                return;
            }
            writes = static_cast<SongRegisterWrite*>(bigger);
            capacity = grown;
        }
    }
    SongRegisterWrite& write = writes[count++];
    write.cycle = cycle;
    write.reg = static_cast<uint8_t>(reg);
    write.value = static_cast<uint8_t>(value);
}

yms32 WriteTrace::take(SongRegisterWrite* out, yms32 room) {
    if (!out || room <= 0) return 0;
    yms32 moved = count - taken;
    if (moved > room) moved = room;
    if (moved > 0) memcpy(out, writes + taken, sizeof(SongRegisterWrite) * static_cast<size_t>(moved));
    taken += moved;
    // Once drained, the next record starts at index 0 without a memmove.
    if (taken == count) count = taken = 0;
    return moved;
}
