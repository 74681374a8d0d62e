// Connections between board devices that the machine makes when it creates them.
#pragma once

namespace mcu {

class GpioLcdAdapter;
class MpStub;

// When both devices exist, makes every address-level and pin-level write of the adapter
// count as GPIO activity of the MP stub's link-mode detection, prints
// "[AUTO-DETECT] GPIO LCD adapter connected to MP stub for auto-detection" and returns true.
// The stub must outlive the adapter's use of the connection.
bool connectLcdAdapterToMpStub(GpioLcdAdapter* adapter, MpStub* stub);

}  // namespace mcu
