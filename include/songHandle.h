/* chiptoon's song library: loads Atari ST chip-music songs (YM2149
   register dumps, Digi-Mix and sample-tracker songs, SNDH programs, plain
   or packed) and renders them as signed 16-bit samples at 44100 Hz, mono
   (songRender) or stereo (songRenderStereo).

   Valid C and C++; needs only <stdint.h>. Link with
   `pkg-config --cflags --libs chiptoon` or CMake's chiptoon::chiptoon.

   Threads: one thread at a time per handle; separate handles are
   independent and may be used from different threads at once. */
#ifndef CHIPTOON_SONGHANDLE_H
#define CHIPTOON_SONGHANDLE_H

#include <stdint.h>

/* Marks the functions the shared library exports; everything else in it
   is hidden. */
#if defined(CHIPTOON_BUILDING_LIBRARY) && defined(__GNUC__)
#define CHIPTOON_API __attribute__((visibility("default")))
#else
#define CHIPTOON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A song object: at most one loaded song and its playback state. Every
   function below takes a handle from songCreate; given a null handle it
   does nothing and returns 0, -1 or the empty text, except songRender
   and songRenderStereo, which fill the buffer with silence and return 1. */
typedef struct SongPlayer* SongHandle;

/* Texts are borrowed from the song object: valid until its next load,
   unload or destruction. None is ever null: an empty object and a failed
   load give empty texts. */
typedef struct SongInfo {
    const char* name;
    const char* author;
    const char* comment;
    const char* type;
    const char* player;
    int32_t durationSec;
    int32_t durationMs;
} SongInfo;

/* A new, empty song object rendering at 44100 Hz (null when out of memory). */
CHIPTOON_API SongHandle songCreate(void);
/* Stops, unloads and frees the object; a null handle does nothing. */
CHIPTOON_API void songDestroy(SongHandle handle);
/* Loads a song file, replacing the loaded one: 1 when it loaded, 0 with
   songGetLastError telling why. A loaded song starts playing. */
CHIPTOON_API int32_t songLoadFile(SongHandle handle, const char* path);
/* Like songLoadFile for size bytes in memory; the bytes are copied. */
CHIPTOON_API int32_t songLoadMemory(SongHandle handle, const void* data, int32_t size);
/* Fills buffer with count samples (silence while paused, stopped or
   empty); 0 once a song without loop mode has ended, else 1. An SNDH
   song also ends, loop mode or not, when its program faults (an illegal
   instruction, an unhandled bus or address error, a halt, an INIT that
   has not returned after 10 emulated seconds): songGetLastError then
   names the fault and its address. Where the calls split a register-dump
   song shifts its frames by a few samples (SNDH songs render the same
   samples however they are split): chiptoon and chiptoon-render always
   render 4096 at a time. An SNDH song's samples are the mono mix-down,
   (left + right) / 2, of songRenderStereo's. */
CHIPTOON_API int32_t songRender(SongHandle handle, int16_t* buffer, int32_t count);
/* Non-zero: the song plays its loop forever; 0: it ends once. */
CHIPTOON_API void songSetLoopMode(SongHandle handle, int32_t on);
/* Like songRender, as `frames` stereo frames: buffer gets 2 x frames
   samples, left then right of each frame (silence on both sides while
   paused, stopped or empty; 0 once a song without loop mode has ended,
   else 1). An SNDH song on an STE gives the STE's two sides (the YM and
   the DMA sound through the LMC1992's mixer, tone and volumes); a ".ay"
   song its AY channels panned as songSetPanning says; every other song
   gives its mono sample on both sides. Mono and stereo calls
   may alternate: both go on from the same position. */
CHIPTOON_API int32_t songRenderStereo(SongHandle handle, int16_t* buffer, int32_t frames);
/* The machine SNDH programs run on: "ste" (an STE: its cookie jar, DMA
   sound and microwire), "st" (a plain ST, YM only) or "auto" (the
   default: an STE for every SNDH file). Returns 1, or 0 for any other
   name (and a null one), changing nothing. Kept across loads, like the
   loop mode; it takes effect at the next start of a track (a load,
   songSelectTrack, songStop, a seek back). Other kinds have no machine. */
CHIPTOON_API int32_t songSetMachine(SongHandle handle, const char* name);
/* How the three AY channels of a ".ay" song reach the two sides of
   songRenderStereo: "abc" (the default: A left, B centre, C right), "acb"
   (A left, C centre, B right) or "mono" (the mono mix on both sides). A
   side channel sounds on its side at twice its mono level, the centre
   channel and the Spectrum's beeper on both at their mono level, so that
   (left + right) / 2 is songRender's mono mix. Returns 1, or 0 for any
   other name (and a null one), changing nothing. Kept across loads, like
   the loop mode; it takes effect at the next render. Other kinds have no
   channels apart and ignore it. */
CHIPTOON_API int32_t songSetPanning(SongHandle handle, const char* name);
/* The last error message, owned by the object; the empty text after a
   successful load, until an SNDH program faults. */
