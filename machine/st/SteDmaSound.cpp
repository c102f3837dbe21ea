#include "SteDmaSound.h"

#include <stdint.h>

#include "Mfp68901.h"
#include "StMemory.h"

constexpr ymu32 SteDmaSound::TICKS_PER_SAMPLE[4];

namespace {

const ymu32 COUNTER_MASK = SteDmaSound::COUNTER_SPACE - 1;

// A sample period of each rate in CPU cycles: ticks x CPU clock = whole x
// sound clock + part.
struct PeriodInCycles {
    ymu64 whole;
    ymu64 part;
};
constexpr PeriodInCycles periodOfRate(ymu32 ticks) {
    return PeriodInCycles{ymu64(ticks) * ST_CPU_CLOCK / STE_SOUND_CLOCK, ymu64(ticks) * ST_CPU_CLOCK % STE_SOUND_CLOCK};
}
constexpr PeriodInCycles SAMPLE_PERIODS[4] = {
    periodOfRate(SteDmaSound::TICKS_PER_SAMPLE[0]), periodOfRate(SteDmaSound::TICKS_PER_SAMPLE[1]),
    periodOfRate(SteDmaSound::TICKS_PER_SAMPLE[2]), periodOfRate(SteDmaSound::TICKS_PER_SAMPLE[3])};

// The bytes a frame from start to end holds: end is exclusive, and an end
// at or below the start runs on through the counter's space.
ymu32 frameLength(ymu32 start, ymu32 end) {
    const ymu32 length = (end - start) & COUNTER_MASK;
    return length ? length : ymu32(SteDmaSound::COUNTER_SPACE);
}

}  // namespace

SteDmaSound::SteDmaSound() { reset(); }

void SteDmaSound::reset() {
    control = 0;
    mode = 0;
    startRegister = endRegister = 0;
    playing = false;
    fetchAddress = bytesLeft = 0;
    latchedWord = 0;
    oddByteWaiting = false;
    clockRunning = false;
    nextSampleTick = 0;
    nextSampleCycle = UINT64_MAX;
    tickRemainder = 0;
    left = right = 0;
    lineHigh = false;
    frames = 0;
    lineMoved = false;
    repeatLatched = false;
    heldRepeat = false;
    heldFrameBytes = 0;
}

bool SteDmaSound::runUntil(ymu64 cycle, const StMemory& memory, Mfp68901& mfp, std::vector<DmaLevelChange>& levels) {
    lineMoved = false;
    // Nothing played here changes the MFP's configuration: whether it sees
    // a repeat's pulse holds for the whole catch-up.
    const bool pulseBlind = !mfp.seesTimerInputPulse(Mfp68901::TIMER_A) && !mfp.seesGpipPulse(GPIP_SOUND_ACTIVE_PIN);
    // A held repeat's few samples up to a short catch-up: the clock and the
    // frame's position only (a CPU write at 18 kHz into a looping frame).
    if (heldRepeat && pulseBlind && playing && (control & CONTROL_REPEAT) && nextSampleCycle <= cycle &&
        cycle - nextSampleCycle < HELD_SKIP_MIN_CYCLES && ((mode & MODE_MONO) || !oddByteWaiting)) {
        playHeldFew(cycle);
        return false;
    }
    while (clockRunning && nextSampleCycle <= cycle) {
        // At a held frame's start, with whole frames to count: a short
        // catch-up plays its few samples, which costs less than counting.
        if (heldRepeat && pulseBlind && bytesLeft == heldFrameBytes && !oddByteWaiting &&
            cycle - nextSampleCycle >= HELD_SKIP_MIN_CYCLES) {
            skipHeldFrames(cycle);
            if (nextSampleCycle > cycle) break;
        }
        if (playing) {
            if (mode & MODE_MONO) playWords<true>(cycle, memory, mfp, pulseBlind, levels);
            else if (!oddByteWaiting) playWords<false>(cycle, memory, mfp, pulseBlind, levels);
            else playSample(memory, mfp, levels);
            continue;
        }
        playSample(memory, mfp, levels);
    }
    return lineMoved;
}

