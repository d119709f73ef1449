#pragma once

#include <QString>

#include "data/errors.h"

class QWidget;
class Table;

/// An action that would store a record found typed text that does not read as its field's
/// kind; the message is the conversion error ("'1,2,3' is not a valid floating point value").
class UnreadableTextError final : public EngineError
{
public:
    using EngineError::EngineError;
};

/// The conversion error of the text a data-aware edit or a grid's open cell editor holds when
/// that text does not read as its field's kind; empty when it reads (and for other widgets).
QString unreadableText(const QWidget* control);

/// "May I store?" of a window: checks its data-aware controls in the window's focus order. The
/// first holding text that does not read gets the focus and UnreadableTextError is raised, so
/// that the action stops before anything is stored.
void checkEdits(QWidget* window);

/// The same over the controls of every window that are bound to `table` or to a detail of it
/// (storing a record first settles its details' records), the active window's first. A control
/// in a hidden window brings its window back.
void checkEdits(Table* table);

/// True while a check moves the focus to the control it found: the control left is not being
/// left by the user then.
bool checkMovesFocus();
