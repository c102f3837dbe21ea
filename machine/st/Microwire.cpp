/*
 * Models a serial transfer as a start cycle plus the two words, working out the shifted state only
 * when it is read. Writing data starts the transfer, and runUntil must be called before later
 * accesses, since it alone ends a transfer and lets writes through again. The mask therefore has
 * to be in place before the data.
 */
#include "Microwire.h"

Microwire::Microwire() { reset(); }

void Microwire::reset() {
    data = mask = 0;
    transferring = false;
    transferStart = 0;
    droppedCommands = 0;
}

bool Microwire::decode(ymu16 dataWord, ymu16 maskWord, LmcCommand& command) {
    // The bits the chip saw, first out first (bit 15 goes out first).
    ymu32 bits = 0;
    int count = 0;
    for (int bit = MICROWIRE_BITS - 1; bit >= 0; --bit) {
        if (!(maskWord >> bit & 1)) continue;
        bits = bits << 1 | (dataWord >> bit & 1u);
        ++count;
    }
    if (count < LMC_COMMAND_BITS) return false;
    // The address comes from the first two bits sent and the command from the last nine; bits
    // between are ignored. Mask $07FF with data $04E8 gives address 2, function 3 and data 40.
    if ((bits >> (count - 2) & 3u) != LMC_ADDRESS) return false;
    const ymu32 function = bits >> LMC_FUNCTION_SHIFT & 7u;
    if (function > ymu32(LmcFunction::Left)) return false;  // the rear faders: not wired
    command.function = LmcFunction(function);
    command.data = ymu8(bits & LMC_DATA_MASK);
    return true;
}

void Microwire::runUntil(ymu64 cycle, std::vector<LmcCommand>* commands) {
    if (!transferring || cycle < transferStart + MICROWIRE_SHIFT_CYCLES) return;
    transferring = false;
    const ymu16 sent = data;
    data = 0;  // every bit has gone out
    if (!commands) return;
    // Stamped with the cycle the transfer ended, however late this call comes.
    LmcCommand command{transferStart + MICROWIRE_SHIFT_CYCLES, LmcFunction::Mixer, 0};
    if (decode(sent, mask, command))
        commands->push_back(command);
    else
        ++droppedCommands;
}

ymu16 Microwire::wordAt(ymu32 offset, ymu64 cycle) const {
    const ymu16 word = offset & MASK ? mask : data;
    const bool shifting = transferring && cycle >= transferStart && cycle < transferStart + MICROWIRE_SHIFT_CYCLES;
    if (!shifting) return word;
    // The first bit leaves at the write, one more each microsecond.
    const ymu32 gone = 1 + ymu32((cycle - transferStart) * MICROWIRE_BITS / MICROWIRE_SHIFT_CYCLES);
    if (offset & MASK) return ymu16((ymu32(word) << gone | ymu32(word) >> (MICROWIRE_BITS - gone)) & 0xFFFF);
    return ymu16(ymu32(word) << gone & 0xFFFF);
}

ymu8 Microwire::readByte(ymu32 offset, ymu64 cycle) const {
    const ymu16 word = wordAt(offset, cycle);
    return ymu8(offset & 1 ? word : word >> 8);
}

ymu16 Microwire::readWord(ymu32 offset, ymu64 cycle) const { return wordAt(offset, cycle); }

void Microwire::writeByte(ymu32 offset, ymu8 value, ymu64 cycle) {
    if (transferring) return;
    ymu16& word = offset & MASK ? mask : data;
    word = offset & 1 ? ymu16((word & 0xFF00) | value) : ymu16((word & 0x00FF) | value << 8);
    // Either data byte starts the transfer, so a second byte write during it is lost.
    if (!(offset & MASK)) {
        transferring = true;
        transferStart = cycle;
    }
}

void Microwire::writeWord(ymu32 offset, ymu16 value, ymu64 cycle) {
    if (transferring) return;
    if (offset & MASK) {
        mask = value;
        return;
    }
    data = value;
    transferring = true;
    transferStart = cycle;
}
