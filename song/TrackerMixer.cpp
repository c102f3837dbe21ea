// Tracker mixer: up to 8 sample voices driven by 4-byte frame entries,
// resampled with linear interpolation and scaled through a volume table.
#include <stdlib.h>
#include <string.h>

#include "SongPlayer.h"

namespace {

const yms32 TRACKER_TICK = 882;  // output samples per tracker frame
const yms32 ENTRY_BYTES = 4;
const ymu8 KEEP_SAMPLE = 0xFF;   // entry byte 0: go on with the current sample
const yms32 VOLUME_MASK = 0x3F;
const yms32 LOOP_FLAG = 0x40;
const yms32 SAMPLE_ZERO = 128;   // sample bytes are unsigned around 128
const yms32 SAMPLE_VALUES = 256;
const yms32 VOLUME_DIVISOR = 64;
const yms32 FULL_SCALE = 256;
const yms32 PERCENT = 100;
const yms32 POSITION_BITS = 16;
const ymu64 POSITION_ONE = ymu64(1) << POSITION_BITS;
const yms32 FRACTION_PRODUCT_SHIFT = 32;
// A 16.16 position addresses at most 65535 whole bytes below 2^32.
const ymu32 MAX_PLAYABLE_BYTES = 0xFFFF;

// Adds one voice's interpolated samples into out; the caller keeps every
// position of the run below the last byte, so byte i + 1 is always inside
// the sample.
//
// The position is carried as a byte index and a 32-bit fraction (the 16
// fractional bits moved to the top), so one add and one add-with-carry
// advance it and the fraction is ready for the multiply:
// (d x fraction) >> 32 equals (d x (p AND 0xFFFF)) >> 16.
void mixInterpolated(ymsample* out, yms32 count, const ymu8* data, const yms16* row,
                     ymu64 position, ymu32 step) {
    ymu64 index = position >> POSITION_BITS;
    ymu32 fraction = static_cast<ymu32>(position) << POSITION_BITS;
    const ymu64 indexStep = step >> POSITION_BITS;
    const ymu32 fractionStep = step << POSITION_BITS;
#pragma GCC unroll 4
    for (yms32 k = 0; k < count; ++k) {
        yms64 first = row[data[index]];
        yms64 second = row[data[index + 1]];
        // Exact in 64 bits; the arithmetic shift rounds toward minus infinity.
        yms64 value = first + (((second - first) * yms64(fraction)) >> FRACTION_PRODUCT_SHIFT);
        // 16-bit wrap-around sum, done on unsigned values.
        out[k] = static_cast<ymsample>(static_cast<ymu16>(ymu16(out[k]) + ymu16(value)));
        ymu32 nextFraction = fraction + fractionStep;
        index += indexStep + (nextFraction < fraction);
        fraction = nextFraction;
    }
}

}  // namespace

yms32 SongPlayer::stepsBelow(ymu64 position, ymu64 limit, ymu32 step, yms32 most) {
    if (position >= limit) return 0;
    if (step == 0) return most;
    ymu64 steps = (limit - position + step - 1) / step;
    return steps < ymu64(most) ? static_cast<yms32>(steps) : most;
}

ymu32 SongPlayer::trackerStep(yms32 frequency) const {
    if (outputRate <= 0) return 0;
    double step = double(ymu64(1) << trackerFreqShift) * (double(frequency) * double(POSITION_ONE)) /
                  double(outputRate);
    // The value is below 2^63 for every frequency, shift and positive rate;
    // keeping its low 32 bits is the unsigned 32-bit reading of it.
    return static_cast<ymu32>(static_cast<ymu64>(step));
}

bool SongPlayer::initTracker(yms32 masterVolume) {
    for (TrackerVoice& voice : voices) voice.active = 0;
    trackerSamplesLeft = 0;

    yms64 scale = 0;
    if (voiceCount > 0) scale = yms64(FULL_SCALE) * masterVolume / (yms64(PERCENT) * voiceCount);
    for (yms32 volume = 0; volume < TRACKER_VOLUME_LEVELS; ++volume) {
        for (yms32 value = 0; value < SAMPLE_VALUES; ++value) {
            trackerVolumeTable[volume][value] =
                static_cast<yms16>(yms64(value - SAMPLE_ZERO) * volume * scale / VOLUME_DIVISOR);
        }
    }

    if (!(attributes & SongAttributes::Interleaved)) return true;
    if (frameCount > 0 && voiceCount > 0) {
        size_t rowBytes = size_t(ENTRY_BYTES) * size_t(voiceCount);
        size_t frames = size_t(frameCount);
        ymu8* scratch = static_cast<ymu8*>(malloc(rowBytes * frames));
        if (!scratch) return false;
        for (size_t frame = 0; frame < frames; ++frame) {
            for (size_t column = 0; column < rowBytes; ++column) {
                scratch[frame * rowBytes + column] = frameData[column * frames + frame];
            }
        }
        memcpy(frameData, scratch, rowBytes * frames);
        free(scratch);
    }
    attributes &= ~ymu32(SongAttributes::Interleaved);
    return true;
}

