// The MC68901 multi-function peripheral of the Atari ST: its four timers,
// its sixteen interrupt channels and their registers, at $FFFA01 + 2n.
// A plain value driven by CPU cycles. Timers are evaluated lazily: every
// access first brings the chip up to the access's cycle, so a data register
// read shows what the real chip shows at that cycle, and the machine only
// needs to call runUntil at nextEventCycle to see a time-out raise the
// interrupt line without touching a register.
//
// Timing, in timer-clock edges (2,457,600 Hz) converted exactly from CPU
// cycles: a start, or a new divisor on a running timer, begins a fresh
// prescale period on the first edge at or after the write, the main counter
// keeping its count; a restart after a stop resumes the held count. A data
// register read shows each decrement from the first CPU cycle at or after
// the edge that ends a prescale period, i.e. the prescale periods still to
// run before the time-out, rounded up.
#ifndef CHIPTOON_MFP68901_H
#define CHIPTOON_MFP68901_H

#include "ymTypes.h"

// One timer: a prescaler dividing the timer clock and an 8-bit main counter.
struct MfpTimer {
    ymu8 mode;         // 0 stopped, 1-7 delay, 8 event count, 9-15 pulse width
    ymu8 data;         // reload value as written; 0 reloads 256
    ymu32 counter;     // main counter, 1..256, as of syncEdge
    ymu32 phase;       // timer-clock edges the prescaler has counted since its last output
    ymu64 syncEdge;    // timer-clock edge up to which the counter is brought (may lie ahead after a start)
    bool gateOpen;     // pulse-width mode counts only while the timer input is at its active level
    bool output;       // the timer output pin, toggled at every time-out
    bool outputReset;  // TACR/TBCR bit 4: the output held low, counting goes on

    // The divisor applied to the timer clock now, 0 when the counter does not
    // follow the timer clock (stopped, event count, pulse width with the gate closed).
    ymu32 prescaler() const;
    // Counts the timer clock up to edge; returns the number of time-outs
    // (the counter passing from 1 to 0 and reloading) on the way.
    ymu64 advance(ymu64 edge);
    // Counts one event (an active edge in event-count mode); true at a time-out.
    bool countEvent();
    // The edge of the next time-out while the prescaler runs (prescaler() > 0).
    ymu64 nextTimeoutEdge() const;
    // Starts the prescaler afresh on edge, the counter keeping its value.
    void restartPrescaler(ymu64 edge);
};

struct Mfp68901 {
    // Register numbers: the register sits at byte offset 2n + 1 from $FFFA00.
    enum Register {
        GPDR, AER, DDR, IERA, IERB, IPRA, IPRB, ISRA, ISRB, IMRA, IMRB, VR,
        TACR, TBCR, TCDCR, TADR, TBDR, TCDR, TDDR, SCR, UCR, RSR, TSR, UDR,
        REGISTER_COUNT
    };
    enum Timer { TIMER_A, TIMER_B, TIMER_C, TIMER_D, TIMER_COUNT };
    // Interrupt channels of the timers; 15 has the highest priority, 0 the lowest.
    enum Channel { CHANNEL_TIMER_D = 4, CHANNEL_TIMER_C = 5, CHANNEL_TIMER_B = 8, CHANNEL_TIMER_A = 13, CHANNEL_GPIP_7 = 15 };
    // TACR/TBCR modes from this one on follow the timer input (event count, then pulse width).
    enum { TIMER_MODE_EVENT_COUNT = 8 };
    enum { INTERRUPT_LEVEL = 6, GPIP_PIN_COUNT = 8, IO_BLOCK_SIZE = 0x40 };
    // VR bit 3: software end of interrupt (in-service bits are set on acknowledge).
    enum { VR_SOFTWARE_END_OF_INTERRUPT = 0x08 };
    // GPIP inputs when nothing drives them: every interrupt line (active low)
    // idle, and bit 7 high for a colour monitor.
    enum { GPIP_IDLE_INPUTS = 0xFF };

    MfpTimer timers[TIMER_COUNT];
    ymu16 enabled;      // IERA:IERB, one bit per channel
    ymu16 pending;      // IPRA:IPRB
    ymu16 inService;    // ISRA:ISRB
    ymu16 unmasked;     // IMRA:IMRB
    ymu8 vectorRegister;
    ymu8 gpipOutputs;   // GPDR as written; shows on the pins set as outputs
    ymu8 gpipInputs;    // levels on the pins from outside
    ymu8 activeEdge;    // AER
    ymu8 direction;     // DDR: 1 = output
    bool timerInputs[2];     // TAI and TBI levels
    ymu8 usartRegisters[5];  // SCR, UCR, RSR, TSR, UDR: plain storage
    ymu64 syncedCycle;

    Mfp68901();

