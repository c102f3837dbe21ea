/* The handle functions that grew the interface, through an installed
   libchiptoon: seeking, tracks and named texts of a register dump (the
   file given) and of a small Digi-Mix song built here. Prints each failed
   check and exits 1 when any fails.
     handle-functions SONG.ym                                            */
#include <chiptoon/songHandle.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expectNumber(const char* what, long got, long expected) {
    if (got != expected) {
        printf("%s: %ld, expected %ld\n", what, got, expected);
        failures++;
    }
}

static void expectText(const char* what, const char* got, const char* expected) {
    if (!got || strcmp(got, expected) != 0) {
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

    if (!songLoadMemory(song, DIGI_MIX, (int32_t)sizeof DIGI_MIX)) {
        printf("Digi-Mix: %s\n", songGetLastError(song));
        return 1;
    }
    expectNumber("Digi-Mix: songCanSeek", songCanSeek(song), 0);
    expectNumber("Digi-Mix: songGetTrackCount", songGetTrackCount(song), 1);
    expectText("Digi-Mix: title", songGetMetadata(song, "title"), "mix");
    expectText("Digi-Mix: author", songGetMetadata(song, "author"), "by");
    expectText("Digi-Mix: type", songGetMetadata(song, "type"), "MIX1");
    songDestroy(song);

    expectNumber("null handle: songCanSeek", songCanSeek(NULL), 0);
    expectText("null handle: title", songGetMetadata(NULL, "title"), "");
    if (failures == 0) puts("all handle functions answer as documented");
    return failures != 0;
}
