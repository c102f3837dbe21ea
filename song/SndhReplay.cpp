#include "SndhReplay.h"

#include <stdint.h>
#include <stdio.h>

#include <initializer_list>

#include "Mfp68901.h"
#include "OsRom.h"
#include "StClock.h"
#include "mfpTimerClock.h"

namespace {

const ymu8 DEFAULT_RATE_HZ = 50;
// A timer's data register counts 1 to 255 (0 stands for 256, which the recipes leave alone).
const ymu64 MAX_TIMER_DATA = 255;

// PLAY on every n-th VBL: n the nearest whole ratio of the 50.05 Hz frame rate to the rate.
ymu8 vblsPerPlay(ymu32 rateHz) {
    const ymu64 every = (ymu64(ST_CPU_CLOCK) + ymu64(rateHz) * ST_VBL_PERIOD / 2) / (ymu64(rateHz) * ST_VBL_PERIOD);
    return ymu8(every < 1 ? 1 : (every > 255 ? 255 : every));
}

// A replay timer names its tick source by the same number.
static_assert(ymu8(ReplayTimer::TimerA) == ymu8(TickSource::TimerA) &&
                  ymu8(ReplayTimer::TimerD) == ymu8(TickSource::TimerD) &&
                  ymu8(ReplayTimer::Vbl) == ymu8(TickSource::Vbl),
              "ReplayTimer and TickSource number their sources alike");

}  // namespace

ReplayTimer replayTimerOf(SndhTimer timer) {
    switch (timer) {
        case SNDH_TIMER_A: return ReplayTimer::TimerA;
        case SNDH_TIMER_B: return ReplayTimer::TimerB;
        case SNDH_TIMER_C: return ReplayTimer::TimerC;
        case SNDH_TIMER_D: return ReplayTimer::TimerD;
        case SNDH_TIMER_VBL: return ReplayTimer::Vbl;
        case SNDH_TIMER_NONE: break;
    }
    return ReplayTimer::Unnamed;
}

ReplayRecipe ReplayRecipe::forRate(ymu32 rateHz) {
    if (rateHz == 0) rateHz = DEFAULT_RATE_HZ;
    ReplayRecipe best{1, 1, 1};
    ymu64 bestError = UINT64_MAX;
    for (ymu32 every = 1; every <= 8; ++every) {
        for (ymu32 mode = 1; mode <= 7; ++mode) {
            // The error |step x data - clock| falls, then rises with data:
            // its least over 1..MAX_TIMER_DATA lies at one of the two data values
            // around clock / step, the lower one first (as a walk over
            // every data value from 1 would find it).
            const ymu64 step = ymu64(MFP_PRESCALERS[mode]) * every * rateHz;
            const ymu64 below = MFP_CLOCK / step;
            for (const ymu64 nearest : {below, below + 1}) {
                const ymu64 data = nearest < 1 ? 1 : nearest > MAX_TIMER_DATA ? MAX_TIMER_DATA : nearest;
                const ymu64 product = step * data;
                const ymu64 error = product > MFP_CLOCK ? product - MFP_CLOCK : MFP_CLOCK - product;
                if (error < bestError) {
                    bestError = error;
                    best = ReplayRecipe{ymu8(mode), ymu8(data), ymu8(every)};
                }
            }
        }
    }
    return best;
}

SndhReplay::SndhReplay()
    : machine(nullptr),
      phase(TunePhase::Stopped),
      replayTimer(ReplayTimer::Unnamed),
      replayRate(DEFAULT_RATE_HZ),
      replayMovedToVbl(false),
      recipe{0, 0, 1},
      playAddress(0),
      ticksUntilPlay(1),
      playActive(false),
      initReturnCycle(0),
      playCalls(0),
      skippedTicks(0),
      initTimedOut(false),
      timeoutPc(0),
      timeoutCycle(0) {}

