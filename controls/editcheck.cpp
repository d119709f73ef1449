#include "controls/editcheck.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QWidget>

#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/keys.h"
#include "data/table.h"

namespace {

bool g_movingFocus = false;

Table* boundTable(const QWidget* control)
{
    if (const auto* link = dynamic_cast<const FieldLink*>(control))
        return link->table();
    if (const auto* grid = qobject_cast<const DBGrid*>(control))
        return grid->dataSource() ? grid->dataSource()->DataSet() : nullptr;
    return nullptr;
}

/// `table` itself or a detail of it, at any depth.
bool storedWith(const Table* bound, const Table* table)
{
    for (const Table* t = bound; t; t = t->MasterSource()) {
        if (t == table)
            return true;
    }
    return false;
}

/// The first control under `root`, in its window's focus order, whose text does not read;
/// `table` non-null keeps only the controls stored with it.
QWidget* firstUnreadable(QWidget* root, const Table* table)
{
    QWidget* w = root;
    do {
        if ((w == root || root->isAncestorOf(w)) && !unreadableText(w).isEmpty() &&
            (!table || storedWith(boundTable(w), table)))
            return w;
        w = w->nextInFocusChain();
    } while (w && w != root);
    return nullptr;
}

/// What the controls under `root` hold of the user's typing goes into their fields;
/// `table` non-null keeps only the controls stored with it.
void settleTyping(QWidget* root, const Table* table)
{
    const QList<QWidget*> controls = root->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        auto* link = dynamic_cast<FieldLink*>(w);
        if (link && (!table || storedWith(link->table(), table)))
            link->settleTyping();
    }
}

[[noreturn]] void refuse(QWidget* control)
{
    const QString message = unreadableText(control);
    {
        QScopedValueRollback<bool> moving(g_movingFocus, true);
        QWidget* window = control->window();
        if (!window->isVisible())
            showForm(window);
        QWidget* target = control;
        if (auto* grid = qobject_cast<DBGrid*>(control); grid && grid->editorWidget())
            target = grid->editorWidget();
        // In a window that is not the active one this makes it the window's focus, for when
        // the user comes back to it.
        target->setFocus(Qt::OtherFocusReason);
    }
    throw UnreadableTextError(message);
}

} // namespace

QString unreadableText(const QWidget* control)
{
    if (const auto* link = dynamic_cast<const FieldLink*>(control))
        return link->textError();
    if (const auto* grid = qobject_cast<const DBGrid*>(control))
        return grid->textError();
    return QString();
}

void checkEdits(QWidget* window)
{
    if (!window)
        return;
    settleTyping(window, nullptr);
    if (QWidget* control = firstUnreadable(window, nullptr))
        refuse(control);
}

void checkEdits(Table* table)
{
    if (!table)
        return;
    // The window the user works in first, then the ones shown, then the hidden ones.
    QList<QWidget*> windows;
    QWidget* active = QApplication::activeWindow();
    if (active)
        windows << active;
    for (bool visible : {true, false}) {
        const QList<QWidget*> all = QApplication::topLevelWidgets();
        for (QWidget* w : all) {
            if (w != active && w->isVisible() == visible)
                windows << w;
        }
    }
    for (QWidget* window : std::as_const(windows))
        settleTyping(window, table);
    for (QWidget* window : std::as_const(windows)) {
        if (QWidget* control = firstUnreadable(window, table))
            refuse(control);
    }
}

bool checkMovesFocus()
{
    return g_movingFocus;
}
