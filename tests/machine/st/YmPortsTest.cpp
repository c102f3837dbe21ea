#include <gtest/gtest.h>

#include "YmPorts.h"

namespace {

// Each mirror of the select and data ports, as offsets from $FF8800.
TEST(YmPorts, SelectAndDataPortsRepeatEveryFourBytesWithTheirOddShadows) {
    struct Case {
        ymu32 selectOffset, dataOffset;
    };
    const Case cases[] = {{0x00, 0x02}, {0x01, 0x03}, {0x00, 0x03}, {0x01, 0x02}, {0x04, 0x06},
                          {0x6C, 0x6E}, {0x6D, 0x6F}, {0xFC, 0xFE}, {0xFD, 0xFF}, {0x40, 0x8A}};
    ymu64 cycle = 100;
    for (const Case& c : cases) {
        YmPorts ym;
        ym.writeByte(c.selectOffset, 9, cycle);
        ym.writeByte(c.dataOffset, 0x0C, cycle + 4);
        ASSERT_EQ(ym.writes.size(), 1u) << "select " << c.selectOffset << " data " << c.dataOffset;
        EXPECT_EQ(ym.writes[0].cycle, cycle + 4);
        EXPECT_EQ(ym.writes[0].reg, 9);
        EXPECT_EQ(ym.writes[0].value, 0x0C);
        EXPECT_EQ(ym.registers[9], 0x0C);
        for (ymu32 readOffset = 0; readOffset < YmPorts::IO_BLOCK_SIZE; ++readOffset)
            EXPECT_EQ(ym.readByte(readOffset), readOffset % 4 == 0 ? 0x0C : 0xFF) << "read at " << readOffset;
    }
}

// The latch stays until the next select: several writes go to one register.
TEST(YmPorts, TheSelectLatchHoldsAcrossWrites) {
    YmPorts ym;
    ym.writeByte(0, 8, 0);
    ym.writeByte(2, 1, 10);
    ym.writeByte(6, 2, 20);
    ym.writeByte(3, 3, 30);
    ym.writeByte(4, 10, 40);
    ym.writeByte(2, 4, 50);
    ASSERT_EQ(ym.writes.size(), 4u);
    const ymu8 expectedRegisters[] = {8, 8, 8, 10};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ym.writes[i].reg, expectedRegisters[i]) << "write " << i;
        EXPECT_EQ(ym.writes[i].value, i + 1) << "write " << i;
        EXPECT_EQ(ym.writes[i].cycle, 10 * (i + 1) + (i == 3 ? 10 : 0)) << "write " << i;
    }
    EXPECT_EQ(ym.readByte(0), 4);
    ym.writeByte(0, 8, 60);
    EXPECT_EQ(ym.readByte(0), 3);
}

// Unused bits read 0 once another access has come between; right after the
// write of a register its whole byte comes back.
TEST(YmPorts, ReadBackMasksTheBitsEachRegisterLacks) {
    const ymu8 expected[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                               0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
    YmPorts ym;
    for (ymu8 reg = 0; reg < 16; ++reg) {
        ym.writeByte(0, reg, 0);
        ym.writeByte(2, 0xFF, 0);
        EXPECT_EQ(ym.readByte(0), 0xFF) << "register " << int(reg) << " just written";
    }
    for (ymu8 reg = 0; reg < 16; ++reg) {
        ym.writeByte(0, reg, 0);
        EXPECT_EQ(ym.readByte(0), expected[reg]) << "register " << int(reg);
        EXPECT_EQ(ym.readRegister(reg), expected[reg]) << "register " << int(reg);
    }
}

// The ST's classic idioms: move.l #$RR00VV00,$FF8800 arrives as two word
// writes, each giving its upper byte; a word read puts the register in the upper byte.
TEST(YmPorts, WordAccessesUseTheUpperByte) {
    YmPorts ym;
    ym.writeWord(0, 0x0712, 8);
    ym.writeWord(2, 0x3F55, 12);
    ASSERT_EQ(ym.writes.size(), 1u);
    EXPECT_EQ(ym.writes[0].reg, 7);
    EXPECT_EQ(ym.writes[0].value, 0x3F);
    EXPECT_EQ(ym.readWord(0), 0x3FFF);
    EXPECT_EQ(ym.readWord(4), 0x3FFF);
    EXPECT_EQ(ym.readWord(2), 0xFFFF);
    ym.writeWord(0x68, 0x0100, 16);  // a movem burst reaching a mirror
    ym.writeWord(0x6A, 0x0E00, 20);
    EXPECT_EQ(ym.registers[1], 0x0E);
}

// 16 or more in the latch addresses no register: writes are lost (and not
// logged), reads see the floating bus, and no lower register is aliased.
TEST(YmPorts, ASelectOfSixteenOrMoreAddressesNothingUntilTheNextSelect) {
    YmPorts ym;
    ym.writeByte(0, 7, 0);
    ym.writeByte(2, 0x38, 0);
    for (ymu8 select : {ymu8(16), ymu8(0x17), ymu8(0xFF)}) {
        ym.writeByte(0, select, 10);
        EXPECT_EQ(ym.selectedRegister(), -1);
        ym.writeByte(2, 0x11, 20);
        EXPECT_EQ(ym.readByte(0), 0xFF) << "select " << int(select);
    }
    ASSERT_EQ(ym.writes.size(), 1u);
    ym.writeByte(0, 7, 30);
    EXPECT_EQ(ym.selectedRegister(), 7);
    EXPECT_EQ(ym.readByte(0), 0x38);
    for (int reg = 0; reg < 16; ++reg) {
        if (reg != 7) {
            EXPECT_EQ(ym.registers[reg], 0) << "register " << reg;
        }
    }
}

// Every data-port write is logged: repeated values, the envelope shape and ports A and B.
TEST(YmPorts, TheLogHoldsEveryWriteInOrder) {
    YmPorts ym;
    const YmRegisterWrite script[] = {{5, 13, 0x0A}, {9, 13, 0x0A}, {20, 14, 0x27}, {21, 15, 0x80},
                                      {40, 8, 0x10}, {40, 8, 0x10}, {41, 0, 0xFF}};
    for (const YmRegisterWrite& w : script) {
        ym.writeByte(0, w.reg, w.cycle);
        ym.writeByte(2, w.value, w.cycle);
    }
    ASSERT_EQ(ym.writes.size(), sizeof script / sizeof script[0]);
    for (size_t i = 0; i < ym.writes.size(); ++i) {
        EXPECT_EQ(ym.writes[i].cycle, script[i].cycle) << "write " << i;
        EXPECT_EQ(ym.writes[i].reg, script[i].reg) << "write " << i;
        EXPECT_EQ(ym.writes[i].value, script[i].value) << "write " << i;
    }
    ym.writeByte(0, 14, 50);
    EXPECT_EQ(ym.readByte(0), 0x27);
    ym.writeByte(0, 15, 50);
    EXPECT_EQ(ym.readByte(0), 0x80);
}

TEST(YmPorts, ResetClearsTheRegistersAndSelectsRegisterZero) {
    YmPorts ym;
    ym.writeByte(0, 3, 0);
    ym.writeByte(2, 0x0F, 0);
    ym.writeByte(0, 20, 0);
    ym.reset();
    EXPECT_EQ(ym.selectedRegister(), 0);
    for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(ym.readRegister(reg), 0) << "register " << reg;
    EXPECT_EQ(ym.writes.size(), 1u);
}

}  // namespace