template <bool MONO>
void SteDmaSound::playWords(ymu64 cycle, const StMemory& memory, Mfp68901& mfp, bool pulseBlind,
                            std::vector<DmaLevelChange>& levels) {
    // playSample and scheduleNext for the words of playing frames, the
    // clock and the fetch in locals; a repeat's end the MFP cannot see
    // latches the next frame here. MONO: a word's even byte, then its odd
    // one from the latch. Stops after a frame end the MFP may see
    // (endFrame) and at a held frame's start with whole frames to count.
    const PeriodInCycles period = SAMPLE_PERIODS[mode & MODE_RATE];
    const ymu64 ticks = TICKS_PER_SAMPLE[mode & MODE_RATE];
    const bool unseenRepeat = pulseBlind && (control & CONTROL_REPEAT);
    ymu64 next = nextSampleCycle;
    ymu64 remainder = tickRemainder;
    ymu64 quotient = next - (remainder != 0 ? 1 : 0);
    ymu64 tick = nextSampleTick;
    ymu32 address = fetchAddress;
    ymu32 bytes = bytesLeft;
    ymu16 word = latchedWord;
    bool odd = oddByteWaiting;  // MONO only
    ymu64 frameEndCycle = UINT64_MAX;  // a frame end for endFrame
    while (next <= cycle) {
        const ymu64 at = next;
        remainder += period.part;
        quotient += period.whole;
        if (remainder >= STE_SOUND_CLOCK) {
            remainder -= STE_SOUND_CLOCK;
            ++quotient;
        }
        tick += ticks;
        next = quotient + (remainder != 0 ? 1 : 0);
        if (heldRepeat && unseenRepeat) {
            // Every byte of a held frame gives the level held (the last
            // word fetched is its word): only the clock and the frame's
            // bytes move, and its end latches the same frame again.
            if (MONO && odd) {
                odd = false;
            } else {
                address = (address + 2) & COUNTER_MASK;
                bytes -= 2;
                odd = MONO;
            }
            if (odd || bytes != 0) continue;
            ++frames;
            address = startRegister;
            bytes = heldFrameBytes;
            if (next <= cycle && cycle - next >= HELD_SKIP_MIN_CYCLES) break;
            continue;
        }
        yms8 newLeft, newRight;
        if (MONO && odd) {
            newLeft = newRight = yms8(ymu8(word));
            odd = false;
        } else {
            word = memory.alignedRamWord(address & StMemory::RAM_MASK);
            address = (address + 2) & COUNTER_MASK;
            bytes -= 2;
            newLeft = yms8(ymu8(word >> 8));
            newRight = MONO ? newLeft : yms8(ymu8(word));
            odd = MONO;
        }
        if (newLeft != left || newRight != right) {
            repeatLatched = heldRepeat = false;
            left = newLeft;
            right = newRight;
            levels.push_back(DmaLevelChange{at, newLeft, newRight});
        }
        if (odd || bytes != 0) continue;
        if (!unseenRepeat) {
            frameEndCycle = at;
            break;
        }
        ++frames;
        heldRepeat = repeatLatched;
        address = startRegister;
        bytes = frameLength(startRegister, endRegister);
        repeatLatched = true;
        heldFrameBytes = bytes;
        if (heldRepeat && next <= cycle && cycle - next >= HELD_SKIP_MIN_CYCLES) break;
    }
    nextSampleCycle = next;
    tickRemainder = remainder;
    nextSampleTick = tick;
    fetchAddress = address;
    bytesLeft = bytes;
    latchedWord = word;
    oddByteWaiting = odd;
    if (frameEndCycle != UINT64_MAX) endFrame(frameEndCycle, mfp);
}

