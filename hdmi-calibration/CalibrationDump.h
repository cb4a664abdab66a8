// The lookup tables as text: the LUT dump ("#VLN_RGB_TABLE", then "i<TAB>r<TAB>g<TAB>b" for codes 0 to 1023)
// and, read only, the gamma ramp ("#GammaRamp", then groups of index 0-255 and three 16-bit ramp values).
#pragma once

#include "CalibrationState.h"

#include <string>

namespace CalibrationDump {

std::string format(const LookupTables& tables);
// Applies the text's groups to `tables`; false, with `tables` untouched, when the text is refused: no header word,
// a number for the header, an item that is not an unsigned integer, or a last group short of four. Groups whose
// index is out of range are skipped; every value is clamped to a 10-bit code.
bool apply(const std::string& text, LookupTables& tables);

}  // namespace CalibrationDump
