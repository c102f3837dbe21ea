// The table of all 65,536 opcodes to their handlers, built at compile time
// for each Bus type. Included by M68000.h after the processor's definition.
//
// A family adds its opcodes in its own header through one
// `template <class Bus> constexpr void registerXxxInstructions(DecodeTable<Bus>&)`
// and one line in buildDecodeTable below.
#ifndef CHIPTOON_DECODETABLE_H
#define CHIPTOON_DECODETABLE_H

#include <type_traits>

struct M68000;

template <class Bus> using InstructionHandler = void (*)(M68000&, Bus&);

template <class Bus> struct DecodeTable {
  InstructionHandler<Bus> handlers[65536];
};

// Calls `choose` with the addressing mode as a compile-time constant, so a
// loop over opcodes can pick the handler specialised for each mode.
template <class Choose> constexpr auto withAddressingMode(int mode, Choose choose) {
  switch (mode) {
    case 0: return choose(std::integral_constant<int, 0>{});
    case 1: return choose(std::integral_constant<int, 1>{});
    case 2: return choose(std::integral_constant<int, 2>{});
    case 3: return choose(std::integral_constant<int, 3>{});
    case 4: return choose(std::integral_constant<int, 4>{});
    case 5: return choose(std::integral_constant<int, 5>{});
    case 6: return choose(std::integral_constant<int, 6>{});
    case 7: return choose(std::integral_constant<int, 7>{});
    case 8: return choose(std::integral_constant<int, 8>{});
    case 9: return choose(std::integral_constant<int, 9>{});
    case 10: return choose(std::integral_constant<int, 10>{});
    default: return choose(std::integral_constant<int, 11>{});
  }
}

#include "ExceptionInstructions.h"
#include "MoveInstructions.h"
#include "RegisterInstructions.h"
#include "AddressInstructions.h"
#include "ArithmeticInstructions.h"
#include "LogicInstructions.h"
#include "ShiftInstructions.h"
#include "MultiplyDivideInstructions.h"
#include "BcdInstructions.h"
#include "BitInstructions.h"
#include "BranchInstructions.h"
#include "SystemInstructions.h"
#include "MovemInstructions.h"

template <class Bus> constexpr DecodeTable<Bus> buildDecodeTable() {
  DecodeTable<Bus> table{};
  registerExceptionInstructions(table);  // first: the illegal-instruction default
  registerMoveInstructions(table);
  registerRegisterInstructions(table);
  registerAddressInstructions(table);
  registerArithmeticInstructions(table);
  registerLogicInstructions(table);
  registerShiftInstructions(table);
  registerMultiplyDivideInstructions(table);
  registerBcdInstructions(table);
  registerBitInstructions(table);
  registerBranchInstructions(table);
  registerSystemInstructions(table);
  registerMovemInstructions(table);
  return table;
}

template <class Bus> inline constexpr DecodeTable<Bus> decodeTable = buildDecodeTable<Bus>();

#endif