void SteDmaSound::playHeldFew(ymu64 cycle) {
    // The samples due, stepped as playWords steps them.
    const PeriodInCycles period = SAMPLE_PERIODS[mode & MODE_RATE];
    ymu64 next = nextSampleCycle;
    ymu64 remainder = tickRemainder;
    ymu64 quotient = next - (remainder != 0 ? 1 : 0);
    ymu64 samples = 0;
    while (next <= cycle) {
        remainder += period.part;
        quotient += period.whole;
        if (remainder >= STE_SOUND_CLOCK) {
            remainder -= STE_SOUND_CLOCK;
            ++quotient;
        }
        next = quotient + (remainder != 0 ? 1 : 0);
        ++samples;
    }
    nextSampleCycle = next;
    tickRemainder = remainder;
    nextSampleTick += samples * TICKS_PER_SAMPLE[mode & MODE_RATE];
    // The frame's samples still to come: a mono byte each (the odd one
    // waiting counts), a stereo word each.
    const bool mono = (mode & MODE_MONO) != 0;
    ymu64 left = mono ? ymu64(bytesLeft) + (oddByteWaiting ? 1 : 0) : bytesLeft / 2;
    if (samples >= left) {
        // The frame ends and the same frame is latched again, as often as
        // the samples reach.
        const ymu64 perFrame = mono ? heldFrameBytes : heldFrameBytes / 2;
        const ymu64 past = samples - left;
        const ymu64 whole = perFrame == 1 ? past : past / perFrame;
        frames += 1 + whole;
        fetchAddress = startRegister;
        left = perFrame - (past - whole * perFrame);
        samples = 0;
        bytesLeft = heldFrameBytes;
    }
    // Then `samples` more into a frame with `left` to come (fewer than left).
    const ymu64 remaining = left - samples;
    const bool odd = mono && (remaining & 1) != 0;
    const ymu32 bytes = ymu32(mono ? remaining - (odd ? 1 : 0) : remaining * 2);
    fetchAddress = (fetchAddress + (bytesLeft - bytes)) & COUNTER_MASK;
    bytesLeft = bytes;
    oddByteWaiting = odd;
}

void SteDmaSound::skipHeldFrames(ymu64 cycle) {
    // The last tick whose sample falls at or before cycle: cycleOfSoundTick(t) <= cycle.
    const ymu64 lastTick = cycle / ST_CPU_CLOCK * STE_SOUND_CLOCK + cycle % ST_CPU_CLOCK * STE_SOUND_CLOCK / ST_CPU_CLOCK;
    if (lastTick < nextSampleTick) return;
    const ymu64 ticksPerSample = TICKS_PER_SAMPLE[mode & MODE_RATE];
    const ymu64 samplesPerFrame = (mode & MODE_MONO) ? heldFrameBytes : heldFrameBytes / 2;
    const ymu64 wholeFrames = ((lastTick - nextSampleTick) / ticksPerSample + 1) / samplesPerFrame;
    if (wholeFrames == 0) return;
    frames += wholeFrames;
    scheduleAt(nextSampleTick + wholeFrames * samplesPerFrame * ticksPerSample);
}

ymu64 SteDmaSound::nextEventCycle() const {
    if (!playing) return UINT64_MAX;
    ymu64 samples;
    if (mode & MODE_MONO) {
        samples = ymu64(bytesLeft) + (oddByteWaiting ? 1 : 0);
    } else {
        // A byte left over from mono is dropped at the next sample, and the
        // frame may end right there.
        samples = bytesLeft ? bytesLeft / 2 : 1;
    }
    const ymu64 tick = nextSampleTick + (samples - 1) * TICKS_PER_SAMPLE[mode & MODE_RATE];
    return cycleOfSoundTick(tick);
}

ymu64 SteDmaSound::nextMfpEdgeCycle(const Mfp68901& mfp) const {
    if (!playing) return UINT64_MAX;
    if ((control & CONTROL_REPEAT) && !mfp.seesTimerInputPulse(Mfp68901::TIMER_A) &&
        !mfp.seesGpipPulse(GPIP_SOUND_ACTIVE_PIN))
        return UINT64_MAX;
    return nextEventCycle();
}

void SteDmaSound::startFrame(ymu32 start, ymu32 end) {
    playing = true;
    fetchAddress = start;
    bytesLeft = frameLength(start, end);
}

