#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <memory>

#include <cstdio>

#include "app/menuler.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "data/datadir.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/upgrade.h"

using namespace Qt::StringLiterals;

namespace {

/// Keeps the data directory's lock for as long as the main window lives; the main window goes
/// last, after every table is closed.
class HeldLock final : public QObject
{
public:
    HeldLock(std::unique_ptr<DirectoryLock> lock, QObject* owner)
        : QObject(owner)
        , m_lock(std::move(lock))
    {}

private:
    std::unique_ptr<DirectoryLock> m_lock;
};

/// Tells the user something at start: in a window, and on the terminal the program may have
/// been started from. Without a screen nobody could close the window, so there the terminal
/// alone gets it.
void tellAtStart(const QString& text, bool isError)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == u"offscreen"_s || platform == u"minimal"_s;
    if (headless && dynamic_cast<QtDialogs*>(&Dialogs::current()))
        return;
    if (isError)
        showError(text);
    else
        Dialogs::current().message(text);
}

/// "Bu veri klasörü başka bir Veltra penceresinde açık (kasa1, 4242)."
QString heldElsewhereMessage(const QString& holder)
{
    return u"Bu veri klasörü başka bir Veltra penceresinde açık (%1)."_s.arg(holder);
}

} // namespace

void setUpApplication()
{
    QApplication::setApplicationName(u"Veltra"_s);
    QApplication::setOrganizationName(u"Veltra"_s);
    // The windows' pixel sizes are those of a small 8-point face with narrow digits.
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(u"Liberation Sans"_s))
        font.setFamily(u"Liberation Sans"_s);
    font.setPointSize(8);
    QApplication::setFont(font);
}

int runVeltra(bool runLoop, Forms** made)
{
    const QString dir = QDir::currentPath();
    std::unique_ptr<Forms> forms;
    bool heldElsewhere = false;
    const bool started = guarded([&] {
        // A directory the user may not write is only browsed: nothing is written there, not
        // even the lock file, and no other program's lock keeps it from being read.
        const bool readOnly = !isDataDirectoryWritable(dir);
        auto lock = std::make_unique<DirectoryLock>(dir);
        DirectoryUpgrade upgraded;
        if (readOnly) {
            const QStringList old = filesLackingNewerFields(dir);
            if (!old.isEmpty())
                throw EngineError(old.join(u", "_s) +
                                  u": made by an older version and the data directory is "
                                  u"read-only, so it cannot be upgraded"_s);
        } else {
            if (!lock->tryLock()) {
                const QString holder = lock->holder();
                if (holder.isEmpty())
                    throw EngineError(u"Cannot lock the data directory "_s +
                                      QDir::toNativeSeparators(dir));
                tellAtStart(heldElsewhereMessage(holder), true);
                heldElsewhere = true;
                return;
            }
            upgraded = upgradeDataDirectory(dir);
            removeStaleSuperJournals(dir);
        }
        forms = std::make_unique<Forms>(dir);
        new HeldLock(std::move(lock), forms->Menuler1);
        if (readOnly)
            forms->Menuler1->setWindowTitle(forms->Menuler1->windowTitle() + u" (salt okunur)"_s);
        forms->Menuler1->showMaximized();
        if (!upgraded.isEmpty())
            tellAtStart(upgraded.message(), false);
    });
    if (!started || heldElsewhere)
        return 1; // a start that failed is not a success
    if (!runLoop) {
        if (made)
            *made = forms.release();
        return 0;
    }
    const int exitCode = QApplication::exec();
    forms.reset(); // windows and tables go; edits not stored are dropped
    return exitCode;
}
