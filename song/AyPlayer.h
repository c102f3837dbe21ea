// The .ay engine: runs one song of a ZXAYEMUL file as Z80 code on the
// emulated ZX Spectrum 128 (or the Amstrad CPC, when the program's first
// port writes are the CPC's), and renders the AY with the program's
// register writes placed at their exact output samples, the Spectrum's
// beeper mixed in as a one-bit voice.
//
// Time: output sample n starts at T-state floor(n x clock / 44,100),
// counted from the start of the stub (the start of init), the clock being
// the machine's Z80 (AyTime.h); a write at T-state t takes effect before
// the first sample whose start is above t. The beeper's level is averaged
// over each sample's T-states exactly.
//
// Stereo: three more chips, each sounding one channel (the program's
// level writes to the other two reach it as 0), start once a stereo
// render with ABC or ACB panning asks for them; the side channel goes to
// its side at twice its level, the centre one and the beeper at once to
// both, so that (left + right) / 2 is the mono mix. The mono render is the
// one chip's plain mix plus the beeper.
#ifndef CHIPTOON_AYPLAYER_H
#define CHIPTOON_AYPLAYER_H

#include <vector>

#include "AmstradCpc.h"
#include "AyPorts.h"
#include "AyProgram.h"
#include "ChipEmulator.h"
#include "DcOffsetFilter.h"
#include "DecodedSong.h"
#include "SongEngine.h"
#include "WriteTrace.h"
#include "ZxBeeper.h"
#include "ZxSpectrum128.h"
#include "ymTypes.h"

struct AyPlayer {
    using Plays = AyData;
    // The chip this engine drives; SongPlayer makes its chip of this type.
    static constexpr ChipType CHIP_TYPE = ChipType::AY38910;
    // The largest run of samples between two runs of the machine.
    enum { MAX_BLOCK = 4096, MESSAGE_SIZE = 192, CHANNELS = ChipEmulator::CHANNEL_COUNT };
    enum : ymu32 {
        MAX_SEEK_MS = 20 * 60 * 1000,
        // How far the Spectrum runs at a track start to see which machine's
        // ports the program writes (chosen: a second is many frames of
        // any player, and the run is not lost: its writes are played).
        MACHINE_PROBE_MS = 1000,
        // Output samples a frame of 1/50 s lasts (AY.md 5: lengths count 1/50 s).
        SAMPLES_PER_FRAME = 44100 / 50,
    };

    ChipEmulator* chip;                // borrowed: the mono mix
    const DecodedSong* song;           // borrowed
    const StateAcrossLoads* settings;  // borrowed: the song object's, for the panning
    const AyData* ay;                  // song's payload
    ZxSpectrum128* spectrum;           // owned (malloc, built on first use); null when memory ran out
    AmstradCpc* cpc;                   // owned, the same
    bool spectrumBuilt, cpcBuilt;
    AyMachineType machine;             // the current track's
    ymu64 cpuClock;                    // its Z80's clock
    yms32 currentTrack;                // from 1
    ymu64 samplePosition;              // samples since init started
    std::vector<AyMemoryBlock> blocks;  // the track's, pointing into the song's bytes
    std::vector<AyRegisterWrite> logged, pending;  // the machine's AY log; pending not yet applied
    size_t pendingStart;
    std::vector<BeeperChange> beeperLogged, beeperPending;
    size_t beeperStart;
    ymu8 beeperLevel;                  // the level the samples have reached
    bool beeperHeard;                  // a change seen since the track start: mix the beeper
    DcOffsetFilter beeperDc;           // the beeper's output is AC coupled like the chip's
    ymu64 stopSample;                  // where the tune stopped or faulted (UINT64_MAX while it plays)
    bool ended;                        // it stopped, faulted or could not start
    // The per-channel chips of the stereo render, started on its first use
    // and then kept in step with the mono chip.
    bool channelsLive;
    ChipEmulator channelChip[CHANNELS];
    std::vector<RegisterWrite> blockWrites;
    std::vector<RegisterWrite> channelWrites;
    std::vector<ymsample> scratch;     // the mono chip's and the channels' samples
    std::vector<yms32> beeperMix;      // the beeper's part of each sample
    std::vector<yms32> beeperLevels;   // a sample's level by its T-states high, for both sample lengths
    WriteTrace* trace;                 // borrowed; null when not recording
    char faultText[MESSAGE_SIZE];      // "" or why the track ended by itself: it stopped, faulted or could not start

    // Sets the chip's clock to the machine's AY clock and starts the default song.
    AyPlayer(ChipEmulator& chip, const DecodedSong& song, const StateAcrossLoads& carried);
    ~AyPlayer();
    AyPlayer(const AyPlayer&) = delete;
    AyPlayer& operator=(const AyPlayer&) = delete;

    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd atEnd) {
        return renderFrames(buffer, count, 1, atEnd);
    }
    SongProgress renderStereo(ymsample* frames, yms32 count, AtSongEnd atEnd) {
        return renderFrames(frames, count, 2, atEnd);
    }
    void rewind() { startTrack(currentTrack); }
    // Renders the track to ms without output: on from the position when ms
    // lies ahead, from init on a fresh machine when it lies behind, so the
    // samples after it are those of an unbroken run. A position at or past
    // a known duration, or past MAX_SEEK_MS in a song of unknown length,
    // goes to the start. Returns the position reached.
    ymu32 seekMs(ymu32 ms);
    ymu32 positionMs() const;
    bool canSeek() const { return true; }
    yms32 trackCount() const { return ay->songCount; }
    void startTrack(yms32 track);
    void keep(StateAcrossLoads&) const {}
    yms32 track() const { return currentTrack; }
    ymu32 trackDurationMs(const SongFacts&, yms32 number) const;
    void traceWrites(WriteTrace* into) { trace = into; }
    const char* endMessage() const { return faultText; }
    const char* unemulatedText() const { return ""; }
    // "machine": "ZX Spectrum 128" or "Amstrad CPC", the current track's;
    // "" for other keys.
    const char* metadataText(const char* key) const;
    // Track number's name from the song table (trimmed, Latin-1 as in the
    // file; "" when it has none or is out of range).
    const char* trackName(yms32 number) const {
        return number >= 1 && number <= trackCount() ? ay->songs[number - 1].nameText : "";
    }
    // "ZX AY" or "CPC AY", by the machine the current track runs on.
    const char* typeText() const { return ayTypeText(machine == AyMachineType::AmstradCpc ? AY_MACHINE_CPC : AY_MACHINE_SPECTRUM); }

    // Samples of the track's length (without the fade), and with it; 0 when unknown.
    ymu64 lengthSamples(yms32 number) const;
    ymu64 durationSamples(yms32 number) const;

  private:
    SongProgress renderFrames(ymsample* out, yms32 count, yms32 channels, AtSongEnd atEnd);
    // Renders count samples from the position (no checks); out null renders into scratch.
    void renderBlock(ymsample* out, yms32 count, yms32 channels);
    bool startMachine(AyMachineType type, const AyProgram& program);
    void runMachineTo(ymu64 sampleEnd);
    void noteEnd();
    // The beeper's part of each sample into mix; false, leaving mix
    // alone, while it has never sounded.
    bool mixBeeper(yms32* mix, yms32 count);
    void startChannels();
};

#endif
