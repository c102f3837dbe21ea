// The emulated Atari ST that the SNDH engine runs on, held by the song
// object so that it outlives a load: built at the first SNDH load (its 4 MiB
// of RAM allocated once) and lent to every SNDH engine after it.
// SndhReplay::start starts it afresh for each track start, so nothing of
// one song or track reaches the next.
#ifndef CHIPTOON_SNDHMACHINE_H
#define CHIPTOON_SNDHMACHINE_H

struct AtariSt;

struct SndhMachine {
    AtariSt* machine = nullptr;  // malloc'd storage; holds a built AtariSt while built
    bool built = false;

    SndhMachine() = default;
    SndhMachine(const SndhMachine&) = delete;
    SndhMachine& operator=(const SndhMachine&) = delete;
    ~SndhMachine();

    // The machine, built on first use; null when memory ran out (also when
    // its RAM could not be had).
    AtariSt* get();
};

#endif
