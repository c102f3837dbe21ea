// The first member of a level-0 LHA archive packed with "-lh5-".
#ifndef CHIPTOON_LHAMEMBER_H
#define CHIPTOON_LHAMEMBER_H

#include "ymTypes.h"

// When bytes are such an archive, sets member to a new malloc buffer of
// memberSize unpacked bytes (the caller frees it); anything else leaves
// member null and passes through. Returns null, or the message of an
// archive that cannot be unpacked.
const char* unpackLhaMember(const ymu8* bytes, yms32 size, ymu8*& member, yms32& memberSize);

#endif
