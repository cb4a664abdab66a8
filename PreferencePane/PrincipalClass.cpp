// The bundle's entry: the factory of its principal class, which the host finds by the class's name.
#include "HL40Pref.h"

NS_PREFERENCE_PANE_PRINCIPAL_CLASS(HL40Pref)