    // The state after the chip's reset line: every register 0, timers stopped.
    void reset();
    // A byte read at offset (0..63) from $FFFA00 at cycle. Even offsets hold no
    // register and read 0, as do offsets past the last register.
    ymu8 readByte(ymu32 offset, ymu64 cycle);
    // A byte write at offset from $FFFA00 at cycle; even offsets are ignored.
    void writeByte(ymu32 offset, ymu8 value, ymu64 cycle);
    // Brings the timers and pending bits up to cycle. Cycles never go back.
    void runUntil(ymu64 cycle);
    // Brings up to cycle only the timers that time out by then, so that
    // their channels' pending bits are as runUntil leaves them. The others
    // count on when next brought up: a timer's count up to an edge is the
    // same in one step or in several, as long as its prescaler keeps its
    // divisor, and everything that changes a divisor or a gate (a control
    // or AER write, a timer input) first brings all timers up with runUntil.
    void raiseTimeouts(ymu64 cycle);
    // The first CPU cycle after the last one brought up to at which a running
    // timer of an enabled channel times out, or UINT64_MAX when none will.
    // Counting up to an earlier cycle leaves it as it is (a count that
    // times out nothing keeps the time-out's edge), so the machine need not
    // bring the chip up to cycles before it. Kept ready: worked out again
    // only after a time-out, a register write, an input or a reset.
    ymu64 nextEventCycle() const { return nextEvent; }
    // True while the chip asserts its level-6 request, as of the last cycle brought up to.
    bool interruptRequested() const { return highestRequestingChannel() >= 0; }
    // The CPU's level-6 acknowledge at cycle: the vector (VR & $F0) | channel
    // of the highest requesting channel, whose pending bit is cleared (and
    // in-service bit set with software end of interrupt); -1 when no channel
    // requests any more (the bus then answers with the spurious interrupt).
    int acknowledgeInterrupt(ymu64 cycle);
    // The level of a timer input (TAI for timer A, TBI for timer B) from
    // cycle on: in event-count mode an active edge (AER bit 4 for A, 3 for B;
    // 1 = rising) counts one event; in pulse-width mode the prescaler runs
    // while the input is at its active level (AER bit 1 = high). On an ST,
    // TBI is the display enable (one pulse per displayed line) and nothing
    // drives TAI; on an STE the DMA sound's frame-end line drives TAI and,
    // inverted for a colour monitor, GPIP 7 (SteDmaSound). With no call,
    // event-count timers never count.
    void setTimerInput(int timer, bool level, ymu64 cycle);
    // The level of GPIP pin (0..7) from cycle on; an input pin's active edge
    // (AER) makes its channel pending if enabled.
    void setGpipInput(int pin, bool level, ymu64 cycle);

    // Whether a pulse on an input, a fall and a rise at one cycle (or a rise
    // and a fall), would change anything: a timer input only in event-count
    // mode (the pulse has both edges, so one counts whatever AER says; a
    // pulse-width gate shut for no time counts nothing), a GPIP pin only as
    // an input whose channel is enabled (one of its edges is the active
    // one). Otherwise the chip ends as it was and the pulse need not reach it.
    bool seesTimerInputPulse(int timer) const { return timers[timer].mode == TIMER_MODE_EVENT_COUNT; }
    bool seesGpipPulse(int pin) const {
        const ymu32 bit = 1u << pin;
        return !(direction & bit) && (enabled & (1u << GPIP_CHANNELS[pin])) != 0;
    }
    // Interrupt channel of each GPIP pin.
    static constexpr int GPIP_CHANNELS[GPIP_PIN_COUNT] = {0, 1, 2, 3, 6, 7, 14, 15};

    // The register's value as the CPU would read it, at the last synced cycle.
    ymu8 registerValue(int reg) const;

private:
    ymu64 nextEvent;
    // The first CPU cycle at which any running timer times out, its channel
    // enabled or not. Before it only the counters move, so an access that
    // neither shows nor changes them need not bring the chip up (catchUp).
    ymu64 nextTimeout;
    // Each timer's next time-out cycle, UINT64_MAX while its prescaler stops.
    ymu64 timeoutCycles[TIMER_COUNT];
    // Works out the time-outs again: of the timers in the mask (bit n: timer n), then the two above.
    void updateNextEvent(ymu32 timerMask = ALL_TIMERS);
    enum : ymu32 { ALL_TIMERS = (1u << TIMER_COUNT) - 1 };
    void catchUp(ymu64 cycle) {
        if (cycle >= nextTimeout) raiseTimeouts(cycle);
    }
    void advanceTimers(ymu64 cycle, ymu32 timerMask);
    // Whether reading or writing the register needs the counters brought up
    // to the access: the data registers, the controls and the edge register
    // (which opens or shuts a pulse-width gate).
    static bool touchesCounters(int reg) { return reg == AER || (reg >= TACR && reg <= TDDR); }
    void writeRegister(int reg, ymu8 value, ymu64 cycle);
    void writeTimerMode(int timer, ymu8 mode, ymu64 cycle);
    void writeTimerData(int timer, ymu8 value);
    void raise(int channel);
    void updateGate(int timer);
    static int highestBit(ymu32 bits) { return bits ? 31 - __builtin_clz(bits) : -1; }
    int highestRequestingChannel() const {
        ymu32 requests = ymu32(pending & unmasked);
        // An in-service channel holds back itself and every lower one.
        if (inService) requests &= ~((2u << highestBit(inService)) - 1u);
        return highestBit(requests);
    }
};

#endif
