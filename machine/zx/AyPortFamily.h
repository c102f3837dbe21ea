// Which machine an .ay tune's port writes belong to. A file does not say
// whether it is for the Spectrum or the CPC; AY.md 3.2 gives libgme's rule:
// the first family written wins. The Spectrum machine notes the first
// family it sees; an engine that finds the CPC's there starts the song
// again on the CPC.
#ifndef CHIPTOON_AYPORTFAMILY_H
#define CHIPTOON_AYPORTFAMILY_H

#include "ymTypes.h"

enum class AyPortFamily : ymu8 { Undecided, Spectrum, Cpc };

namespace AyPortFamilyRule {
// libgme's addresses (AY.md 3.2): the Spectrum's AY ports with A8 ignored,
// the ULA's port at xxFEh, the CPC's PPI ports A and C and the PSG
// functions "latch" (11) and "write" (10) in port C's bits 7-6.
enum : ymu16 {
  SPECTRUM_MASK = 0xFEFF,
  SPECTRUM_SELECT = 0xFEFD,
  SPECTRUM_DATA = 0xBEFD,
  ULA_LOW_BYTE = 0xFE,
  CPC_PORT_A_HIGH = 0xF4,
  CPC_PORT_C_HIGH = 0xF6,
};
enum : ymu8 { CPC_FUNCTION_MASK = 0xC0, CPC_LATCH = 0xC0, CPC_WRITE = 0x80 };
}  // namespace AyPortFamilyRule

// The family an OUT of value to port names, or Undecided. speakerChanged:
// the write changed the beeper's level.
inline AyPortFamily ayPortFamilyOfWrite(ymu16 port, ymu8 value, bool speakerChanged) {
  using namespace AyPortFamilyRule;
  const ymu16 spectrumPort = ymu16(port & SPECTRUM_MASK);
  if (spectrumPort == SPECTRUM_SELECT || spectrumPort == SPECTRUM_DATA) return AyPortFamily::Spectrum;
  if (speakerChanged && ymu8(port) == ULA_LOW_BYTE) return AyPortFamily::Spectrum;
  const ymu8 high = ymu8(port >> 8), function = ymu8(value & CPC_FUNCTION_MASK);
  if (high == CPC_PORT_A_HIGH) return AyPortFamily::Cpc;
  if (high == CPC_PORT_C_HIGH && (function == CPC_LATCH || function == CPC_WRITE)) return AyPortFamily::Cpc;
  return AyPortFamily::Undecided;
}

#endif
