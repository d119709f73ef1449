#include "controls/keys.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include "controls/dialogs.h"
#include "data/errors.h"

using namespace Qt::StringLiterals;

namespace {

/// The widget that really takes the focus when w is given it.
QWidget* focusTarget(QWidget* w)
{
    while (QWidget* proxy = w->focusProxy())
        w = proxy;
    return w;
}

bool takesTabFocus(QWidget* w, QWidget* window)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
           w->isVisibleTo(window) && w->window() == window;
}

} // namespace

void focusNextControl(QWidget* from)
{
    if (!from)
        return;
    QWidget* window = from->window();
    // A control's inner parts (the edit of a combo box) belong to it: the next control lies
    // beyond them.
    QWidget* self = focusTarget(from);
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (!takesTabFocus(w, window) || w == self || from->isAncestorOf(w) ||
            self->isAncestorOf(w))
            continue;
        QWidget* target = focusTarget(w);
        if (target == from || target == self || from->isAncestorOf(target))
            continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
}

QChar typedChar(int key, const QString& text)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    case Qt::Key_Backspace:
        return QChar(8);
    case Qt::Key_Tab:
        return QChar(9);
    case Qt::Key_Delete:
        return QChar(0);
    default:
        break;
    }
    if (text.isEmpty())
        return QChar(0);
    const QChar c = text.front();
    return c == QChar(127) ? QChar(0) : c;
}

void showForm(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    // Every window is owned by the main window, and an owned window counts as active while any
    // window of its owner is: take the platform's answer now, so that the window is the active
    // one when this returns wherever the platform answers at once.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void showModalForm(QWidget* window)
{
    if (!window)
        return;
    if (window->isVisible())
        throw VeltraError(u"Cannot make a visible window modal"_s);
    Dialogs::current().runModal(window);
}
