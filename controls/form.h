#pragma once

#include <QPointer>
#include <QWidget>

class Forms;

/// A window of the program: created once at start-up, afterwards only shown and hidden.
/// Closing it hides it. Its hooks run inside the handler guard.
class Form : public QWidget
{
    Q_OBJECT

public:
    explicit Form(Forms& forms, QWidget* parent = nullptr);
    Forms& forms() const { return m_forms; }
    /// The binding pass, run once after every window exists: connect to other windows' data
    /// sources here.
    virtual void bind() {}

    /// The window went from hidden to shown.
    virtual void FormShow() {}
    /// The window became the program's active window.
    virtual void FormActivate() {}
    /// Whether the window may close now (asked before FormClose; false keeps it open). A
    /// window with unsaved changes asks the user here.
    virtual bool FormCloseQuery() { return true; }
    /// The window is being closed (it is then hidden).
    virtual void FormClose() {}

    /// Sets the client size and keeps it fixed (no maximise button).
    void setFixedClientSize(int width, int height);
    /// Every window made from now on (while `owner` lives) is owned by it: the main window
    /// calls this, so the others stay in front of it and have no task-bar button of their own.
    static void setOwnerOfWindows(QWidget* owner);

    /// Centres the window on the screen (or on `over` when given); before the first show the
    /// window is centred when it is shown, once.
    void centre(QWidget* over = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void centreNow();
    Forms& m_forms;
    bool m_centred = false;
    bool m_centreWanted = false;
    QPointer<QWidget> m_centreOver;
};