void SongPlayer::readTrackerFrame() {
    // Seeking sets the frame from the time; never read outside the frames.
    if (currentFrame < 0 || currentFrame >= frameCount) currentFrame = 0;
    const ymu8* entry = frameData + size_t(currentFrame) * size_t(voiceCount) * ENTRY_BYTES;
    for (yms32 v = 0; v < voiceCount; ++v, entry += ENTRY_BYTES) {
        TrackerVoice& voice = voices[v];
        voice.frequency = entry[2] * 256 + entry[3];
        if (voice.frequency == 0) {
            voice.active = 0;
            continue;
        }
        voice.volume = entry[1] & VOLUME_MASK;
        voice.loop = entry[1] & LOOP_FLAG;
        if (entry[0] == KEEP_SAMPLE) continue;
        // A sample the song does not have, or one without bytes, silences
        // the voice just as a frequency of 0 does.
        if (entry[0] >= drumCount || drums[entry[0]].size == 0 || !drums[entry[0]].data) {
            voice.active = 0;
            continue;
        }
        const DrumSample& sample = drums[entry[0]];
        voice.active = 1;
        voice.sampleData = sample.data;
        voice.sampleSize = sample.size;
        voice.repeatLength = sample.repeatLength;
        voice.position = 0;
    }
    currentFrame += 1;
    if (currentFrame >= frameCount) {
        currentFrame = 0;
        if (!loopMode) songEnded = 1;
    }
}

void SongPlayer::mixVoice(TrackerVoice& voice, ymsample* buffer, yms32 count) {
    const ymu32 step = trackerStep(voice.frequency);
    const yms16* row = trackerVolumeTable[voice.volume & VOLUME_MASK];
    ymu32 playable = voice.sampleSize < MAX_PLAYABLE_BYTES ? voice.sampleSize : MAX_PLAYABLE_BYTES;
    if (playable == 0 || !voice.sampleData) {
        voice.active = 0;
        return;
    }
    ymu32 repeat = voice.repeatLength < playable ? voice.repeatLength : playable;
    const ymu64 end = ymu64(playable) << POSITION_BITS;
    const ymu64 back = ymu64(repeat) << POSITION_BITS;
    const ymu64 lastByte = end - POSITION_ONE;  // from here on there is no next byte
    const yms16 lastValue = row[voice.sampleData[playable - 1]];
    ymu64 position = voice.position;

    while (count > 0) {
        yms32 interpolated = stepsBelow(position, lastByte, step, count);
        mixInterpolated(buffer, interpolated, voice.sampleData, row, position, step);
        position += ymu64(step) * ymu32(interpolated);
        buffer += interpolated;
        count -= interpolated;

        // The last byte lasts at most a few samples: no run set-up for it.
        for (; count > 0 && position < end; --count, position += step) {
            *buffer = static_cast<ymsample>(static_cast<ymu16>(ymu16(*buffer) + ymu16(lastValue)));
            ++buffer;
        }

        if (position < end) continue;  // only when the stretch is done
        if (!voice.loop || back == 0) {
            voice.active = 0;
            return;
        }
        // Jump back by the repeat length as often as the overshoot needs.
        ymu64 overshoot = position - end;
        position = end - back + (overshoot < back ? overshoot : overshoot % back);
    }
    voice.position = static_cast<ymu32>(position);
}

void SongPlayer::renderTracker(ymsample* buffer, yms32 count) {
    if (count <= 0) return;
    memset(buffer, 0, size_t(count) * sizeof(ymsample));
    if (songEnded) return;
    while (count > 0) {
        if (trackerSamplesLeft <= 0) {
            readTrackerFrame();
            if (songEnded) return;
            trackerSamplesLeft = TRACKER_TICK;
        }
        yms32 run = trackerSamplesLeft < count ? trackerSamplesLeft : count;
        trackerSamplesLeft -= run;
        for (yms32 v = 0; v < voiceCount; ++v) {
            if (voices[v].active) mixVoice(voices[v], buffer, run);
        }
        buffer += run;
        count -= run;
    }
}
