/*
 * Separates allocating the machine from constructing it, so a failed malloc gives null and a later
 * call tries again.
 */
#include "SndhMachine.h"

#include <stdlib.h>

#include <new>

#include "AtariSt.h"

SndhMachine::~SndhMachine() {
    if (built) machine->~AtariSt();
    free(machine);
}

AtariSt* SndhMachine::get() {
    // Without its RAM the machine still counts as built, and is never constructed twice.
    if (built) return machine->bus.memory.allocated() ? machine : nullptr;
    if (!machine) machine = static_cast<AtariSt*>(malloc(sizeof(AtariSt)));
    if (!machine) return nullptr;
    new (machine) AtariSt();
    built = true;
    return machine->bus.memory.allocated() ? machine : nullptr;
}
