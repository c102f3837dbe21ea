/*
 * Advances the timers and interrupt channels only when an access or a time-out needs it. Register
 * accesses and pin changes first settle the past under the old settings, through runUntil when the
 * counters matter and the cheaper catchUp otherwise, and only then change state. A timer that
 * empties its count passes from advanceTimers to raise, which may latch a pending bit for
 * acknowledgeInterrupt to turn into a vector. The cached time-out cycles decide what catchUp may
 * skip, so a change of mode, count, gate or enable must be followed by updateNextEvent.
 */
#include "Mfp68901.h"

#include <stdint.h>

#include "StClock.h"
#include "mfpTimerClock.h"

namespace {

enum { MODE_STOPPED = 0, MODE_EVENT_COUNT = 8, MODE_MASK = 0x0F, OUTPUT_RESET_BIT = 0x10 };

// Indexed by the Timer enum, so the order must follow it.
const int TIMER_CHANNELS[Mfp68901::TIMER_COUNT] = {
    Mfp68901::CHANNEL_TIMER_A, Mfp68901::CHANNEL_TIMER_B, Mfp68901::CHANNEL_TIMER_C, Mfp68901::CHANNEL_TIMER_D};
// The AER bit that selects the edge (event count) or level (pulse width) of TAI and TBI.
const ymu8 TIMER_INPUT_EDGE_BITS[2] = {0x10, 0x08};

// Keeps a counter within 1..256, so the next time-out is at least one decrement away.
ymu32 reloadCount(ymu8 data) { return data ? data : 256u; }

}  // namespace

// Pulse-width modes sit eight above the delay mode with the same divisor: mode 11 uses entry 3.
// Callers must test for 0 before dividing by the result.
ymu32 MfpTimer::prescaler() const {
    if (mode >= 1 && mode <= 7) return MFP_PRESCALERS[mode];
    if (mode > MODE_EVENT_COUNT && gateOpen) return MFP_PRESCALERS[mode - MODE_EVENT_COUNT];
    return 0;
}

ymu64 MfpTimer::advance(ymu64 edge) {
    if (edge <= syncEdge) return 0;  // a start waits for its first edge
    ymu32 divisor = prescaler();
    ymu64 counted = phase + (edge - syncEdge);
    // Moves on even when nothing counts, so edges that pass while a gate is shut are not counted
    // once it opens; phase keeps the part period from before.
    syncEdge = edge;
    if (!divisor) return 0;
    // With divisor 4, phase 1, counter 3, data 2 and 19 new edges, counted is 20 and decrements 5.
    // Three empty the counter and two more empty one reload, so there are 2 time-outs and the
    // counter is back at 2.
    ymu64 decrements = counted / divisor;
    phase = ymu32(counted % divisor);
    if (decrements < counter) {
        counter -= ymu32(decrements);
        return 0;
    }
    // The first time-out empties the running count; the reload value then
    // counts down again as often as the remaining decrements allow.
    ymu64 afterFirst = decrements - counter;
    ymu32 reload = reloadCount(data);
    ymu64 timeouts = 1 + afterFirst / reload;
    counter = reload - ymu32(afterFirst % reload);
    // Each pair of toggles cancels out, so only an odd number of time-outs changes the pin.
    if ((timeouts & 1) && !outputReset) output = !output;
    return timeouts;
}

bool MfpTimer::countEvent() {
    if (counter > 1) {
        --counter;
        return false;
    }
    counter = reloadCount(data);
    if (!outputReset) output = !output;
    return true;
}

// The edges already in phase are part of the first period: counter 3, divisor 4 and phase 1 put
// the time-out 11 edges after syncEdge.
ymu64 MfpTimer::nextTimeoutEdge() const {
    return syncEdge + (ymu64(counter) * prescaler() - phase);
}

void MfpTimer::restartPrescaler(ymu64 edge) {
    phase = 0;
    syncEdge = edge;
}

Mfp68901::Mfp68901() { reset(); }

