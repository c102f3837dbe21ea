#include "YmPorts.h"

namespace {

// Bits each register keeps: fine tone periods 8 bits, coarse 4, noise 5,
// volumes 5, envelope shape 4; the mixer, envelope period and ports all 8.
const ymu8 REGISTER_BITS[YmPorts::REGISTER_COUNT] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                                     0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

enum { PORT_SELECT = 0, PORT_DATA = 2, PORT_STRIDE_MASK = 3 };

}  // namespace

YmPorts::YmPorts() { reset(); }

void YmPorts::reset() {
    for (ymu8& value : registers) value = 0;
    selected = 0;
    lastWasDataWrite = false;
}

int YmPorts::selectedRegister() const { return selected < REGISTER_COUNT ? selected : -1; }

ymu8 YmPorts::readRegister(ymu32 reg) const {
    if (reg >= REGISTER_COUNT) return FLOATING_BUS;
    if (lastWasDataWrite && reg == selected) return registers[reg];
    return ymu8(registers[reg] & REGISTER_BITS[reg]);
}

ymu8 YmPorts::readByte(ymu32 offset) const {
    // Only a read at the select address puts the chip on the bus, and only
    // while the latch names one of its registers.
    if ((offset & PORT_STRIDE_MASK) != PORT_SELECT) return FLOATING_BUS;
    return readRegister(selected);
}

ymu16 YmPorts::readWord(ymu32 offset) const { return ymu16(readByte(offset & ~1u) << 8 | FLOATING_BUS); }

void YmPorts::writeByte(ymu32 offset, ymu8 value, ymu64 cycle) {
    if ((offset & 2) == PORT_SELECT) {
        selected = value;
        lastWasDataWrite = false;
        return;
    }
    // With 16 or more in the latch the chip is not addressed: the write is lost.
    if (selected >= REGISTER_COUNT) return;
    registers[selected] = value;
    lastWasDataWrite = true;
    writes.push_back(YmRegisterWrite{cycle, selected, value});
}

void YmPorts::writeRegister(ymu32 reg, ymu8 value, ymu64 cycle) {
    if (reg >= REGISTER_COUNT) return;
    registers[reg] = value;
    lastWasDataWrite = reg == selected;
    writes.push_back(YmRegisterWrite{cycle, ymu8(reg), value});
}

void YmPorts::writeWord(ymu32 offset, ymu16 value, ymu64 cycle) { writeByte(offset & ~1u, ymu8(value >> 8), cycle); }
