/*
 * Recognises a converter's stamp by letter case and a closing mark, comparing ASCII ranges so the
 * locale plays no part; the first misfit ends the check.
 */
#include "SongSignature.h"

namespace {

const int SIGNATURE_LETTERS = 7;

bool isCapital(ymu8 byte) { return byte >= 'A' && byte <= 'Z'; }
bool isSmall(ymu8 byte) { return byte >= 'a' && byte <= 'z'; }

}  // namespace

bool isSongSignature(const ymu8* eightBytes) {
    for (int i = 0; i < SIGNATURE_LETTERS; i++) {
        const bool capitalHere = i % 2 == 0;
        if (capitalHere ? !isCapital(eightBytes[i]) : !isSmall(eightBytes[i])) return false;
    }
    return eightBytes[SIGNATURE_LETTERS] == '!';
}
