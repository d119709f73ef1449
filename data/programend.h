#pragma once

/// True while the program ends. Cursors then store nothing: every end of a pending edit (a
/// move, a Post from a handler run by a window being torn down) drops it, whatever order the
/// windows go in.
bool programEnding();

/// Marks the program's end for the life of the object (scopes nest).
class ProgramEndScope
{
public:
    ProgramEndScope();
    ~ProgramEndScope();
    ProgramEndScope(const ProgramEndScope&) = delete;
    ProgramEndScope& operator=(const ProgramEndScope&) = delete;
};

/// Lets the program's own bookkeeping store while the program ends: totals brought back in line
/// with the lines already stored. What the user left unsaved has been dropped before it runs.
class ProgramEndExemption
{
public:
    ProgramEndExemption();
    ~ProgramEndExemption();
    ProgramEndExemption(const ProgramEndExemption&) = delete;
    ProgramEndExemption& operator=(const ProgramEndExemption&) = delete;
};
