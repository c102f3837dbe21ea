// The Amstrad CPC's AY-3-8912 behind the 8255 PPI (AY.md 3.2): port A is
// the PSG's data bus, port C's bits 7 and 6 its BDIR and BC1 lines. The
// PSG follows those lines as levels: while they say "latch" (11) it takes
// port A's byte as the register number, while they say "write" (10) it
// takes it as the selected register's value, while they say "read" (01) it
// drives port A with the register; 00 is inactive. Each change of the
// lines or of port A while they are up counts once.
#ifndef CHIPTOON_CPCPSGPPI_H
#define CHIPTOON_CPCPSGPPI_H

#include "AyPorts.h"
#include "ymTypes.h"

// The PPI's address decoding (AY.md 3.2): it answers when A11 = 0; A9, A8 pick the port.
namespace CpcPpiPort {
enum : ymu16 { SELECT_MASK = 0x0800, SELECTED = 0x0000, PORT_SHIFT = 8, PORT_MASK = 3 };
enum : ymu8 { PORT_A = 0, PORT_B = 1, PORT_C = 2, CONTROL = 3 };
}  // namespace CpcPpiPort

// BDIR and BC1 in port C's bits 7 and 6.
enum class PsgFunction : ymu8 { Inactive = 0, Read = 1, Write = 2, Latch = 3 };

struct CpcPsgPpi {
  // The control word (Intel 8255 data sheet): bit 7 set is a mode set, which
  // clears the outputs; bit 4 of it makes port A an input. Bit 7 clear sets
  // (bit 0 = 1) or clears port C's bit numbered by bits 3-1.
  enum : ymu8 {
    MODE_SET = 0x80,
    MODE_PORT_A_INPUT = 0x10,
    BIT_NUMBER_SHIFT = 1,
    BIT_NUMBER_MASK = 7,
    BIT_VALUE = 0x01,
    FUNCTION_SHIFT = 6,
  };

  ymu8 portA;  // the output latch of port A
  ymu8 portC;
  bool portAInput;  // port A reads the PSG instead of driving it

  CpcPsgPpi() { reset(); }
  // As after power-on: outputs 0, port A an output, the PSG inactive.
  void reset() {
    portA = portC = 0;
    portAInput = false;
  }
  PsgFunction function() const { return PsgFunction(portC >> FUNCTION_SHIFT); }
  // An OUT to the PPI's port (0-3); returns whether an AY register was written.
  bool write(ymu8 port, ymu8 value, AyPorts& ay, ymu64 tstate);
  // An IN from the PPI's port: port A the PSG's register while it is read,
  // port C its latch; FFh for what this machine leaves out (port B's
  // keyboard, VSYNC and links).
  ymu8 read(ymu8 port, const AyPorts& ay) const;

private:
  // What the PSG's data bus holds: port A's latch, or nothing while port A is an input.
  ymu8 psgBus() const { return portAInput ? ymu8(AyPorts::FLOATING_BUS) : portA; }
  // What the PSG does with the lines and the bus as they are now.
  bool follow(AyPorts& ay, ymu64 tstate);
};

#endif
