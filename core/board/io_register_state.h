// Machine-object state of the on-chip I/O register map: register store, unmapped-address notices, legacy census.
#pragma once

#include <cstdint>

namespace mcu {

struct IoRegisterState {
    // ---- on-chip I/O register map: register store, unmapped-address notices, legacy census ----
    // The port file: DDR and DR of 17 ports in pairs (pair k = bytes 2k, 2k + 1). P2DR is
    // pair 1's DR, P3DR pair 2's, P5DDR/P5DR pair 4, P6DDR/P6DR pair 5, PFDR pair 14's DR.
    static constexpr int kPortFileSize = 34;
    uint8_t portFile[kPortFileSize] = {};
    uint8_t ddr[16] = {};  // P1DDR..PGDDR at 0xFEB0-0xFEBF
    uint8_t p3odr = 0;
    uint8_t padr = 0, papcr = 0, paodr = 0;
    uint8_t pxpcr[4] = {};  // PBPCR-PEPCR at 0xFF71-0xFF74

    uint8_t iscrh = 0, iscrl = 0, ier = 0, isr = 0;
    uint8_t ipr[11] = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};  // IPRA-IPRK
    uint8_t dtcer[6] = {};                                                                 // DTCERA-DTCERF
    uint8_t dtvecr = 0;                                                                    // 0xFF37

    uint8_t sbycr = 0x08, sckcr = 0x00, mstpcrh = 0x3F, mstpcrl = 0xFF;
    uint8_t mstpcrAlias = 0, sbycrAlias = 0;  // legacy aliases at 0xFFFC and 0xFFFE
    // ABWCR, ASTCR, WCRH, WCRL, BCRH, BCRL, MCR, DRAMCR, RTCNT, RTCOR (0xFED0-0xFED9): the
    // live bus-controller registers the bus-timing model reads. ABWCR 0x00 in mode 4.
    uint8_t busControl[10] = {0x00, 0xFF, 0xFF, 0xFF, 0xD0, 0x3C, 0x00, 0x00, 0x00, 0xFF};

    // Board register page bytes that read back (0xFF0100-0xFF0B3A), indexed by the low 12
    // bits of the address; the two shared pairs use the lower address of the pair.
    uint8_t boardPageBytes[0xC00] = {};
    uint8_t lastLcdCommand = 0, lastLcdData = 0;  // FF0400/FF0401, written also by FF0060/FF0061
    // ---- end ----
};

}  // namespace mcu