void SteDmaSound::setLine(bool high, ymu64 cycle, Mfp68901& mfp) {
    if (lineHigh == high) return;
    lineHigh = high;
    lineMoved = true;
    mfp.setTimerInput(Mfp68901::TIMER_A, high, cycle);
    // A colour monitor's detect pin reads 1; the line, XOR-ed in, pulls it to 0 while a frame plays.
    mfp.setGpipInput(GPIP_SOUND_ACTIVE_PIN, !high, cycle);
}

void SteDmaSound::output(yms8 newLeft, yms8 newRight, ymu64 cycle, std::vector<DmaLevelChange>& levels) {
    if (newLeft == left && newRight == right) return;
    repeatLatched = heldRepeat = false;
    left = newLeft;
    right = newRight;
    levels.push_back(DmaLevelChange{cycle, newLeft, newRight});
}

void SteDmaSound::scheduleAt(ymu64 tick) {
    nextSampleTick = tick;
    nextSampleCycle = cycleOfSoundTick(tick);
    tickRemainder = tick % STE_SOUND_CLOCK * ST_CPU_CLOCK % STE_SOUND_CLOCK;
}

void SteDmaSound::scheduleNext() {
    // cycleOfSoundTick(t) is ceil(t x CPU clock / sound clock): from one
    // sample to the next the quotient grows by the period's whole cycles
    // and a carry of the remainders.
    const PeriodInCycles& period = SAMPLE_PERIODS[mode & MODE_RATE];
    const ymu64 quotient = nextSampleCycle - (tickRemainder != 0 ? 1 : 0);
    ymu64 remainder = tickRemainder + period.part;
    ymu64 next = quotient + period.whole;
    if (remainder >= STE_SOUND_CLOCK) {
        remainder -= STE_SOUND_CLOCK;
        ++next;
    }
    nextSampleTick += TICKS_PER_SAMPLE[mode & MODE_RATE];
    tickRemainder = remainder;
    nextSampleCycle = next + (remainder != 0 ? 1 : 0);
}

void SteDmaSound::playSample(const StMemory& memory, Mfp68901& mfp, std::vector<DmaLevelChange>& levels) {
    const ymu64 cycle = nextSampleCycle;
    const bool stereo = !(mode & MODE_MONO);
    if (stereo && oddByteWaiting) {
        // Mono turned stereo between the two bytes of a word: left stays on even bytes.
        oddByteWaiting = false;
        if (playing && bytesLeft == 0) endFrame(cycle, mfp);
    }
    yms8 newLeft, newRight;
    if (oddByteWaiting) {
        newLeft = newRight = yms8(ymu8(latchedWord));
        oddByteWaiting = false;
    } else if (playing) {
        latchedWord = memory.alignedRamWord(fetchAddress & StMemory::RAM_MASK);  // even: the same word as ramWord
        fetchAddress = (fetchAddress + 2) & COUNTER_MASK;
        bytesLeft -= 2;
        newLeft = yms8(ymu8(latchedWord >> 8));
        newRight = stereo ? yms8(ymu8(latchedWord)) : newLeft;
        oddByteWaiting = !stereo;
    } else {
        // The last sample has sounded for its period: the converter falls to 0.
        output(0, 0, cycle, levels);
        clockRunning = false;
        nextSampleCycle = UINT64_MAX;
        return;
    }
    output(newLeft, newRight, cycle, levels);
    if (playing && bytesLeft == 0 && !oddByteWaiting) endFrame(cycle, mfp);
    scheduleNext();
}

void SteDmaSound::endFrame(ymu64 cycle, Mfp68901& mfp) {
    ++frames;
    if ((control & CONTROL_REPEAT) && !mfp.seesTimerInputPulse(Mfp68901::TIMER_A) &&
        !mfp.seesGpipPulse(GPIP_SOUND_ACTIVE_PIN)) {
        --frames;  // restartUnseen counts it
        restartUnseen();
        return;
    }
    repeatLatched = heldRepeat = false;
    setLine(false, cycle, mfp);
    if (control & CONTROL_REPEAT) {
        // Repeat re-reads the registers at once: the next frame starts at the same cycle.
        startFrame(startRegister, endRegister);
        setLine(true, cycle, mfp);
    } else {
        control = ymu8(control & ~CONTROL_PLAY);
        playing = false;
    }
}

