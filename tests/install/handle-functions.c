/* The handle functions that grew the interface, through an installed
   libchiptoon: seeking, tracks, named texts and the register-write trace
   of a register dump (the file given), of a small Digi-Mix song and of a
   small SNDH program built here; stereo rendering and the machine choice. Prints each failed check and exits 1
   when any fails.
     handle-functions SONG.ym                                            */
#include <chiptoon/songHandle.h>
#include <stdio.h>
#include <string.h>

/* Both expect functions add to this count and carry on, so one run lists every failed check; main
   turns it into the exit status. */
static int failures = 0;

/* Both numbers travel as long to match the %ld in the message. A range check is passed in as a
   comparison that must equal 1. */
static void expectNumber(const char* what, long got, long expected) {
    if (got != expected) {
        printf("%s: %ld, expected %ld\n", what, got, expected);
        failures++;
    }
}

/* A null text counts as a failure even when the empty text is expected: the null test comes first,
   so strcmp is never handed a null pointer. */
static void expectText(const char* what, const char* got, const char* expected) {
    if (!got || strcmp(got, expected) != 0) {
        /* Printing a null pointer through %s is undefined, hence the substitute word. */
        printf("%s: \"%s\", expected \"%s\"\n", what, got ? got : "(null)", expected);
        failures++;
    }
}

/* A "MIX1" song: tag, converter stamp, attributes (signed samples), sample
   size 4, one block of 4 bytes played once at 22050 Hz, three texts. */
static const unsigned char DIGI_MIX[] = {
    'M', 'I', 'X', '1', 'P', 'e', 'L', 'o', 'R', 'i', 'N', '!',
    0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0x56, 0x22,
    'm', 'i', 'x', 0, 'b', 'y', 0, 0,
    1, 2, 3, 4};

/* An SNDH file of two tracks: three bra.w to the code at 58, "SNDH", the
   tags (FRMS: 100 and 0 PLAY calls at 50 Hz), then INIT: move.b #8,$ffff8800.w;
   move.b d0,$ffff8802.w (channel A's volume := the track); rts. EXIT and
   PLAY: rts. */
static const unsigned char SNDH[] = {
    0x60, 0x00, 0x00, 0x38, 0x60, 0x00, 0x00, 0x40, 0x60, 0x00, 0x00, 0x3E,
    'S', 'N', 'D', 'H', 'T', 'I', 'T', 'L', 'S', 0, 'Y', 'E', 'A', 'R', '1', '9', '9', '0', 0,
    '#', '#', '0', '2', 0, 'T', 'C', '5', '0', 0, 'F', 'R', 'M', 'S', 0, 0, 0, 100, 0, 0, 0, 0,
    'H', 'D', 'N', 'S', 0,
    0x11, 0xFC, 0x00, 0x08, 0x88, 0x00, 0x11, 0xC0, 0x88, 0x02, 0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75};

