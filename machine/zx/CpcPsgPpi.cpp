/*
 * Turns CPC port writes into AY register selects and writes: write() updates the latches, then
 * follow() acts on the resulting lines and bus.
 */
#include "CpcPsgPpi.h"

bool CpcPsgPpi::follow(AyPorts& ay, ymu64 tstate) {
  const ymu8 bus = psgBus();
  switch (function()) {
    case PsgFunction::Latch:
      ay.select(bus);
      return false;
    case PsgFunction::Write:
      // AyPorts::write would ignore this silently; testing first keeps the return value true to
      // what was logged.
      if (ay.selected >= AyPorts::REGISTER_COUNT) return false;
      ay.write(bus, tstate);
      return true;
    default:
      return false;
  }
}

bool CpcPsgPpi::write(ymu8 port, ymu8 value, AyPorts& ay, ymu64 tstate) {
  const PsgFunction before = function();
  const ymu8 busBefore = psgBus();
  switch (port) {
    case CpcPpiPort::PORT_A:
      portA = value;
      break;
    case CpcPpiPort::PORT_C:
      portC = value;
      break;
    case CpcPpiPort::CONTROL:
      if (value & MODE_SET) {
        // Port C at 0 makes the lines Inactive, so a mode set never selects or writes a register.
        portA = portC = 0;
        portAInput = (value & MODE_PORT_A_INPUT) != 0;
      } else {
        // Control 0Fh gives bit number 7, mask 80h: port C 40h becomes C0h, Latch.
        const ymu8 bit = ymu8(1u << ((value >> BIT_NUMBER_SHIFT) & BIT_NUMBER_MASK));
        portC = (value & BIT_VALUE) ? ymu8(portC | bit) : ymu8(portC & ~bit);
      }
      break;
    default:
      return false;  // port B is the PPI's input
  }
  // The PSG sees levels: only a change of its lines or of the bus it reads does anything.
  if (function() == before && psgBus() == busBefore) return false;
  return follow(ay, tstate);
}

ymu8 CpcPsgPpi::read(ymu8 port, const AyPorts& ay) const {
  if (port == CpcPpiPort::PORT_A) {
    if (function() == PsgFunction::Read) return ay.read();
    return psgBus();
  }
  if (port == CpcPpiPort::PORT_C) return portC;
  return AyPorts::FLOATING_BUS;
}
