// The HDMI output path's tables: the transmitter's video mode for each output
// standard and RGB forcing, and its audio mode for each standard and sampling
// rate.
#include "HDMIOutput.h"

namespace com_velnor_kdt_Quarnheim {

// Index [standard][force RGB]; 22 means no HDMI timing.
const uint32_t g_HDMIVideoOutputModeLookup[40][2] = {
    {1, 0},   {5, 4},   {5, 4},   {13, 12}, {15, 14}, {9, 8},   {11, 10},
    {17, 16}, {19, 18}, {21, 20}, {22, 22}, {7, 6},   {3, 2},   {1, 0},
    {5, 4},   {5, 4},   {22, 22}, {7, 6},   {3, 2},   {22, 22}, {22, 22},
    {22, 22}, {22, 22}, {22, 22}, {22, 22}, {22, 22}, {22, 22}, {22, 22},
    {22, 22}, {22, 22}, {22, 22}, {22, 22}, {22, 22}, {22, 22}, {17, 16},
    {19, 18}, {21, 20}, {17, 16}, {21, 20}, {22, 22},
};

// Index [standard][sampling rate]; only 48 kHz (rate 2) is carried, 2 means
// none.
const uint32_t g_HDMIAudioOutputModeLookup[40][3] = {
    {2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 1}, {2, 2, 0}, {2, 2, 1},
    {2, 2, 1}, {2, 2, 0}, {2, 2, 1}, {2, 2, 2}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0},
    {2, 2, 0}, {2, 2, 0}, {2, 2, 2}, {2, 2, 0}, {2, 2, 0}, {2, 2, 2}, {2, 2, 2},
    {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2},
    {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 1},
    {2, 2, 0}, {2, 2, 1}, {2, 2, 0}, {2, 2, 0}, {2, 2, 2},
};

} // namespace com_velnor_kdt_Quarnheim