void Mfp68901::reset() {
    for (MfpTimer& timer : timers) timer = MfpTimer{0, 0, 256, 0, 0, true, false, false};
    enabled = pending = inService = unmasked = 0;
    vectorRegister = 0;
    gpipOutputs = 0;
    gpipInputs = GPIP_IDLE_INPUTS;
    activeEdge = 0;
    direction = 0;
    timerInputs[0] = timerInputs[1] = false;
    for (ymu8& value : usartRegisters) value = 0;
    syncedCycle = 0;
    // With the inputs low and AER 0, low is the active level, so both gates come out open.
    for (int timer = 0; timer < 2; ++timer) updateGate(timer);
    updateNextEvent();
}

void Mfp68901::runUntil(ymu64 cycle) {
    if (cycle <= syncedCycle) return;  // already there: every edge up to it counted
    syncedCycle = cycle;
    advanceTimers(cycle, ALL_TIMERS);
}

// Leaves syncedCycle alone because the timers not due still lag behind; moving it would make a
// later runUntil to the same cycle return without counting them.
void Mfp68901::raiseTimeouts(ymu64 cycle) {
    ymu32 due = 0;
    for (int timer = 0; timer < TIMER_COUNT; ++timer)
        if (timeoutCycles[timer] <= cycle) due |= 1u << timer;
    if (due) advanceTimers(cycle, due);
}

// Several time-outs of one timer in a single step still set just one pending bit. Timers that did
// not time out keep their cached cycle, since counting part of the way does not move the time-out
// edge.
void Mfp68901::advanceTimers(ymu64 cycle, ymu32 timerMask) {
    const ymu64 edge = timerEdgeAtOrBefore(cycle);
    ymu32 timedOut = 0;
    for (int timer = 0; timer < TIMER_COUNT; ++timer) {
        if ((timerMask & (1u << timer)) && timers[timer].advance(edge)) {
            raise(TIMER_CHANNELS[timer]);
            timedOut |= 1u << timer;
        }
    }
    if (timedOut) updateNextEvent(timedOut);
}

// Timers outside the mask keep their cached cycle, but both minimums are taken over all four. A
// mask of 0 therefore only applies changed enables.
void Mfp68901::updateNextEvent(ymu32 timerMask) {
    ymu64 next = UINT64_MAX, any = UINT64_MAX;
    for (int timer = 0; timer < TIMER_COUNT; ++timer) {
        const MfpTimer& t = timers[timer];
        if (timerMask & (1u << timer))
            timeoutCycles[timer] = t.prescaler() ? cycleOfTimerEdge(t.nextTimeoutEdge()) : UINT64_MAX;
        const ymu64 cycle = timeoutCycles[timer];
        if (cycle < any) any = cycle;
        if ((enabled & (1u << TIMER_CHANNELS[timer])) && cycle < next) next = cycle;
    }
    nextEvent = next;
    // Disabled channels count here too. If one timed out before a write that enables it, catchUp
    // must let that time-out pass unlatched first, or a later advance would raise it under the new
    // enable.
    nextTimeout = any;
}

// The mask register is not consulted, so a masked channel still shows as pending to a program that
// polls; masking only holds back the request.
void Mfp68901::raise(int channel) {
    ymu16 bit = ymu16(1u << channel);
    if (enabled & bit) pending |= bit;  // a disabled channel latches nothing
}

// With VR $48 and timer A requesting, the result is $40 | 13 = $4D. Bit 3 of VR is set, so channel
// 13 also goes in service and holds back itself and the lower channels until its bit is cleared.
int Mfp68901::acknowledgeInterrupt(ymu64 cycle) {
    catchUp(cycle);
    int channel = highestRequestingChannel();
    if (channel < 0) return -1;
    ymu16 bit = ymu16(1u << channel);
    pending &= ymu16(~bit);
    if (vectorRegister & VR_SOFTWARE_END_OF_INTERRUPT) inService |= bit;
    return (vectorRegister & 0xF0) | channel;
}

void Mfp68901::updateGate(int timer) {
    bool activeHigh = (activeEdge & TIMER_INPUT_EDGE_BITS[timer]) != 0;
    timers[timer].gateOpen = timerInputs[timer] == activeHigh;
}

