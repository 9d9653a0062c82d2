// Timeline rows that read or write whole files: the MIDI project import.
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
juce::var importMidiProject (DawEngine& e, const Args& a) { return e.importMidiProject (argStr (a, 0)); }
} // namespace qorbridge::dawrows
