// The STE's microwire: the two words read as the 1 MHz shift leaves them,
// writes ignored while it runs, every LMC1992 command decoded at the cycle
// its transfer ends, transfers the chip cannot take dropped, and the
// polling loop of replay code ending after the transfer.
#include <gtest/gtest.h>

#include <vector>

#include "AtariSt.h"
#include "Microwire.h"
#include "StBus.h"
#include "StProgram.h"

namespace {

enum class FunctionCode : ymu8 { SupervisorData = 5 };
const FunctionCode SUPERVISOR = FunctionCode::SupervisorData;
const ymu32 DATA = 0xFF8922, MASK = 0xFF8924;

StBus& steBus(StBus& bus) {
    bus.ste = true;
    bus.resetDevices();
    bus.takeRunEnd();
    return bus;
}

struct ShiftRead {
    ymu64 cyclesAfterWrite;
    ymu16 mask;
    ymu16 data;
};

// A data write starts the 16 us shift: the mask reads rotated left by the
// bits gone out (one at the write, one more every 8 cycles), the data
// shifted left with zeros; afterwards the mask as written and the data 0.
TEST(Microwire, BothWordsReadAsTheShiftLeavesThem) {
    StBus bus;
    steBus(bus);
    bus.writeWord(MASK, 0x07FF, SUPERVISOR, 1000);
    EXPECT_EQ(bus.readWord(MASK, SUPERVISOR, 1004), 0x07FF);  // no transfer yet
    bus.writeWord(DATA, 0x04C0, SUPERVISOR, 2000);
    const ShiftRead reads[] = {
        {0, 0x0FFE, 0x0980},    // 1 bit gone at once
        {7, 0x0FFE, 0x0980},
        {8, 0x1FFC, 0x1300},    // 2 bits
        {64, 0xFE0F, 0x8000},   // 9 bits
        {100, 0xE0FF, 0x0000},  // 13 bits
        {127, 0x07FF, 0x0000},  // 16 bits: the mask round once
        {128, 0x07FF, 0x0000},  // over
        {5000, 0x07FF, 0x0000},
    };
    for (const ShiftRead& read : reads) {
        EXPECT_EQ(bus.readWord(MASK, SUPERVISOR, 2000 + read.cyclesAfterWrite), read.mask) << read.cyclesAfterWrite;
        EXPECT_EQ(bus.readWord(DATA, SUPERVISOR, 2000 + read.cyclesAfterWrite), read.data) << read.cyclesAfterWrite;
    }
    // Bytes: the upper byte at $FF8922/4, the lower at $FF8923/5.
    bus.writeWord(DATA, 0x04C0, SUPERVISOR, 9000);
    EXPECT_EQ(bus.readByte(MASK, SUPERVISOR, 9008), 0x1F);
    EXPECT_EQ(bus.readByte(MASK + 1, SUPERVISOR, 9008), 0xFC);
    EXPECT_FALSE(bus.busError());
}

// Writes during a transfer are lost; the first one after it starts the next.
TEST(Microwire, WritesDuringATransferAreIgnored) {
    StBus bus;
    steBus(bus);
    bus.writeWord(MASK, 0x07FF, SUPERVISOR, 0);
    bus.writeWord(DATA, 0x04E8, SUPERVISOR, 100);  // master 40
    bus.writeWord(MASK, 0x0FFF, SUPERVISOR, 150);  // lost
    bus.writeWord(DATA, 0x0554, SUPERVISOR, 227);  // lost: the transfer ends at 228
    bus.writeWord(DATA, 0x0554, SUPERVISOR, 228);  // left 20
    bus.catchUpSte(1000, false);
    const std::vector<LmcCommand>& commands = bus.steSound.commands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].cycle, 228u);
    EXPECT_EQ(commands[0].function, LmcFunction::Master);
    EXPECT_EQ(commands[0].data, 40);
    EXPECT_EQ(commands[1].cycle, 356u);
    EXPECT_EQ(commands[1].function, LmcFunction::Left);
    EXPECT_EQ(commands[1].data, 20);
    EXPECT_EQ(bus.microwire.droppedCommands, 0u);
}

struct CommandCase {
    const char* name;
    ymu16 data;
    ymu16 mask;
    bool taken;
    LmcFunction function;
    ymu8 value;
};

