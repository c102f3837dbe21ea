/* Writes the first SECONDS seconds of a song, looped, to standard output
   as raw signed 16-bit mono samples at 44100 Hz (native byte order).
     cc render-seconds.c $(pkg-config --cflags --libs chiptoon) -o render-seconds
     ./render-seconds song.ym 10 | aplay -f S16_LE -r 44100 -c 1 -         */
#include <chiptoon/songHandle.h>
#include <stdio.h>
#include <stdlib.h>

enum { SAMPLE_RATE = 44100, BLOCK_SAMPLES = 4096 };

int main(int argc, char** argv) {
    if (argc != 3 || atoi(argv[2]) <= 0) {
        fprintf(stderr, "usage: %s SONG SECONDS\n", argv[0]);
        return 2;
    }
    SongHandle song = songCreate();
    if (!song) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    if (!songLoadFile(song, argv[1])) {
        fprintf(stderr, "%s: %s\n", argv[1], songGetLastError(song));
        songDestroy(song);
        return 1;
    }
    songSetLoopMode(song, 1);

    int16_t block[BLOCK_SAMPLES];
    long left = (long)atoi(argv[2]) * SAMPLE_RATE;
    while (left > 0) {
        const long count = left < BLOCK_SAMPLES ? left : BLOCK_SAMPLES;
        songRender(song, block, BLOCK_SAMPLES);
        if (fwrite(block, sizeof block[0], (size_t)count, stdout) != (size_t)count) {
            perror("write");
            break;
        }
        left -= count;
    }
    songDestroy(song);
    return left > 0 || fflush(stdout) != 0;
}
