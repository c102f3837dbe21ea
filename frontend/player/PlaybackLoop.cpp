#include "PlaybackLoop.h"

#include <curses.h>

#include "PanelTexts.h"
#include "Screen.h"

namespace {

const int ESCAPE_KEY = 27;
const uint32_t SEEK_STEP_MS = 1000;
const uint32_t MS_PER_SECOND = 1000;

// The first pass sets the loop mode whatever its key; the later ones on r.
enum class Pass { First, Later };

// What a key read in one pass asks of the rest of that pass.
enum class KeyEffect { None, RepeatStep, Quit };

// The loop mode the next repeat step gives the song; each step flips it.
enum class LoopMode { Off, On };

// Whether the user wants playback: z wants it, c, a pause and the end of
// the song take the wish away.
enum class PlayWish { Wanted, NotWanted };

// x asks for a pause; the request stays until playback starts again.
enum class PauseRequest { NotAsked, Asked };

// Whether the front-end considers the song stopped or paused.
enum class Transport { Running, Halted };

// n or m read and not yet served. One key is read per pass and each
// served pass clears the request, so at most one is ever pending.
enum class SeekRequest { None, Back, Forward };

struct LoopState {
    // The track a key chose in this pass, 0 for none; and the last one
    // chosen, which the song keeps when it is reloaded at its end.
    int32_t trackAsked = 0;
    int32_t trackChosen = 0;
    LoopMode nextLoopMode = LoopMode::Off;
    PlayWish playWish = PlayWish::Wanted;
    PauseRequest pauseRequest = PauseRequest::NotAsked;
    Transport transport = Transport::Running;
    SeekRequest seekRequest = SeekRequest::None;
    // Whether the kind field shows that the tune used the STE's sound.
    bool steSoundShown = false;

    // Records what one key wishes; quitting and the repeat step are the
    // pass's to carry out.
    KeyEffect applyKey(int key, SongHandle song) {
        // Songs of one track have no track keys: 1-9, < and > do nothing.
        trackAsked = panel::trackForKey(key, songGetTrack(song), songGetTrackCount(song));
        switch (key) {
            case 'z': playWish = PlayWish::Wanted; break;
            case 'x': pauseRequest = PauseRequest::Asked; break;
            case 'c': playWish = PlayWish::NotWanted; break;
            case 'r': return KeyEffect::RepeatStep;
            case 'q':
            case ESCAPE_KEY: return KeyEffect::Quit;
            case 'n': seekRequest = SeekRequest::Back; break;
            case 'm': seekRequest = SeekRequest::Forward; break;
            default: break;
        }
        return KeyEffect::None;
    }

    // Hands the song the next loop mode and flips it for the next r.
    void repeatStep(SongHandle song, const PanelOrigin& panel) {
        const bool loopOn = nextLoopMode == LoopMode::On;
        songSetLoopMode(song, loopOn ? 1 : 0);
        screenShowRepeat(panel, loopOn ? "Yes" : "No ");
        nextLoopMode = loopOn ? LoopMode::Off : LoopMode::On;
    }

    void statusStep(SongHandle song, int32_t renderResult, const char* path, const PanelOrigin& panel) {
        const bool halted = transport == Transport::Halted;
        const bool playWanted = playWish == PlayWish::Wanted;
        if (renderResult == 0) {
            // A song without loop mode ended: reload it, so that z plays it
            // again from the start. A failed reload leaves an empty song.
            // The reload starts on the default track: go back to the chosen one.
            songLoadFile(song, path);
            if (trackChosen != 0) {
                songSelectTrack(song, trackChosen);
            }
            playWish = PlayWish::NotWanted;
        } else if (halted && playWanted) {
            songPlay(song);
            // The trailing blank covers the fifth letter of "Pause"/"Stop ".
            screenShowStatus(panel, "Play ");
            pauseRequest = PauseRequest::NotAsked;
            transport = Transport::Running;
        } else if (halted) {
            // Stays paused or stopped.
        } else if (!playWanted) {
            songStop(song);
            screenShowStatus(panel, "Stop ");
            transport = Transport::Halted;
        } else if (pauseRequest == PauseRequest::NotAsked) {
            screenShowStatus(panel, "Play");
        } else {
            songPause(song);
            screenShowStatus(panel, "Pause");
            playWish = PlayWish::NotWanted;
            transport = Transport::Halted;
        }
    }

    // A track key: the song restarts on that track, keeping its pause or
    // stop, and the panel shows its number and duration.
    void trackStep(SongHandle song, bool showTime, const PanelOrigin& panel) {
        if (trackAsked == 0 || !songSelectTrack(song, trackAsked)) {
            return;
        }
        trackChosen = trackAsked;
        screenShowTrack(panel, panelSongOf(song), showTime);
    }

    // The kind field says " STE" from the block in which a tune first uses
    // the STE's sound, and no more once a new start has forgotten it.
    void steSoundStep(SongHandle song, bool showTime, const PanelOrigin& panel) {
        const bool used = *songGetMetadata(song, "stesound") != '\0';
        if (used != steSoundShown) {
            steSoundShown = used;
            screenShowTrack(panel, panelSongOf(song), showTime);
        }
    }

    void seekStep(SongHandle song, bool showTime) {
        const SeekRequest request = seekRequest;
        seekRequest = SeekRequest::None;
        if (!songIsSeekable(song) || !showTime || request == SeekRequest::None) {
            return;  // without a time line n and m do nothing
        }
        // Unsigned on purpose: going back from below one second wraps to a
        // far position, which the song object turns into its start.
        const uint32_t position = songGetPosition(song);
        songSeek(song, request == SeekRequest::Forward ? position + SEEK_STEP_MS : position - SEEK_STEP_MS);
    }
};

}  // namespace

void runPlaybackLoop(const PlaybackSetup& setup) {
    const SongHandle song = setup.song;
    LoopState state;
    for (Pass pass = Pass::First;; pass = Pass::Later) {
        const int32_t renderResult = songRender(song, setup.block, int32_t(setup.blockSamples));
        if (setup.showTime) {
            screenShowTime(setup.panel, int32_t(songGetPosition(song) / MS_PER_SECOND));
        }
        setup.device->write(setup.block, setup.blockSamples);
        // getch refreshes the screen and, in no-delay mode, never waits.
        const KeyEffect keyEffect = state.applyKey(getch(), song);
        if (pass == Pass::First || keyEffect == KeyEffect::RepeatStep) {
            state.repeatStep(song, setup.panel);
        }
        state.statusStep(song, renderResult, setup.path, setup.panel);
        state.trackStep(song, setup.showTime, setup.panel);
        state.steSoundStep(song, setup.showTime, setup.panel);
        state.seekStep(song, setup.showTime);
        // q still lets its pass finish.
        if (keyEffect == KeyEffect::Quit) {
            break;
        }
    }
}
