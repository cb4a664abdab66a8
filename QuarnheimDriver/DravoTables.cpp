// Reset contents of the register file's shadow and the masks of its power-on replay.
#include "Dravo.h"

namespace com_velnor_kdt_Quarnheim {

const DravoRegisterWord g_dravoRegisterResetValues[27] = {
    {8, 0x00800000},   {11, 0x04000400},  {12, 0x04000400},  {13, 0x04000400},  {14, 0x04000400},
    {35, 0x00000002},  {53, 0x00010000},  {58, 0x00000040},  {59, 0x04000040},  {60, 0x04000040},
    {61, 0x04000040},  {62, 0x00000200},  {63, 0x02000000},  {72, 0x00020000},  {79, 0x00010000},
    {80, 0x00010000},  {86, 0x00000101},  {88, 0x00000100},  {95, 0x0000000F},  {101, 0x0103FC60},
    {102, 0x00002000}, {105, 0x00000001}, {155, 0x02000200}, {158, 0x03FF0040}, {160, 0x02000200},
    {163, 0x03FF0040}, {170, 0x00100001},
};

// These masks take the place of the write masks during the replay; 0 leaves the register out of it.
const DravoRegisterWord g_dravoPowerStateMask[24] = {
    {7, 0x0860FFFF},   {41, 0x4860FFFF},  {46, 0x80000700},  {64, 0x00000000},  {65, 0x00000000},
    {72, 0x6BF307FF},  {84, 0x4BF007FF},  {86, 0x000103F1},  {89, 0x00000000},  {93, 0x60000000},
    {103, 0x00000000}, {106, 0x00000000}, {107, 0x00000000}, {156, 0x3BF007FF}, {161, 0x3BF00000},
    {168, 0x03F00000}, {171, 0x00000000}, {172, 0x00000000}, {173, 0x00000000}, {174, 0x00000000},
    {175, 0x00000000}, {176, 0x00000000}, {177, 0x00000000}, {178, 0x00000000},
};

}  // namespace com_velnor_kdt_Quarnheim
