/* Prints a song's texts and duration, then writes its first second of
   samples to the file given as OUT, as raw native-order 16-bit mono,
   rendered in blocks of 4096 samples like chiptoon and chiptoon-render. */
#include <chiptoon/songHandle.h>
#include <stdio.h>

enum { SAMPLE_RATE = 44100, BLOCK_SAMPLES = 4096, BLOCKS = SAMPLE_RATE / BLOCK_SAMPLES + 1 };

int main(int argc, char** argv) {
    static int16_t samples[BLOCKS * BLOCK_SAMPLES];
    if (argc != 3) {
        fprintf(stderr, "usage: %s SONG OUT\n", argv[0]);
        return 2;
    }
    SongHandle song = songCreate();
    if (!song || !songLoadFile(song, argv[1])) {
        fprintf(stderr, "%s: %s\n", argv[1], song ? songGetLastError(song) : "out of memory");
        songDestroy(song);
        return 1;
    }
    SongInfo info;
    songGetInfo(song, &info);
    printf("%s by %s (%s), %d s\n", info.name, info.author, info.type, (int)info.durationSec);

    for (int block = 0; block < BLOCKS; ++block) {
        songRender(song, samples + block * BLOCK_SAMPLES, BLOCK_SAMPLES);
    }
    FILE* out = fopen(argv[2], "wb");
    const int written = out && fwrite(samples, sizeof samples[0], SAMPLE_RATE, out) == SAMPLE_RATE;
    if (!out || fclose(out) != 0 || !written) {
        perror(argv[2]);
        songDestroy(song);
        return 1;
    }
    songDestroy(song);
    return 0;
}
