// Where an .ay tune is in its life on either machine, and why it ended.
// A tune is never trusted to return: Init may play the whole song itself
// (AY.md 7: 182 tracks play inside Init with interrupts off), so an Init
// that has not returned is a fault only when it has also made no sound for
// INIT_SILENT_LIMIT_SECONDS; a HALT with interrupts off (nothing can wake
// the CPU: AY.md 2) ends the tune as stopped. Nothing else can go wrong:
// every byte is a Z80 instruction and every address is memory.
#ifndef CHIPTOON_AYTUNELIFE_H
#define CHIPTOON_AYTUNELIFE_H

#include <string>

#include "Z80.h"
#include "ymTypes.h"

enum class AyTunePhase : ymu8 {
  Init,     // the stub's CALL Init has not come back (or the stub was overwritten)
  Playing,  // Init returned to the stub
  Stopped,  // HALT with interrupts disabled: the tune has ended
  Faulted,  // Init silent and still running after INIT_SILENT_LIMIT_SECONDS
};

struct AyTuneLife {
  // Chosen: as long as the Atari ST machine gives an SNDH INIT; ample for
  // tunes that unpack or build tables before their first note.
  enum : ymu32 { INIT_SILENT_LIMIT_SECONDS = 10 };

  AyTunePhase phase;
  // The stub's CALL survived the blocks: the first read at 0004h (the fetch after
  // Init's RET, or Init reading there itself) counts as Init's return.
  bool watchingInitReturn;
  bool sounded;             // an AY register or the beeper written so far
  ymu64 initReturnTstate;
  ymu64 initLimitTstate;    // the T-state by which a silent Init faults
  ymu64 endTstate;          // when the tune stopped or faulted
  ymu16 endPc;

  AyTuneLife() { start(false, 0); }
  void start(bool stubIntact, ymu64 initLimit) {
    phase = AyTunePhase::Init;
    watchingInitReturn = stubIntact;
    sounded = false;
    initReturnTstate = endTstate = 0;
    initLimitTstate = initLimit;
    endPc = 0;
  }
  // The bus saw a read at the stub's return address.
  void initReturned(ymu64 tstate) {
    watchingInitReturn = false;
    if (phase == AyTunePhase::Init) phase = AyTunePhase::Playing, initReturnTstate = tstate;
  }
  bool ended() const { return phase == AyTunePhase::Stopped || phase == AyTunePhase::Faulted; }
  // After a stretch of running: a HALT that nothing can wake, or a silent Init past its limit.
  void review(const Z80& cpu) {
    if (ended()) return;
    if (cpu.halted && !cpu.iff1 && !cpu.nmiPending) {
      phase = AyTunePhase::Stopped, endTstate = cpu.tstates, endPc = cpu.pc;
    } else if (phase == AyTunePhase::Init && !sounded && cpu.tstates >= initLimitTstate) {
      phase = AyTunePhase::Faulted, endTstate = cpu.tstates, endPc = cpu.pc;
    }
  }
  // One line saying why the tune ended, or "" while it runs.
  std::string message() const;
};

#endif
