#include "data/programend.h"

namespace {
int g_ending = 0; // the user-interface thread alone touches cursors
}

bool programEnding()
{
    return g_ending > 0;
}

ProgramEndScope::ProgramEndScope()
{
    ++g_ending;
}

ProgramEndScope::~ProgramEndScope()
{
    --g_ending;
}
