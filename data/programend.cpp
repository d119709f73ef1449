/*
 * Counts the open scopes of each kind, so that they nest; one open exemption outweighs however
 * many end scopes are open.
 */
#include "data/programend.h"

namespace {
int g_ending = 0; // the user-interface thread alone touches cursors
int g_exempt = 0;
} // namespace

bool programEnding()
{
    return g_ending > 0 && g_exempt == 0;
}

ProgramEndScope::ProgramEndScope()
{
    ++g_ending;
}

ProgramEndScope::~ProgramEndScope()
{
    --g_ending;
}

ProgramEndExemption::ProgramEndExemption()
{
    ++g_exempt;
}

ProgramEndExemption::~ProgramEndExemption()
{
    --g_exempt;
}
