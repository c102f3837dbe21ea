/*
 * Turns the phase and endPc that review() recorded into the reason a tune ended.
 */
#include "AyTuneLife.h"

#include <cstdio>

std::string AyTuneLife::message() const {
  char text[160];
  // The ymu16 cast wraps: a HALT at FFFFh leaves endPc 0 and is reported as FFFFh.
  if (phase == AyTunePhase::Stopped) {
    // HALT leaves pc past itself.
    std::snprintf(text, sizeof text, "the tune stopped: HALT with interrupts disabled at %04Xh",
                  unsigned(ymu16(endPc - 1)));
    return text;
  }
  if (phase == AyTunePhase::Faulted) {
    std::snprintf(text, sizeof text, "Init ran %u s without returning or making a sound (pc %04Xh)",
                  unsigned(INIT_SILENT_LIMIT_SECONDS), unsigned(endPc));
    return text;
  }
  return "";
}
