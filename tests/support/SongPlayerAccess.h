// Tests' way into a song object's engine, for the state the handle
// interface does not show.
#ifndef CHIPTOON_TESTS_SONGPLAYERACCESS_H
#define CHIPTOON_TESTS_SONGPLAYERACCESS_H

#include <variant>

#include "SongPlayer.h"

inline RegisterFramePlayer& framePlayerOf(SongPlayer& song) { return std::get<RegisterFramePlayer>(song.engine); }
inline TrackerMixer& trackerOf(SongPlayer& song) { return std::get<TrackerMixer>(song.engine); }
inline DigiMixPlayer& digiMixOf(SongPlayer& song) { return std::get<DigiMixPlayer>(song.engine); }
inline bool isReady(const SongPlayer& song) { return !std::holds_alternative<NoEngine>(song.engine); }
// One frame of a register dump into the chip, as the pacing would play it.
inline void playFrame(SongPlayer& song) {
    if (framePlayerOf(song).playFrame(song.atSongEnd) == SongProgress::Ended) song.ended = true;
}

#endif