/* Renders count samples in one call and takes every recorded write. */
static int renderAndTake(SongHandle song, int32_t count, SongRegisterWrite* writes, int32_t capacity) {
    /* count must not exceed these 44100 samples; the largest request in this program is 4410.
       Being static, the buffer stays off the stack, and its contents are not looked at, only the
       writes recorded while it was filled. */
    static int16_t buffer[44100];
    songRender(song, buffer, count);
    return songTakeWrites(song, writes, capacity);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SONG.ym\n", argv[0]);
        return 2;
    }
    SongHandle song = songCreate();
    expectNumber("empty: songCanSeek", songCanSeek(song), 0);
    expectNumber("empty: songGetTrackCount", songGetTrackCount(song), 0);
    expectNumber("empty: songSelectTrack 1", songSelectTrack(song, 1), 0);
    expectText("empty: title", songGetMetadata(song, "title"), "");

    if (!songLoadFile(song, argv[1])) {
        printf("%s: %s\n", argv[1], songGetLastError(song));
        return 1;
    }
    SongInfo info;
    songGetInfo(song, &info);
    expectNumber("register dump: songCanSeek", songCanSeek(song), 1);
    expectNumber("register dump: songGetTrackCount", songGetTrackCount(song), 1);
    expectNumber("register dump: songSelectTrack 0", songSelectTrack(song, 0), 0);
    expectNumber("register dump: songSelectTrack 2", songSelectTrack(song, 2), 0);
    songSeek(song, 2000);
    expectNumber("register dump: position after a seek", (long)songGetPosition(song), 2000);
    expectNumber("register dump: songSelectTrack 1", songSelectTrack(song, 1), 1);
    expectNumber("register dump: position after choosing track 1", (long)songGetPosition(song), 0);
    expectText("register dump: title", songGetMetadata(song, "title"), info.name);
    expectText("register dump: author", songGetMetadata(song, "author"), info.author);
    expectText("register dump: comment", songGetMetadata(song, "comment"), info.comment);
    expectText("register dump: type", songGetMetadata(song, "type"), info.type);
    expectText("register dump: player", songGetMetadata(song, "player"), info.player);
    expectText("register dump: year", songGetMetadata(song, "year"), "");
    expectText("register dump: an unknown key", songGetMetadata(song, "tempo"), "");
    expectText("register dump: a null key", songGetMetadata(song, NULL), "");
    expectNumber("register dump: songGetTrack", songGetTrack(song), 1);
    expectNumber("register dump: songGetTrackDurationMs 1", (long)songGetTrackDurationMs(song, 1), info.durationMs);
    expectNumber("register dump: songGetTrackDurationMs 2", (long)songGetTrackDurationMs(song, 2), 0);
    {
        /* Frame 1 starts at 8,021,247 / 50 cycles; every frame writes
           registers 0 to 12 and 13 unless it keeps the envelope. */
        SongRegisterWrite writes[64];
        songSelectTrack(song, 1);
        songTraceWrites(song, 1);
        int got = renderAndTake(song, 882 * 2, writes, 64);
        expectNumber("register dump: two frames' writes", got >= 26 && got <= 28, 1);
        expectNumber("register dump: first write's cycle", got > 0 ? (long)writes[0].cycle : -1, 0);
        expectNumber("register dump: last write's cycle", got > 0 ? (long)writes[got - 1].cycle : -1, 160424);
        songTraceWrites(song, 0);
        expectNumber("register dump: nothing recorded after tracing stops", renderAndTake(song, 882, writes, 64), 0);
    }

    if (!songLoadMemory(song, DIGI_MIX, (int32_t)sizeof DIGI_MIX)) {
        printf("Digi-Mix: %s\n", songGetLastError(song));
        return 1;
    }
    expectNumber("Digi-Mix: songCanSeek", songCanSeek(song), 0);
    expectNumber("Digi-Mix: songGetTrackCount", songGetTrackCount(song), 1);
    expectText("Digi-Mix: title", songGetMetadata(song, "title"), "mix");
    expectText("Digi-Mix: author", songGetMetadata(song, "author"), "by");
    expectText("Digi-Mix: type", songGetMetadata(song, "type"), "MIX1");
    {
        SongRegisterWrite writes[4];
        songTraceWrites(song, 1);
        expectNumber("Digi-Mix: records no writes", renderAndTake(song, 1000, writes, 4), 0);
    }

    if (!songLoadMemory(song, SNDH, (int32_t)sizeof SNDH)) {
        printf("SNDH: %s\n", songGetLastError(song));
        return 1;
    }
    expectText("SNDH: type", songGetMetadata(song, "type"), "SNDH");
    expectText("SNDH: title", songGetMetadata(song, "title"), "S");
    expectText("SNDH: year", songGetMetadata(song, "year"), "1990");
    expectText("SNDH: timer", songGetMetadata(song, "timer"), "C");
    expectText("SNDH: rate", songGetMetadata(song, "rate"), "50");
    expectText("SNDH: flags", songGetMetadata(song, "flags"), "");
    expectText("SNDH: unemulated", songGetMetadata(song, "unemulated"), "");
    expectNumber("SNDH: songGetTrackCount", songGetTrackCount(song), 2);
    expectNumber("SNDH: songGetTrack", songGetTrack(song), 1);
    expectNumber("SNDH: duration of track 1", (long)songGetTrackDurationMs(song, 1), 2000);
    expectNumber("SNDH: duration of track 2 (unknown)", (long)songGetTrackDurationMs(song, 2), 0);
    expectNumber("SNDH: duration of track 3 (none)", (long)songGetTrackDurationMs(song, 3), 0);
    songGetInfo(song, &info);
    expectNumber("SNDH: songGetInfo's duration is the track's", info.durationMs, 2000);
    {
        /* INIT's write, on the ST's bus: the branch into INIT (10 cycles,
           its first fetch held 2 for the RAM grid: 12), the select (16 and
           the YM's 4: 20), the data move's address word (4) and the YM's 4
           before the write itself. */
        SongRegisterWrite writes[8];
        songTraceWrites(song, 1);
        expectNumber("SNDH: INIT's one write", renderAndTake(song, 4410, writes, 8), 1);
        expectNumber("SNDH: its cycle", (long)writes[0].cycle, 40);
        expectNumber("SNDH: its register", writes[0].reg, 8);
        expectNumber("SNDH: its value, the track", writes[0].value, 1);
        expectNumber("SNDH: songSelectTrack 2", songSelectTrack(song, 2), 1);
        expectNumber("SNDH: songGetTrack after it", songGetTrack(song), 2);
        expectNumber("SNDH: track 2's INIT write", renderAndTake(song, 4410, writes, 8), 1);
        expectNumber("SNDH: its value", writes[0].value, 2);
        expectNumber("SNDH: songTakeWrites with no room", songTakeWrites(song, writes, 0), 0);
    }
    expectText("SNDH: machine (the default)", songGetMetadata(song, "machine"), "STE");
    expectNumber("songSetMachine st", songSetMachine(song, "st"), 1);
    expectNumber("songSetMachine of an unknown name", songSetMachine(song, "tt"), 0);
    songSelectTrack(song, 1);
    expectText("SNDH: machine after st and a new start", songGetMetadata(song, "machine"), "ST");
    {
        /* No STE sound: each frame holds the mono sample twice. */
        static int16_t mono[4410];
        static int16_t stereo[2 * 4410];
        SongHandle other = songCreate();
        songSetMachine(other, "st");
        songLoadMemory(other, SNDH, (int32_t)sizeof SNDH);
        songSelectTrack(song, 1);
        songRender(other, mono, 4410);
        expectNumber("SNDH: songRenderStereo", songRenderStereo(song, stereo, 4410), 1);
        int differing = 0;
        for (int i = 0; i < 4410; i++) differing += stereo[2 * i] != mono[i] || stereo[2 * i + 1] != mono[i];
        expectNumber("SNDH: stereo frames that are not the mono sample twice", differing, 0);
        songDestroy(other);
    }
    expectNumber("songSetPanning acb", songSetPanning(song, "acb"), 1);
    expectNumber("songSetPanning of an unknown name", songSetPanning(song, "bca"), 0);
    expectText("SNDH: a track without a name", songGetTrackName(song, 1), "");
    expectText("SNDH: a track out of range", songGetTrackName(song, 3), "");
    songDestroy(song);

    expectNumber("null handle: songCanSeek", songCanSeek(NULL), 0);
    expectText("null handle: title", songGetMetadata(NULL, "title"), "");
    expectNumber("null handle: songGetTrack", songGetTrack(NULL), 0);
    expectNumber("null handle: songGetTrackDurationMs", (long)songGetTrackDurationMs(NULL, 1), 0);
    songTraceWrites(NULL, 1);
    expectNumber("null handle: songTakeWrites", songTakeWrites(NULL, NULL, 4), 0);
    expectNumber("null handle: songRenderStereo", songRenderStereo(NULL, NULL, 4), 1);
    expectNumber("null handle: songSetMachine", songSetMachine(NULL, "ste"), 0);
    expectNumber("null handle: songSetPanning", songSetPanning(NULL, "abc"), 0);
    expectText("null handle: songGetTrackName", songGetTrackName(NULL, 1), "");
    if (failures == 0) puts("all handle functions answer as documented");
    return failures != 0;
}