bool SndhReplay::start(AtariSt& st, const TuneStart& tune, std::string& error) {
    char message[160];
    machine = &st;
    phase = TunePhase::Stopped;
    if (!st.bus.memory.allocated()) {
        error = "MALLOC Error";
        return false;
    }
    if (!tune.image || tune.size == 0) {
        error = "the tune is empty";
        return false;
    }
    if (tune.loadAddress < StOs::SUPERVISOR_STACK_TOP || (tune.loadAddress & 1) ||
        tune.loadAddress >= StOs::SCREEN_BASE || tune.size > StOs::SCREEN_BASE - FREE_RAM_GAP - tune.loadAddress) {
        snprintf(message, sizeof message, "the tune (%u bytes) does not fit in RAM at $%06X", unsigned(tune.size),
                 unsigned(tune.loadAddress));
        error = message;
        return false;
    }
    const ymu32 entries[2] = {tune.initOffset, tune.playOffset};
    const char* names[2] = {"INIT", "PLAY"};
    for (int entry = 0; entry < 2; ++entry) {
        if (entries[entry] >= tune.size || (entries[entry] & 1)) {
            snprintf(message, sizeof message, "%s at offset %u is %s", names[entry], unsigned(entries[entry]),
                     entries[entry] >= tune.size ? "outside the file" : "odd");
            error = message;
            return false;
        }
    }
    st.reset(tune.ste, tune.loadAddress + tune.size + FREE_RAM_GAP);
    st.bus.memory.loadRam(tune.loadAddress, tune.image, tune.size);
    replayTimer = tune.timer == ReplayTimer::Unnamed ? ReplayTimer::TimerC : tune.timer;
    replayRate = tune.rateHz ? tune.rateHz : DEFAULT_RATE_HZ;
    recipe = replayTimer == ReplayTimer::Vbl ? ReplayRecipe{0, 0, vblsPerPlay(replayRate)}
                                             : ReplayRecipe::forRate(replayRate);
    playAddress = tune.loadAddress + tune.playOffset;
    replayMovedToVbl = false;
    ticksUntilPlay = 1;
    playActive = false;
    initReturnCycle = 0;
    playCalls = 0;
    skippedTicks = 0;
    initTimedOut = false;
    timeoutPc = 0;
    timeoutCycle = 0;

    st.os.hooks = OsHooks{this, &SndhReplay::tick, &SndhReplay::initReturned, &SndhReplay::playReturned};
    st.callRoutine(tune.loadAddress + tune.initOffset, ymu32(tune.track));
    st.watchCycle = INIT_BUDGET_SECONDS * ST_CPU_CLOCK;
    phase = TunePhase::Init;
    return true;
}

void SndhReplay::runUntil(ymu64 target) {
    if (!machine) return;
    machine->runUntil(target);
    // The machine stops short of the target only at the watch: INIT's budget.
    if (phase == TunePhase::Init && machine->state == MachineState::Running && machine->cycle() < target) {
        initTimedOut = true;
        timeoutPc = (machine->cpu.pc - 4) & StBus::ADDRESS_MASK;
        timeoutCycle = machine->cycle();
        machine->watchCycle = AtariSt::NO_WATCH;
        machine->stop();
        machine->runUntil(target);
    }
}

bool SndhReplay::faulted() const { return initTimedOut || (machine && machine->faulted()); }

std::string SndhReplay::faultMessage() const {
    if (!initTimedOut) return machine ? machine->faultMessage() : std::string();
    char message[160];
    snprintf(message, sizeof message, "INIT had not returned after %u emulated seconds (pc $%06X)",
             unsigned(INIT_BUDGET_SECONDS), unsigned(timeoutPc));
    return message;
}

void SndhReplay::initReturned(void* context) {
    SndhReplay& replay = *static_cast<SndhReplay*>(context);
    if (replay.phase != TunePhase::Init) return;
    replay.phase = TunePhase::Playing;
    replay.initReturnCycle = replay.machine->cycle();
    replay.machine->watchCycle = AtariSt::NO_WATCH;
    replay.installReplay();
}

void SndhReplay::installReplay() {
    AtariSt& st = *machine;
    if (replayTimer != ReplayTimer::Vbl) {
        // A tune that installed its own handler for the replay's timer (a
        // few take Timer C over) keeps it: PLAY then comes from the VBL,
        // on every n-th frame nearest the rate.
        const ymu32 handler = st.bus.memory.ramLong(StOs::timerVectorAddress(st.bus, int(replayTimer)));
        if (handler != 0 && handler != OsRom::address(OsRom::RETURN_FROM_EXCEPTION)) {
            replayTimer = ReplayTimer::Vbl;
            recipe = ReplayRecipe{0, 0, vblsPerPlay(replayRate)};
            replayMovedToVbl = true;
        }
    }
    ticksUntilPlay = recipe.every;
    if (replayTimer == ReplayTimer::Vbl) return;  // the OS's VBL handler is always in place
    const int timer = int(replayTimer);
    st.programTimer(timer, recipe.mode, recipe.data, StOs::tickHandler(timer));
}

ymu32 SndhReplay::tick(void* context, TickSource source) {
    SndhReplay& replay = *static_cast<SndhReplay*>(context);
    if (replay.phase != TunePhase::Playing || ymu8(source) != ymu8(replay.replayTimer)) return 0;
    if (--replay.ticksUntilPlay > 0) return 0;
    replay.ticksUntilPlay = replay.recipe.every;
    // A PLAY still running: this tick is skipped rather than nesting a
    // second PLAY inside the first (no measured tune gains from re-entry).
    if (replay.playActive) {
        ++replay.skippedTicks;
        return 0;
    }
    replay.playActive = true;
    ++replay.playCalls;
    return replay.playAddress;
}

void SndhReplay::playReturned(void* context) { static_cast<SndhReplay*>(context)->playActive = false; }
