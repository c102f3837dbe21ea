// How an SNDH tune is run on the Atari ST: its image loaded, INIT called in
// supervisor mode with the track in d0 (INIT_BUDGET_SECONDS at most), then
// PLAY from the interrupt the header names at its rate: an MFP timer the
// replay programs when INIT returns (ReplayRecipe), or the VBL, on every
// k-th tick; a tick that finds PLAY still running is skipped; a tune that
// took the named timer over in INIT keeps it, and PLAY then comes from the
// VBL. The machine (machine/st/AtariSt) knows none of this: the replay
// answers its OS's hooks.
//
// For --info: playCalls, skippedTicks, replayTimer and replayMovedToVbl.
#ifndef CHIPTOON_SNDHREPLAY_H
#define CHIPTOON_SNDHREPLAY_H

#include <string>

#include "AtariSt.h"
#include "SndhHeader.h"
#include "ymTypes.h"

// The interrupt a tune's header names for PLAY.
enum class ReplayTimer : ymu8 { TimerA, TimerB, TimerC, TimerD, Vbl, Unnamed };

// The replay timer for the one an SNDH header names.
ReplayTimer replayTimerOf(SndhTimer timer);

// How an MFP timer makes the replay rate: delay mode `mode` (prescaler
// MFP_PRESCALERS[mode]), data `data` (1..255), PLAY on every `every`-th time-out.
struct ReplayRecipe {
    ymu8 mode;
    ymu8 data;
    ymu8 every;

    // The recipe whose rate comes nearest rateHz (|prescaler x data x every x
    // rate - 2,457,600| smallest; on a tie the smaller `every`, then the
    // smaller prescaler). 50 Hz: prescaler 64, data 192, every 4th.
    static ReplayRecipe forRate(ymu32 rateHz);
};

// What the engine gives to start a track.
struct TuneStart {
    const ymu8* image;  // the unpacked file, header included
    ymu32 size;
    ymu32 loadAddress;  // where the file's first byte goes; SndhReplay::LOAD_ADDRESS
    ymu32 initOffset;   // INIT's and PLAY's targets, as offsets into the file
    ymu32 playOffset;
    int track;          // 1..count, into d0
    ReplayTimer timer;
    ymu32 rateHz;       // 0 counts as 50
    bool ste;           // an STE: its DMA sound and microwire, and a cookie jar that says so
};

// Where the replay is in a tune's life.
enum class TunePhase : ymu8 { Stopped, Init, Playing };

struct SndhReplay {
    enum : ymu32 {
        LOAD_ADDRESS = 0x40000,  // where tunes measured were loaded
        FREE_RAM_GAP = 1024,     // between the image's end and the first Malloc block
    };
    enum : ymu64 { INIT_BUDGET_SECONDS = 10 };

    AtariSt* machine;         // the machine of the last start; null before one
    TunePhase phase;
    ReplayTimer replayTimer;  // the source calling PLAY while Playing
    ymu32 replayRate;
    bool replayMovedToVbl;    // INIT took the named timer over: PLAY comes from the VBL
    ReplayRecipe recipe;
    ymu32 playAddress;
    ymu32 ticksUntilPlay;
    bool playActive;          // PLAY entered and not yet returned
    ymu64 initReturnCycle;
    ymu64 playCalls;
    ymu64 skippedTicks;       // ticks that found PLAY still running
    bool initTimedOut;        // INIT ran past its budget: the machine was stopped
    ymu32 timeoutPc;
    ymu64 timeoutCycle;

    SndhReplay();
    // The machine's hooks point at this replay.
    SndhReplay(const SndhReplay&) = delete;
    SndhReplay& operator=(const SndhReplay&) = delete;

    // Resets the machine, loads the image and enters INIT. False with a
    // message when the image cannot be placed or an entry is outside it.
    bool start(AtariSt& st, const TuneStart& tune, std::string& error);
    // Runs the machine to cycle; INIT that reaches its budget stops it.
    void runUntil(ymu64 cycle);
    // The tune stopped: the machine faulted or INIT never returned.
    bool faulted() const;
    // One line naming why, or "" when it did not stop.
    std::string faultMessage() const;

  private:
    static ymu32 tick(void* context, TickSource source);
    static void initReturned(void* context);
    static void playReturned(void* context);
    void installReplay();
};

#endif