void Mfp68901::setTimerInput(int timer, bool level, ymu64 cycle) {
    if (timer != TIMER_A && timer != TIMER_B) return;
    // Must come before the gate changes, so the time up to this cycle is counted with the old
    // gate.
    runUntil(cycle);
    bool previous = timerInputs[timer];
    timerInputs[timer] = level;
    updateGate(timer);
    bool risingEdgeCounts = (activeEdge & TIMER_INPUT_EDGE_BITS[timer]) != 0;
    // Repeating the current level is no edge and counts nothing.
    if (timers[timer].mode == MODE_EVENT_COUNT && previous != level && level == risingEdgeCounts &&
        timers[timer].countEvent())
        raise(TIMER_CHANNELS[timer]);
    updateNextEvent(1u << timer);  // a gate opened or shut, an event counted
}

void Mfp68901::setGpipInput(int pin, bool level, ymu64 cycle) {
    if (pin < 0 || pin >= GPIP_PIN_COUNT) return;
    catchUp(cycle);
    ymu8 bit = ymu8(1u << pin);
    bool previous = (gpipInputs & bit) != 0;
    gpipInputs = level ? ymu8(gpipInputs | bit) : ymu8(gpipInputs & ~bit);
    bool risingEdgeCounts = (activeEdge & bit) != 0;
    // Pins set as outputs record the outside level but raise nothing.
    if (!(direction & bit) && previous != level && level == risingEdgeCounts) raise(GPIP_CHANNELS[pin]);
}

ymu8 Mfp68901::readByte(ymu32 offset, ymu64 cycle) {
    // Offset $1F, for instance, is register 15, TADR.
    if (!(offset & 1) || offset / 2 >= REGISTER_COUNT) return 0;
    const int reg = int(offset / 2);
    if (touchesCounters(reg)) runUntil(cycle);
    else catchUp(cycle);
    return registerValue(reg);
}

void Mfp68901::writeByte(ymu32 offset, ymu8 value, ymu64 cycle) {
    if (!(offset & 1) || offset / 2 >= REGISTER_COUNT) return;
    const int reg = int(offset / 2);
    if (touchesCounters(reg)) runUntil(cycle);
    else catchUp(cycle);
    writeRegister(reg, value, cycle);
    // The next time-outs follow the timers' controls and data, the gates (AER) and the enables.
    if (reg >= TACR && reg <= TDDR) {
        // Relies on the registers being numbered in timer order: TBDR - TADR and TBCR - TACR both
        // give TIMER_B. TCDCR holds two timers, so both are worked out again below.
        const int timer = reg >= TADR ? reg - TADR : (reg == TCDCR ? TIMER_C : reg - TACR);
        updateNextEvent(reg == TCDCR ? (1u << TIMER_C | 1u << TIMER_D) : 1u << timer);
    } else if (reg == AER) {
        updateNextEvent(1u << TIMER_A | 1u << TIMER_B);
    } else if (reg == IERA || reg == IERB) {
        updateNextEvent(0);  // the same time-outs, other channels enabled
    }
}

ymu8 Mfp68901::registerValue(int reg) const {
    switch (reg) {
        case GPDR: return ymu8((gpipOutputs & direction) | (gpipInputs & ~direction));
        case AER: return activeEdge;
        case DDR: return direction;
        case IERA: return ymu8(enabled >> 8);
        case IERB: return ymu8(enabled);
        case IPRA: return ymu8(pending >> 8);
        case IPRB: return ymu8(pending);
        case ISRA: return ymu8(inService >> 8);
        case ISRB: return ymu8(inService);
        case IMRA: return ymu8(unmasked >> 8);
        case IMRB: return ymu8(unmasked);
        case VR: return vectorRegister;
        case TACR:
        case TBCR: {
            const MfpTimer& timer = timers[reg - TACR];
            return ymu8(timer.mode | (timer.outputReset ? OUTPUT_RESET_BIT : 0));
        }
        case TCDCR: return ymu8(timers[TIMER_C].mode << 4 | timers[TIMER_D].mode);
        case TADR:
        case TBDR:
        case TCDR:
        case TDDR: return ymu8(timers[reg - TADR].counter);  // 256 shows as 0
        default:
            if (reg >= SCR && reg < REGISTER_COUNT) return usartRegisters[reg - SCR];
            return 0;
    }
}