void SteDmaSound::restartUnseen() {
    // The line drops and rises at this one cycle: a pulse that leaves the
    // MFP as it was, so it is not told (nor brought up to this cycle, which
    // its next access does alike). The MFP's configuration now is the one
    // the pulse meets: the bus brings the DMA up to date before every MFP
    // access.
    ++frames;
    heldRepeat = repeatLatched;
    startFrame(startRegister, endRegister);
    repeatLatched = true;
    heldFrameBytes = bytesLeft;
}

void SteDmaSound::stop(ymu64 cycle, Mfp68901& mfp, std::vector<DmaLevelChange>& levels) {
    repeatLatched = heldRepeat = false;
    playing = false;
    oddByteWaiting = false;
    clockRunning = false;
    nextSampleCycle = UINT64_MAX;
    output(0, 0, cycle, levels);
    setLine(false, cycle, mfp);
}

ymu8 SteDmaSound::readByte(ymu32 offset) const {
    switch (offset) {
        case CONTROL: return control;
        case START_HIGH: return ymu8(startRegister >> 16);
        case START_MIDDLE: return ymu8(startRegister >> 8);
        case START_LOW: return ymu8(startRegister);
        case COUNTER_HIGH: return ymu8(counter() >> 16);
        case COUNTER_MIDDLE: return ymu8(counter() >> 8);
        case COUNTER_LOW: return ymu8(counter());
        case END_HIGH: return ymu8(endRegister >> 16);
        case END_MIDDLE: return ymu8(endRegister >> 8);
        case END_LOW: return ymu8(endRegister);
        case MODE: return mode;
        default: return 0;
    }
}

namespace {

// One byte of a 22-bit frame address: the high byte keeps 6 bits, the low byte loses bit 0.
ymu32 withAddressByte(ymu32 address, int shift, ymu8 value) {
    const ymu32 placed = ymu32(value) << shift & SteDmaSound::ADDRESS_BITS;
    return (address & ~(0xFFu << shift)) | placed;
}

}  // namespace

bool SteDmaSound::writeByte(ymu32 offset, ymu8 value, ymu64 cycle, Mfp68901& mfp,
                            std::vector<DmaLevelChange>& levels) {
    lineMoved = false;
    repeatLatched = heldRepeat = false;  // a new frame, mode or stop: nothing is known to repeat
    switch (offset) {
        case CONTROL: {
            const ymu8 bits = ymu8(value & CONTROL_BITS);
            if (!playing && (bits & CONTROL_PLAY)) {
                if (startRegister == endRegister && !(bits & CONTROL_REPEAT)) {
                    // An empty frame played once stops at once, with no frame-end edge.
                    control = ymu8(bits & ~CONTROL_PLAY);
                    break;
                }
                control = bits;
                startFrame(startRegister, endRegister);
                oddByteWaiting = false;
                if (!clockRunning) {
                    clockRunning = true;
                    scheduleAt(soundTickAtOrAfter(cycle));
                }
                setLine(true, cycle, mfp);
            } else {
                control = bits;
                // Clearing only the repeat bit lets the frame finish.
                if (playing && !(bits & CONTROL_PLAY)) stop(cycle, mfp, levels);
            }
            break;
        }
        case START_HIGH: startRegister = withAddressByte(startRegister, 16, value); break;
        case START_MIDDLE: startRegister = withAddressByte(startRegister, 8, value); break;
        case START_LOW: startRegister = withAddressByte(startRegister, 0, value); break;
        case END_HIGH: endRegister = withAddressByte(endRegister, 16, value); break;
        case END_MIDDLE: endRegister = withAddressByte(endRegister, 8, value); break;
        case END_LOW: endRegister = withAddressByte(endRegister, 0, value); break;
        case MODE: mode = ymu8(value & MODE_BITS); break;
        default: break;  // the counter, even bytes and empty addresses take nothing
    }
    return lineMoved;
}
