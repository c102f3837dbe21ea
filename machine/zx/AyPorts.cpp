#include "AyPorts.h"

#include <cstring>

namespace {

// The bits each register holds (AY.md 4, "Registers"): 4-bit coarse tone
// periods, a 5-bit noise period, 5-bit levels with the envelope bit, a
// 4-bit envelope shape.
const ymu8 REGISTER_BITS[AyPorts::REGISTER_COUNT] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                                     0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

}  // namespace

AyPorts::AyPorts() : selected(0) { std::memset(registers, 0, sizeof registers); }

void AyPorts::reset() {
  std::memset(registers, 0, sizeof registers);
  selected = 0;
}

ymu8 AyPorts::read() const {
  if (selected >= REGISTER_COUNT) return FLOATING_BUS;
  return ymu8(registers[selected] & REGISTER_BITS[selected]);
}
