// The song object: one loaded song, its playback state, the sample
// engines' state and the chip emulator. Reached from outside the library
// only through the handle functions of songHandle.h.
#ifndef CHIPTOON_SONGPLAYER_H
#define CHIPTOON_SONGPLAYER_H

#include "ChipEmulator.h"
#include "ReadCursor.h"
#include "SongTypes.h"
#include "songHandle.h"
#include "ymTypes.h"

struct SongPlayer {
    enum { MAX_TRACKER_VOICES = 8, TRACKER_VOLUME_LEVELS = 64 };

    yms32 songEnded;
    ChipEmulator chip;
    const char* errorText;
    SongKind kind;
    yms32 frameCount;
    yms32 loopFrame;
    yms32 currentFrame;
    yms32 drumCount;
    DrumSample* drums;
    ymu8* fileData;
    ymu8* frameData;
    yms32 loopMode;
    yms32 fileSize;
    yms32 frameRate;
    ymu32 attributes;
    yms32 ready;
    yms32 paused;
    yms32 frameSize;
    yms32 frameSamplePos;
    yms32 outputRate;
    char* nameText;
    char* authorText;
    char* commentText;
    char* typeText;
    char* playerText;
    yms32 mixRepeatsLeft;
    yms32 mixBlockCount;
    MixBlock* mixBlocks;
    yms32 mixBlockIndex;
    ymu8* mixSamples;
    ymu8* mixBlockData;
    ymu32 mixBlockEnd;
    ymu32 mixStep;
    ymu32 mixPos;
    yms32 voiceCount;
    TrackerVoice voices[MAX_TRACKER_VOICES];
    yms32 trackerSamplesLeft;
    yms16 trackerVolumeTable[TRACKER_VOLUME_LEVELS][256];
    yms32 trackerFreqShift;

    explicit SongPlayer(yms32 outputRate);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // --- playback (song/SongPlayer.cpp) ---
    // Fills count samples: silence when empty, halted or ended. Returns 0
    // only once a song without loop mode has ended.
    yms32 render(ymsample* buffer, yms32 count);
    void play();
    void pause();
    // Pauses and rewinds to the start.
    void stop();
    void setLoopMode(yms32 on);
    const char* getLastError() const;
    void setLastError(const char* text);
    // 1 when the fixed-width types have the sizes the code assumes.
    yms32 checkTypeSizes();
    ymu32 positionMs() const;
    ymu32 durationMs() const;
    // Moves to ms (the start when ms is not below the duration); returns
    // the position reached, 0 when the song cannot seek.
    ymu32 seekMs(ymu32 ms);
    ymu32 isSeekable() const;
    void getInfo(SongInfo* out) const;
    void setFrameRate(yms32 rate);
    void setAttributes(ymu32 bits);
    ymu32 getAttributes() const;
    void setSeekable(yms32 on);

    // --- loading (loader/SongLoader.cpp) ---
    bool loadFile(const char* path);
    bool loadMemory(const void* data, yms32 size);
    void unload();
    bool decodeLoadedBytes();
    bool decodeSong();
    bool deInterleave();
    // Sets the message and releases drums, texts and Digi-Mix data.
    bool failDecode(const char* message);
    bool decodeRegisterDump14(SongKind songKind, const char* typeName, const char* comment);
    bool decodeYm3b();
    bool decodeYm5Or6(bool isYm6);
    // Name, author and comment; false when a copy cannot be allocated.
    bool readSongTexts(ReadCursor& cursor);

    // --- LH5 depacking (loader/LhaMember.cpp) ---
    bool depackFile();

    // --- sample formats (loader/SampleSongFormats.cpp) ---
    bool decodeDigiMix();
    bool decodeTracker(bool isYmt2);

    // --- register-frame player (song/FramePlayer.cpp) ---
    void playFrame();
    void playEffectSlot(yms32 codeByte, yms32 predivisorByte, yms32 countByte);

    // --- Digi-Mix player (song/DigiMixPlayer.cpp) ---
    void renderDigiMix(ymsample* buffer, yms32 count);
    void nextMixBlock();
    void loadMixBlock(yms32 index);
    // Long blocks are played in chunks; these walk them.
    bool mixChunkIsLast() const;
    bool nextMixChunk();
    // Moves to the next block that has samples, wrapping at the list end.
    void enterNextMixBlock();

    // --- tracker mixer (song/TrackerMixer.cpp) ---
    // Returns false when the scratch buffer for interleaved frames is missing.
    bool initTracker(yms32 masterVolume);
    void renderTracker(ymsample* buffer, yms32 count);
    void readTrackerFrame();
    void mixVoice(TrackerVoice& voice, ymsample* buffer, yms32 count);
    // Position step per output sample of a voice at this frequency.
    ymu32 trackerStep(yms32 frequency) const;
    // Output samples (at most `most`) produced while a position advancing
    // by step stays below limit; shared by both sample engines.
    static yms32 stepsBelow(ymu64 position, ymu64 limit, ymu32 step, yms32 most);
};

#endif