// Every function with the mask tunes use ($07FF: data $0400 | f << 6 | d),
// other masks, and the transfers the chip cannot take.
TEST(Microwire, TheLmc1992TakesItsCommandsFromTheMaskedBits) {
    const CommandCase cases[] = {
        {"mixer 1", 0x0401, 0x07FF, true, LmcFunction::Mixer, 1},
        {"bass 6", 0x0446, 0x07FF, true, LmcFunction::Bass, 6},
        {"treble 12", 0x048C, 0x07FF, true, LmcFunction::Treble, 12},
        {"master 40", 0x04E8, 0x07FF, true, LmcFunction::Master, 40},
        {"master 63 as sent", 0x04FF, 0x07FF, true, LmcFunction::Master, 63},
        {"right 20", 0x0514, 0x07FF, true, LmcFunction::Right, 20},
        {"left 0", 0x0540, 0x07FF, true, LmcFunction::Left, 0},
        {"bits above the mask ignored", 0xFCE8, 0x07FF, true, LmcFunction::Master, 40},
        {"mask at the top", 0x9D00, 0xFFE0, true, LmcFunction::Master, 40},
        {"mask in two runs", 0x8114, 0xC1FF, true, LmcFunction::Right, 20},
        {"12 bits: the last 9 kept", 0x0914, 0x0FFF, true, LmcFunction::Right, 20},
        {"12 bits, the third 1", 0x0B14, 0x0FFF, true, LmcFunction::Right, 20},
        {"10 bits: too few", 0x0254, 0x03FF, false, LmcFunction::Mixer, 0},
        {"address 11", 0x06E8, 0x07FF, false, LmcFunction::Mixer, 0},
        {"address 01", 0x02E8, 0x07FF, false, LmcFunction::Mixer, 0},
        {"rear fader 6: not wired", 0x0594, 0x07FF, false, LmcFunction::Mixer, 0},
        {"rear fader 7: not wired", 0x05D4, 0x07FF, false, LmcFunction::Mixer, 0},
        {"no mask", 0x04E8, 0x0000, false, LmcFunction::Mixer, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        StBus bus;
        steBus(bus);
        bus.writeWord(MASK, c.mask, SUPERVISOR, 500);
        bus.writeWord(DATA, c.data, SUPERVISOR, 1000);
        bus.catchUpSte(1127, false);
        EXPECT_TRUE(bus.steSound.commands.empty());  // not before the transfer's end
        bus.catchUpSte(1128, false);
        ASSERT_EQ(bus.steSound.commands.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(bus.microwire.droppedCommands, c.taken ? 0u : 1u);
        if (!c.taken) continue;
        EXPECT_EQ(bus.steSound.commands[0].cycle, 1128u);
        EXPECT_EQ(bus.steSound.commands[0].function, c.function);
        EXPECT_EQ(bus.steSound.commands[0].data, c.value);
    }
}

// On a plain ST the words still shift, but no LMC1992 listens.
TEST(Microwire, APlainStShiftsButLogsNoCommand) {
    StBus bus;
    bus.writeWord(MASK, 0x07FF, SUPERVISOR, 0);
    bus.writeWord(DATA, 0x04E8, SUPERVISOR, 100);
    EXPECT_EQ(bus.readWord(MASK, SUPERVISOR, 108), 0x1FFC);
    bus.catchUpSte(1000, false);
    EXPECT_TRUE(bus.steSound.commands.empty());
    EXPECT_EQ(bus.unemulated.counts[UnemulatedIo::AREA_MICROWIRE].writes, 2u);
}

// Replay code's idiom: write the command, then `cmp.w #$7FF,$FFFF8924.w /
// bne` until the mask is round, then the next command. Both arrive, the
// loop ran more than once, and the second transfer starts after the first.
TEST(Microwire, ThePollingLoopEndsAfterTheTransferAndTheNextCommandArrives) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    moveq #0,d1
    move.w #0x7FF,MICROWIRE_MASK
    move.w #0x4E8,MICROWIRE_DATA
wait1:
    addq.w #1,d1
    cmp.w #0x7FF,MICROWIRE_MASK
    bne.s wait1
    move.w #0x486,MICROWIRE_DATA
wait2:
    cmp.w #0x7FF,MICROWIRE_MASK
    bne.s wait2
    move.w d1,RESULTS
    illegal
)",
                            code);
    AtariSt st;
    stprogram::start(st, code, 0x2700, true);
    stprogram::runToEnd(st, 100000);
    ASSERT_EQ(st.fault.kind, MachineFault::IllegalInstruction);
    SteSoundLog log;
    st.takeSteSound(log);
    ASSERT_EQ(log.commands.size(), 2u);
    EXPECT_EQ(log.commands[0].function, LmcFunction::Master);
    EXPECT_EQ(log.commands[0].data, 40);
    EXPECT_EQ(log.commands[1].function, LmcFunction::Treble);
    EXPECT_EQ(log.commands[1].data, 6);
    EXPECT_GE(log.commands[1].cycle, log.commands[0].cycle + Microwire::MICROWIRE_SHIFT_CYCLES);
    EXPECT_GT(stprogram::resultWord(st, 0), 1);
    EXPECT_EQ(st.bus.microwire.droppedCommands, 0u);
}

}  // namespace