void Mfp68901::writeTimerMode(int timer, ymu8 mode, ymu64 cycle) {
    MfpTimer& t = timers[timer];
    if (t.mode == mode) return;  // rewriting the mode leaves a running timer alone
    // Pulse width counts as clocked even with its gate shut. A stop also goes through the restart,
    // which clears the phase, while moving between stopped and event count does not.
    bool wasClocked = t.mode != MODE_STOPPED && t.mode != MODE_EVENT_COUNT;
    t.mode = mode;
    // Starting the prescaler, or changing its divisor, begins a fresh
    // prescale period on the first timer-clock edge after the write; the
    // main counter keeps its count. Stopping freezes both.
    bool isClocked = mode != MODE_STOPPED && mode != MODE_EVENT_COUNT;
    if (isClocked || wasClocked) t.restartPrescaler(timerEdgeAtOrAfter(cycle));
}

// In any other mode the running count goes on and the new value is first used at the next reload.
void Mfp68901::writeTimerData(int timer, ymu8 value) {
    MfpTimer& t = timers[timer];
    t.data = value;
    if (t.mode == MODE_STOPPED) t.counter = reloadCount(value);
}

void Mfp68901::writeRegister(int reg, ymu8 value, ymu64 cycle) {
    switch (reg) {
        case GPDR: gpipOutputs = value; break;
        case AER:
            activeEdge = value;
            updateGate(TIMER_A);
            updateGate(TIMER_B);
            break;
        case DDR: direction = value; break;
        // Disabling a channel also drops its pending request.
        case IERA:
            enabled = ymu16((enabled & 0x00FF) | value << 8);
            pending &= enabled;
            break;
        case IERB:
            enabled = ymu16((enabled & 0xFF00) | value);
            pending &= enabled;
            break;
        // Pending and in-service bits are only cleared by 0 bits, never set by 1 bits.
        case IPRA: pending &= ymu16(value << 8 | 0x00FF); break;
        case IPRB: pending &= ymu16(0xFF00 | value); break;
        // A handler ends timer A's interrupt by writing $DF here: only bit 13 is cleared, and
        // lower channels may request again.
        case ISRA: inService &= ymu16(value << 8 | 0x00FF); break;
        case ISRB: inService &= ymu16(0xFF00 | value); break;
        case IMRA: unmasked = ymu16((unmasked & 0x00FF) | value << 8); break;
        case IMRB: unmasked = ymu16((unmasked & 0xFF00) | value); break;
        case VR:
            vectorRegister = ymu8(value & 0xF8);  // bits 2..0 are not stored
            // Without software end of interrupt no channel may stay in service, or it would go on
            // blocking the lower ones.
            if (!(value & VR_SOFTWARE_END_OF_INTERRUPT)) inService = 0;
            break;
        case TACR:
        case TBCR: {
            MfpTimer& t = timers[reg - TACR];
            // Handled apart from the mode, because writeTimerMode returns early when the mode is
            // unchanged.
            t.outputReset = (value & OUTPUT_RESET_BIT) != 0;
            if (t.outputReset) t.output = false;
            writeTimerMode(reg - TACR, ymu8(value & MODE_MASK), cycle);
            break;
        }
        case TCDCR:
            // Both halves are written each time, but the timer whose mode stays the same is not
            // disturbed.
            writeTimerMode(TIMER_C, ymu8(value >> 4 & 7), cycle);
            writeTimerMode(TIMER_D, ymu8(value & 7), cycle);
            break;
        case TADR:
        case TBDR:
        case TCDR:
        case TDDR: writeTimerData(reg - TADR, value); break;
        default:
            if (reg >= SCR && reg < REGISTER_COUNT) usartRegisters[reg - SCR] = value;
            break;
    }
}
