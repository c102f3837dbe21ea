// The SNDH engine: runs the file's 68000 program on an emulated Atari ST
// (machine/st/AtariSt, driven by SndhReplay) and renders the chip with the program's register
// writes placed at their exact output samples.
//
// Time: output sample n starts at CPU cycle floor(n x 8,021,247 / 44,100),
// counted from the start of INIT. Sample n sounds every write made at a
// cycle before its start: a write at cycle c takes effect before the first
// sample whose start is above c (sampleAfterCycle). Both mappings are exact
// integer arithmetic, so nothing drifts however long a song plays.
#ifndef CHIPTOON_SNDHPLAYER_H
#define CHIPTOON_SNDHPLAYER_H

#include <vector>

#include "AtariSt.h"
#include "ChipEmulator.h"
#include "YmPorts.h"
#include "DecodedSong.h"
#include "SndhHeader.h"
#include "SndhReplay.h"
#include "SndhTime.h"
#include "SongEngine.h"
#include "SteOutputStage.h"
#include "SteSoundLog.h"
#include "WriteTrace.h"
#include "ymConstants.h"
#include "ymTypes.h"

struct AtariSt;

struct SndhPlayer {
    using Plays = SndhData;
    // The largest run of samples between two runs of the machine.
    enum { MAX_BLOCK = 4096, MESSAGE_SIZE = 192 };
    enum : ymu32 { MAX_SEEK_MS = 20 * 60 * 1000 };

    ChipEmulator* chip;        // borrowed
    const DecodedSong* song;   // borrowed
    const StateAcrossLoads* settings;  // borrowed: the song object's, for the machine choice
    const SndhData* sndh;      // song's payload
    AtariSt* machine;          // borrowed from the song object (SndhMachine); null when memory ran out
    SndhReplay replay;         // INIT and PLAY on the machine
    yms32 currentTrack;
    ymu64 samplePosition;      // samples since INIT started
    std::vector<YmRegisterWrite> logged;    // the machine's log, taken after each run
    std::vector<YmRegisterWrite> pending;   // logged, not yet applied, in cycle order
    size_t pendingStart;       // pending[0 .. pendingStart) are applied
    WriteTrace* trace;         // borrowed; null when not recording
    bool onSte;                // the current track runs on an STE, not a plain ST
    SteSoundLog steLog;        // the machine's STE sound records, taken after each run
    SteOutputStage output;     // YM and DMA through the LMC1992 to left and right
    bool bootStatePending;     // the chip has not yet taken the registers the machine booted with
    bool faulted;              // the program stopped: the song has ended
    char faultText[MESSAGE_SIZE];          // "" or the fault, with its address
    mutable char unemulated[MESSAGE_SIZE];  // what unemulatedText() last built

    // Sets the chip's clock to the ST's YM clock and starts the default
    // track; the caller then resets the chip.
    SndhPlayer(ChipEmulator& chip, const DecodedSong& song, const StateAcrossLoads& carried);
    SndhPlayer(const SndhPlayer&) = delete;
    SndhPlayer& operator=(const SndhPlayer&) = delete;

    // count samples of the machine's sound as the program drives it: the
    // mono mix-down of renderStereo's. Ended when a track with a known
    // duration played with AtSongEnd::Stop reaches it, and when the program
    // faults (faultText says how); the rest of the buffer is then silence.
    SongProgress render(ymsample* buffer, yms32 count, AtSongEnd atEnd) {
        return renderFrames(buffer, count, 1, atEnd);
    }
    // The same as count interleaved left/right frames.
    SongProgress renderStereo(ymsample* frames, yms32 count, AtSongEnd atEnd) {
        return renderFrames(frames, count, 2, atEnd);
    }
    // The current track from INIT, on a fresh machine.
    void rewind() { startTrack(currentTrack); }
    // Runs the track to ms without rendering (the registers reach the
    // chip): on from the position when ms lies ahead, from INIT on a fresh
    // machine when it lies behind. A position at or past a known duration,
    // or past MAX_SEEK_MS in a track of unknown duration, goes to the start
    // (each second sought costs emulating it). Returns the position reached.
    ymu32 seekMs(ymu32 ms);
    ymu32 positionMs() const;
    bool canSeek() const { return machine != nullptr; }
    yms32 trackCount() const { return sndh->header.trackCount; }
    void startTrack(yms32 track);
    void keep(StateAcrossLoads&) const {}
    yms32 track() const { return currentTrack; }
    ymu32 trackDurationMs(const SongFacts&, yms32 number) const;
    void traceWrites(WriteTrace* into) { trace = into; }

    // The hardware the program touched that is not emulated or not played,
    // as a short English text ("" when none).
    const char* unemulatedText() const;
    // "machine": "ST" or "STE", the machine the track runs on; "stesound":
    // what of the STE's sound it used ("DMA", "microwire", "DMA and
    // microwire", or ""); "" for other keys.
    const char* metadataText(const char* key) const;
    // The program's fault, "" when it has not faulted.
    const char* endMessage() const { return faultText; }
    // The samples of track's known duration, 0 when unknown.
    ymu64 durationSamples(yms32 number) const;

  private:
    SongProgress renderFrames(ymsample* out, yms32 count, yms32 channels, AtSongEnd atEnd);
    // Runs the machine to the start of sample `end` and moves its log into pending.
    void runMachineTo(ymu64 end);
    void noteFault();
    // Sets the chip's registers to those the OS left at boot (the mixer at
    // $C0), once per start, before the first sample or seek: what the
    // program reads back is what sounds. Not a write of the program, so
    // not traced.
    void takeBootState();
};

#endif
