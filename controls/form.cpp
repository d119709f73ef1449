#include "controls/form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "controls/editcheck.h"
#include "controls/guard.h"

namespace {
/// The window that owns every window made after it (the main window).
QPointer<QWidget> g_owner;
} // namespace

void Form::setOwnerOfWindows(QWidget* owner)
{
    g_owner = owner;
}

Form::Form(Forms& forms, QWidget* parent)
    // Owned by the main window: every window stays in front of it and has no task-bar button
    // of its own. The main window itself is made first and owned by nobody.
    : QWidget(parent ? parent : g_owner.data(), Qt::Window)
    , m_forms(forms)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void Form::setFixedClientSize(int width, int height)
{
    setFixedSize(width, height);
    Qt::WindowFlags flags = windowFlags();
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
}

void Form::centre(QWidget* over)
{
    m_centreOver = over;
    m_centreWanted = true;
    if (isVisible())
        centreNow();
}

void Form::centreNow()
{
    m_centreWanted = false;
    m_centred = true;
    QRect area;
    if (m_centreOver && m_centreOver->isVisible()) {
        area = m_centreOver->frameGeometry();
    } else {
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        area = screen->availableGeometry();
    }
    QRect frame = frameGeometry();
    if (!isVisible())
        frame.setSize(size());
    frame.moveCenter(area.center());
    // Whole on the screen: a window centred over a main window that is not maximised could
    // hang off its edge.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect screenArea = screen->availableGeometry();
        frame.moveRight(qMin(frame.right(), screenArea.right()));
        frame.moveBottom(qMin(frame.bottom(), screenArea.bottom()));
        frame.moveLeft(qMax(frame.left(), screenArea.left()));
        frame.moveTop(qMax(frame.top(), screenArea.top()));
    }
    move(frame.topLeft());
}

void Form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A restore from the task bar is spontaneous; only a real show from hidden counts.
    if (event->spontaneous())
        return;
    if (m_centreWanted && !m_centred)
        centreNow();
    guarded([this] { FormShow(); });
}

void Form::closeEvent(QCloseEvent* event)
{
    // A question that failed (a save refused) keeps the window as well.
    bool refused = true;
    guarded([this, &refused] {
        if (!FormCloseQuery())
            return;
        refused = false;
        try {
            FormClose();
        } catch (const UnreadableTextError&) {
            refused = true;
            throw;
        }
    });
    // The user kept the window, or the edit holding text that does not read has the focus
    // again: the window stays open.
    if (refused)
        event->ignore();
    else
        event->accept();
}

namespace {
/// The program's window that was active last; message boxes and other programs do not count.
QPointer<Form> g_lastActive;
} // namespace

void Form::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // Coming back from another program, or from a message box shown over this window, is no
    // change of the program's active window: only a switch between our windows is. That also
    // keeps an activation that fails from re-running each time its error box closes.
    const bool sameWindow = g_lastActive == this;
    g_lastActive = this;
    if (!sameWindow)
        guarded([this] { FormActivate(); });
}
