#include "PlaybackLoop.h"

#include <curses.h>

#include "Screen.h"

namespace {

const int ESCAPE_KEY = 27;
const uint32_t SEEK_STEP_MS = 1000;
const uint32_t MS_PER_SECOND = 1000;

struct LoopState {
    bool firstPass = true;
    bool playWanted = true;
    bool pauseWanted = false;
    bool halted = false;
    bool repeatNext = false;
    bool seekForward = false;
    bool seekBack = false;
    bool quitRequested = false;

    // Sets the wish flags for one key; true when the key asks for the
    // repeat step.
    bool applyKey(int key) {
        switch (key) {
            case 'z': playWanted = true; break;
            case 'x': pauseWanted = true; break;
            case 'c': playWanted = false; break;
            case 'r': return true;
            case 'q':
            case ESCAPE_KEY: quitRequested = true; break;
            case 'n': seekBack = true; break;
            case 'm': seekForward = true; break;
            default: break;
        }
        return false;
    }

    // Hands the loop mode its next value and flips it for the next r.
    void repeatStep(SongHandle song, const PanelOrigin& panel) {
        songSetLoopMode(song, repeatNext ? 1 : 0);
        screenShowRepeat(panel, repeatNext ? "Yes" : "No ");
        repeatNext = !repeatNext;
    }

    void statusStep(SongHandle song, int32_t renderResult, const char* path, const PanelOrigin& panel) {
        if (renderResult == 0) {
            // A song without loop mode ended: reload it, so that z plays it
            // again from the start. A failed reload leaves an empty song.
            songLoadFile(song, path);
            playWanted = false;
        } else if (halted && playWanted) {
            songPlay(song);
            // The trailing blank covers the fifth letter of "Pause"/"Stop ".
            screenShowStatus(panel, "Play ");
            pauseWanted = false;
            halted = false;
        } else if (halted) {
            // Stays paused or stopped.
        } else if (!playWanted) {
            songStop(song);
            screenShowStatus(panel, "Stop ");
            halted = true;
        } else if (!pauseWanted) {
            screenShowStatus(panel, "Play");
        } else {
            songPause(song);
            screenShowStatus(panel, "Pause");
            playWanted = false;
            halted = true;
        }
    }

    void seekStep(SongHandle song, bool showTime) {
        if (!songIsSeekable(song) || !showTime) {
            return;
        }
        if (seekForward || seekBack) {
            // Unsigned on purpose: going back from below one second wraps to
            // a far position, which the song object turns into its start.
            const uint32_t position = songGetPosition(song);
            songSeek(song, seekForward ? position + SEEK_STEP_MS : position - SEEK_STEP_MS);
        }
        seekForward = false;
        seekBack = false;
    }
};

}  // namespace

void runPlaybackLoop(const PlaybackSetup& setup) {
    const SongHandle song = setup.song;
    LoopState state;
    for (;;) {
        const int32_t renderResult = songRender(song, setup.block, int32_t(setup.blockSamples));
        if (setup.showTime) {
            screenShowTime(setup.panel, int32_t(songGetPosition(song) / MS_PER_SECOND));
        }
        setup.device->write(setup.block, setup.blockSamples);
        // getch refreshes the screen and, in no-delay mode, never waits.
        const bool repeatKey = state.applyKey(getch());
        if (state.firstPass || repeatKey) {
            state.repeatStep(song, setup.panel);
        }
        state.statusStep(song, renderResult, setup.path, setup.panel);
        state.seekStep(song, setup.showTime);
        state.firstPass = false;
        if (state.quitRequested) {
            break;
        }
    }
}
