#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DBNavigator;
class QAbstractButton;
class QAction;
class QWidget;

/// One keyboard command of a window: its keys, the words the key list shows for it and what
/// it does.
struct Shortcut
{
    QList<QKeySequence> keys;
    QString text;
    /// Runs inside the handler guard.
    std::function<void()> run;
    /// The tool-bar button of the same command: its tool tip shows the keys, and while it is
    /// disabled the keys do nothing either.
    QAbstractButton* button = nullptr;
    /// A command that is an action already (a pop-up item): it takes the keys and runs as it
    /// does; `run` is not used.
    QAction* action = nullptr;
};

/// The keys of one window. One table makes the window's key actions and the list that F1
/// shows, so the list can never miss a key: keys the window has of its own (a button's Alt
/// letter, a menu's shortcut) are found and listed too.
class ShortcutTable final : public QObject
{
    Q_OBJECT

public:
    /// Installs the shortcuts on `window` (working wherever the focus is in it) and F1 for the
    /// key list.
    ShortcutTable(QWidget* window, const QList<Shortcut>& entries);

    struct Row
    {
        QString keys; ///< "Ctrl+S, F2"
        QString text;
    };
    /// Every key of the window, the table's first, then those found on its controls.
    QList<Row> rows() const;
    /// The key list as the F1 window shows it.
    QString listText() const;
    /// Shows the key list (F1).
    void showList() const;

    /// The table of a window, nullptr when it has none.
    static ShortcutTable* of(const QWidget* window);
    /// The address of the user guide's page about a window: the key list links to it and
    /// Shift+F1 opens it (nothing of the kind while none is set).
    static void setGuidePage(std::function<QString(const QWidget*)> page);
    /// The keys as the program writes them, by their key caps' names ("Ctrl+S, F2", "Ins").
    static QString keyText(const QList<QKeySequence>& keys);

private:
    QWidget* m_window;
    QList<Shortcut> m_entries;
    QList<QAction*> m_actions;
};

/// The keys of a record navigator's visible buttons, the same in every window: Alt+Home first,
/// Ctrl+PgUp prior, Ctrl+PgDown next, Alt+End last, Insert or Ctrl+N new, Ctrl+Del delete,
/// Ctrl+E edit, Ctrl+S or F2 store, F3 cancel (Esc closes the window).
QList<Shortcut> navigatorShortcuts(DBNavigator* navigator);
