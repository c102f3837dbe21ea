#include "EnvelopePasses.h"

namespace chipruns {

namespace {

const ymu32 ENVELOPE_STEP_MASK = (1u << ENVELOPE_INDEX_SHIFT) - 1;
// Steps above a third of one of the 32 levels make runs of a sample or
// two: the per-sample pass pays better.
const ymu32 ENVELOPE_RUN_MAX_STEP = (1u << ENVELOPE_INDEX_SHIFT) / 3;

// By runs: the level holds while the position keeps its step index and
// the buzzer does not restart; a carry past 2^32 can only come with the
// last advance of a run.
template <Heard heard>
void envelopeRuns(ChipEmulator& chip, ymu16* levels, yms32 n) {
    ymu32 position = chip.envelopePosition;
    yms32 phase = chip.envelopePhase, buzzerPosition = chip.syncBuzzerPosition;
    const ymu32 step = chip.envelopeStep;
    const yms32 buzzerStep = chip.syncBuzzerStep;
    yms32 level = chip.envelopeLevel;
    // The sync buzzer restarts the envelope each time its 31-bit position
    // passes below zero: the runs of a block of 2^31. Both counts go down
    // run by run.
    const BlockRuns levelRuns(step, ENVELOPE_STEP_MASK);
    const BlockRuns restarts(static_cast<ymu32>(buzzerStep), SYNC_BUZZER_POSITION_MASK);
    yms32 toLevelEnd = levelRuns.first(position), toRestart = restarts.first(static_cast<ymu32>(buzzerPosition));
    for (yms32 i = 0; i < n;) {
        yms32 length = shortest(shortest(toLevelEnd, toRestart), n - i);
        level = envelopeLevelAt(chip, position, phase);
        if (heard == Heard::YES) fillRun(levels + i, length, static_cast<ymu16>(level));
        ymu64 advanced = position + static_cast<ymu64>(step) * static_cast<ymu32>(length);
        position = static_cast<ymu32>(advanced);
        if (advanced >> 32) phase = 1;
        ymu32 buzzerAdvanced = static_cast<ymu32>(buzzerPosition) + static_cast<ymu32>(buzzerStep) * static_cast<ymu32>(length);
        buzzerPosition = static_cast<yms32>(buzzerAdvanced);
        toLevelEnd -= length;
        toRestart -= length;
        if (toRestart == 0) {
            position = 0;
            phase = 0;
            buzzerPosition &= SYNC_BUZZER_POSITION_MASK;
            toRestart = restarts.next(static_cast<ymu32>(buzzerPosition));
            toLevelEnd = levelRuns.next(position);
        } else if (toLevelEnd == 0) {
            toLevelEnd = levelRuns.next(position);
        }
        i += length;
    }
    chip.envelopeLevel = level;
    chip.envelopePosition = position;
    chip.envelopePhase = phase;
    chip.syncBuzzerPosition = buzzerPosition;
}

// Sample by sample, for envelope periods so short that runs would be a sample long.
template <Heard heard>
void envelopeSamples(ChipEmulator& chip, ymu16* levels, yms32 n) {
    for (yms32 i = 0; i < n; ++i) {
        chip.envelopeLevel = envelopeLevelAt(chip, chip.envelopePosition, chip.envelopePhase);
        if (heard == Heard::YES) levels[i] = static_cast<ymu16>(chip.envelopeLevel);
        advanceEnvelope(chip.envelopePosition, chip.envelopeStep, chip.envelopePhase);
        advanceSyncBuzzer(chip.syncBuzzerPosition, chip.syncBuzzerStep, chip.envelopePosition, chip.envelopePhase);
    }
}

// Nobody listens and no buzzer restarts it: jump n advances at once.
void skipEnvelope(ChipEmulator& chip, yms32 n) {
    ymu64 lastStart = chip.envelopePosition + static_cast<ymu64>(chip.envelopeStep) * static_cast<ymu32>(n - 1);
    ymu64 end = lastStart + chip.envelopeStep;
    yms32 lastPhase = (lastStart >> 32) ? 1 : chip.envelopePhase;
    chip.envelopeLevel = envelopeLevelAt(chip, static_cast<ymu32>(lastStart), lastPhase);
    chip.envelopePosition = static_cast<ymu32>(end);
    if (end >> 32) chip.envelopePhase = 1;
}

template <Heard heard>
void envelopeBySteps(ChipEmulator& chip, ymu16* levels, yms32 n) {
    if (chip.envelopeStep > ENVELOPE_RUN_MAX_STEP)
        envelopeSamples<heard>(chip, levels, n);
    else
        envelopeRuns<heard>(chip, levels, n);
}

}  // namespace

void renderEnvelope(ChipEmulator& chip, Heard heard, ymu16* levels, yms32 n) {
    if (heard == Heard::YES)
        envelopeBySteps<Heard::YES>(chip, levels, n);
    else if (chip.syncBuzzerStep == 0)
        skipEnvelope(chip, n);
    else
        envelopeBySteps<Heard::NO>(chip, levels, n);
}

}  // namespace chipruns
