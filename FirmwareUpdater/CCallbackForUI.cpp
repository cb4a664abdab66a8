/*
 * Turns the force bit of the flag word into m_force.
 */
#include "CCallbackForUI.h"

bool CUserFlags::ValidateUserFlags()
{
    if (m_flags & kUserFlagForce)
        m_force = 1;
    return true;
}
