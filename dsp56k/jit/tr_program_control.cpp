// Program control that is neither a loop nor a jump. The instruction-cache forms below have no
// effect on this system's DSP and are reported when they are translated.

#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
void registerProgramControlTranslators(TranslatorTable& t) {
    t.setNotImplemented(Pflush);
    t.setNotImplemented(Plockr);
    t.setNotImplemented(Punlock);
    t.setNotImplemented(Punlockr);
    t.setNotImplemented(Vsl);
}
}  // namespace dsp56k
