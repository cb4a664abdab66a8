// The device of an off-screen world: none, since nothing here draws on a screen.
#include <QuickTime/QuickDraw.h>

extern "C" GDHandle GetGWorldDevice(GWorldPtr) { return nullptr; }