CHIPTOON_API const char* songGetLastError(SongHandle handle);
/* Chip register 0..13 as last written, -1 for any other number. */
CHIPTOON_API int32_t songReadRegister(SongHandle handle, int32_t reg);
/* Fills info with the song's texts and duration (see SongInfo). */
CHIPTOON_API void songGetInfo(SongHandle handle, SongInfo* info);
/* Resumes rendering where a pause or stop left off. */
CHIPTOON_API void songPlay(SongHandle handle);
/* Holds the position; songRender gives silence until songPlay. */
CHIPTOON_API void songPause(SongHandle handle);
/* Pauses and rewinds to the start. */
CHIPTOON_API void songStop(SongHandle handle);
/* 1 when songSeek can move the song's position, else 0. */
CHIPTOON_API int32_t songIsSeekable(SongHandle handle);
/* Position in milliseconds; 0 for songs without a position. */
CHIPTOON_API uint32_t songGetPosition(SongHandle handle);
/* Moves a seekable song to ms; a position past the end goes to the start. */
CHIPTOON_API void songSeek(SongHandle handle, uint32_t ms);

/* The interface grows by functions, never by fields of SongInfo. */

/* 1 when the loaded song has a position that songSeek moves and
   songGetPosition reports (register dumps, tracker songs and SNDH files,
   whose seek runs the program to the position without rendering: ahead
   from where it is, back from its start; ".ay" files, whose seek runs
   and renders the program to the position without output, so that what
   follows is the unbroken run's samples); 0 for Digi-Mix songs, which
   have none, and for an empty object. */
CHIPTOON_API int32_t songCanSeek(SongHandle handle);
/* Number of tracks of the loaded song, numbered from 1: an SNDH file's
   own count, a ".ay" file's songs, 1 for every other kind, 0 for an
   empty object. */
CHIPTOON_API int32_t songGetTrackCount(SongHandle handle);
/* Plays track (1 to songGetTrackCount) from its start and returns 1 (an
   SNDH track from its INIT, on a freshly reset machine); the pause state
   stays, and a song that had ended plays again. Any other number, or an
   empty object, returns 0 and changes nothing. */
CHIPTOON_API int32_t songSelectTrack(SongHandle handle, int32_t track);
/* A named text of the loaded song: "title", "author", "comment", "type"
   (the kind, as SongInfo's type; "SNDH" for SNDH files, "ZX AY" or
   "CPC AY" for ".ay" files by the machine the track runs on) and
   "player" (for ".ay" files "title" is the playing track's name);
   for SNDH files also "year", "ripper", "converter" (the header's texts),
   "timer" (the replay timer: "A", "B", "C", "D" or "VBL"), "rate" (the
   replay rate in Hz, decimal), "flags" (the current track's flag letters
   as the file gives them), "unemulated" (the hardware the tune touched
   that is not emulated or not played, in a few English words), "machine"
   ("ST" or "STE": the machine the current track runs on, see
   songSetMachine) and "stesound" (what of the STE's sound the track has
   used so far: "DMA", "microwire", "DMA and microwire", or ""), each ""
   when absent and for other kinds. Unknown keys, a null key and an empty
   object give "", never null. ".ay" files also have "machine" ("ZX
   Spectrum 128" or "Amstrad CPC": the machine whose ports the track's
   program writes first). The text is owned by the object and valid
   until its next load, unload or destruction; the bytes are the file's
   own (the Atari ST character set). "unemulated" and "stesound" may
   change while the song plays. */
CHIPTOON_API const char* songGetMetadata(SongHandle handle, const char* key);

/* The track being played, numbered from 1; 0 for an empty object or a
   null handle. */
CHIPTOON_API int32_t songGetTrack(SongHandle handle);
/* The duration of track `track` (from 1) in milliseconds: an SNDH
   track's from its header, the song's for other kinds; 0 when it is
   unknown (such a track never ends by itself) or out of range. */
CHIPTOON_API uint32_t songGetTrackDurationMs(SongHandle handle, int32_t track);
/* The name of track `track` (from 1), where the file names its tracks: a
   ".ay" file's song table (trimmed; the file's bytes, Latin-1). "" for a
   track without a name, out of range, of other kinds and for an empty
   object; never null. Owned by the object, valid until its next load. */
CHIPTOON_API const char* songGetTrackName(SongHandle handle, int32_t track);

/* One write to the sound chip's data port: `cycle` counts the clock
   cycles of an 8,021,247 Hz Atari ST from the start of the song (the
   start of INIT for SNDH; frame x 8,021,247 / frame rate for register
   dumps, the frames counted from the start as they are played); for
   ".ay" songs it counts the Z80's T-states from the start of init, at
   3,546,900 Hz on the Spectrum 128 and 4,000,000 Hz on the CPC. */
typedef struct SongRegisterWrite {
    uint64_t cycle;
    uint8_t reg;   /* 0..15 */
    uint8_t value; /* as written */
} SongRegisterWrite;
/* on != 0: from now on songRender records the chip register writes it
   makes: for SNDH every write of the program to the data port (repeated
   values, registers 14 and 15 too), for register dumps every register of
   every frame as the player writes it. A new start (a load, a track, a
   stop, a seek) clears the record. on == 0: stops and clears. Digi-Mix
   and tracker songs record none. A record that is never taken stops at
   16,777,216 writes; later ones are dropped. */
CHIPTOON_API void songTraceWrites(SongHandle handle, int32_t on);
/* Moves up to `capacity` recorded writes, oldest first, into `writes`;
   returns how many (0 when none, or for a null buffer or capacity <= 0). */
CHIPTOON_API int32_t songTakeWrites(SongHandle handle, SongRegisterWrite* writes, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
