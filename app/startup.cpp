#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QProgressDialog>
#include <QThread>
#include <memory>

#include <cstdio>

#include "app/guidewindow.h"
#include "app/locale.h"
#include "app/menuler.h"
#include "app/session.h"
#include "books/invoicecheck.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "data/backup.h"
#include "data/datadir.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/pgschema.h"
#include "data/serverstore.h"
#include "data/servertemplates.h"
#include "data/upgrade.h"
#include "invoices/recovery.h"
#include "reports/engine/designer/designerwindow.h"
#include "reports/engine/template.h"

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

QString unknownLockMessage(const QString& dir)
{
    return u"Veri klasörünün kilit dosyası hiçbir çalışan programı göstermiyor (boş, bozuk ya "
           u"da başka bir bilgisayarın):\n%1\nBu klasörü başka bir bilgisayardaki Veltra "
           u"kullanmıyorsa programı yeniden açıp kilidi devralın."_s.arg(
               QDir::toNativeSeparators(QDir(dir).absoluteFilePath(DirectoryLock::fileName())));
}

/// Whether the user lets this start take over a lock file that tells no live program. Nobody
/// can answer on a start without a screen: the answer is no there.
bool userTakesOver(const QString& dir)
{
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == u"offscreen"_s || platform == u"minimal"_s;
    if (headless && dynamic_cast<QtDialogs*>(&Dialogs::current()))
        return false;
    const QString question =
        u"Veri klasörünün kilit dosyası hiçbir çalışan programı göstermiyor (boş, bozuk ya da "
        u"başka bir bilgisayarın):\n%1\n\nBu klasör başka bir bilgisayarda açık değilse kilit "
        u"devralınabilir; yarım kalan kayıtlar sonra toparlanır. Kilit devralınsın mı?"_s.arg(
            QDir::toNativeSeparators(QDir(dir).absoluteFilePath(DirectoryLock::fileName())));
    return Dialogs::current().yesNo(question, Dialogs::Icon::Warning) == Dialogs::Answer::Yes;
}

/// The totals of every invoice that disagrees with its lines, settled over plain reads of the
/// files and one batched write before any window opens (the recovery after it then finds only
/// what an interrupted save left). Off the window's thread, with a window saying what goes on
/// when it takes a while. A kill during it leaves the files as they were; the next start,
/// finding the run interrupted, settles them again.
void settleInvoiceTotals(const QString& dir)
{
    std::exception_ptr failure;
    QThread* worker = QThread::create([&] {
        try {
            const InvoiceCheck check = checkInvoiceTotals(dir);
            const bool mendable =
                std::any_of(check.disagreements.begin(), check.disagreements.end(),
                            [](const InvoiceCheck::Disagreement& d) { return d.error.isEmpty(); });
            if (mendable)
                repairInvoiceTotals(dir, check);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QProgressDialog progress(u"Faturaların toplamları satırlarıyla denetleniyor…"_s, QString(), 0,
                             0);
    progress.setWindowTitle(u"Veltra"_s);
    progress.setMinimumDuration(700);
    progress.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    if (failure)
        std::rethrow_exception(failure);
}

/// A start whose tables live on a server: the server reached (else the message naming its
/// host and port), its tables sound and its templates fetched into the data directory, where
/// the reports read them. From then on every cursor opens there and every template saved in
/// the designer is kept there too. The store is kept for the run in `held`.
void startOnServer(const QString& uri, const QString& dir, std::shared_ptr<ServerStore>& held)
{
    held = ServerStore::forAddress(uri);
    const QStringList problems = PgSchema::problems(held->connection());
    if (!problems.isEmpty())
        throw VeltraError(u"Sunucudaki tablolar kullanılamıyor:\n"_s + problems.join(u'\n'));
    const ServerTemplates::Fetched fetched = ServerTemplates::fetch(held->connection(), dir);
    if (!fetched.skipped.isEmpty())
        tellAtStart(fetched.skipped.join(u'\n'), false);
    DataStore::setServerOfRun(uri);
    TfrDesignerForm::setSavedHook([uri](const QString& path) {
        ServerTemplates::store(ServerStore::forAddress(uri)->connection(), path);
    });
}

/// Back to the table files when a run on a server ends (tests start several runs).
void endOnServer()
{
    endQuicklyOnTermination(false);
    DataStore::setServerOfRun({});
    TfrDesignerForm::setSavedHook({});
}

enum class DataAccess { Writable, ReadOnly, HeldElsewhere };

/// Readies the data directory before the windows open it. A directory the user may write is
/// locked (another program holding it is told to the user and nothing else is done), its
/// older files are upgraded and its stale super-journals removed. A directory the user may not
/// write is only browsed: nothing is written there, not even the lock file, and another
/// program's lock does not keep it from being read.
DataAccess prepareDataDirectory(const QString& dir, DirectoryLock& lock, DirectoryUpgrade& upgraded)
{
    if (!isDataDirectoryWritable(dir)) {
        const QStringList old = filesLackingNewerFields(dir);
        if (!old.isEmpty())
            throw EngineError(old.join(u", "_s) +
                              u": made by an older version and the data directory is read-only, "
                              u"so it cannot be upgraded"_s);
        return DataAccess::ReadOnly;
    }
    if (!lock.tryLock() && !(lock.holderUnknown() && userTakesOver(dir) && lock.takeOver())) {
        const QString holder = lock.holder();
        if (lock.holderUnknown())
            tellAtStart(unknownLockMessage(dir), true);
        else if (holder.isEmpty())
            throw EngineError(u"Veri klasörü kilitlenemedi: "_s + QDir::toNativeSeparators(dir) +
                              u" (klasöre yazılabildiğinden emin olun)"_s);
        else
            tellAtStart(heldElsewhereMessage(holder), true);
        return DataAccess::HeldElsewhere;
    }
    // A restore cut short is finished before anything opens a table.
    if (const std::optional<QString> aside = Backup::finishInterruptedRestore(dir))
        tellAtStart(u"Yarım kalan geri yükleme tamamlandı. Önceki dosyalar:\n%1"_s.arg(
                        QDir::toNativeSeparators(*aside)),
                    false);
    // Opening every file for the upgrade rolls back what interrupted commits left in their
    // journals: only then are the super-journals no journal names stale.
    upgraded = upgradeDataDirectory(dir);
    removeStaleSuperJournals(dir);
    return DataAccess::Writable;
}

} // namespace

void setUpApplication()
{
    setUpTurkish();
    // Copies and restores refuse a template that does not load.
    Backup::setTemplateCheck(&templateFileProblem);
    Backup::setCopyNeedsRepair([](const QString& dir) { return !checkInvoiceTotals(dir).sound(); });
    installGuide();
    QApplication::setApplicationName(u"Veltra"_s);
    QApplication::setOrganizationName(u"Veltra"_s);
    // The windows' pixel sizes are those of a small 8-point face with narrow digits.
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(u"Liberation Sans"_s))
        font.setFamily(u"Liberation Sans"_s);
    font.setPointSize(8);
    QApplication::setFont(font);
    setUpDesktopIdentity();
}

int runVeltra(bool runLoop, Forms** made)
{
    if (runLoop)
        endRunOnTermination();
    std::unique_ptr<Forms> forms;
    std::unique_ptr<DirectoryLock> lock;
    DataLocation location;
    DataAccess access = DataAccess::Writable;
    bool repair = false;
    std::shared_ptr<ServerStore> server;
    const bool started = guarded([&] {
        location = openDataDirectory(QCoreApplication::arguments());
        const QString dir = location.dir;
        if (const std::optional<QString> uri = serverOfRun(QCoreApplication::arguments(), dir)) {
            // Several workstations share the server: no lock, upgrade or copy of files here.
            startOnServer(*uri, dir, server);
            endQuicklyOnTermination(true);
            forms = std::make_unique<Forms>(dir);
            forms->Menuler1->showMaximized();
            return;
        }
        lock = std::make_unique<DirectoryLock>(dir);
        DirectoryUpgrade upgraded;
        access = prepareDataDirectory(dir, *lock, upgraded);
        if (access == DataAccess::HeldElsewhere)
            return;
        // What an interrupted save leaves is looked for after a crash, and once for files
        // older programs wrote; a normal end leaves nothing to find, and at a million
        // invoices the look takes seconds.
        repair = lock->tookOverStale() || !upgraded.isEmpty() || Backup::needsRepair(dir);
        if (repair && access == DataAccess::Writable)
            settleInvoiceTotals(dir);
        try {
            forms = std::make_unique<Forms>(dir);
        } catch (...) {
            // The files stay upgraded: the user hears of it even when the start fails.
            if (!upgraded.isEmpty())
                tellAtStart(upgraded.message(), false);
            throw;
        }
        if (access == DataAccess::ReadOnly)
            forms->Menuler1->setWindowTitle(forms->Menuler1->windowTitle() + u" (salt okunur)"_s);
        forms->Menuler1->showMaximized();
        if (!upgraded.isEmpty())
            tellAtStart(upgraded.message(), false);
    });
    if (!started || access == DataAccess::HeldElsewhere) {
        endOnServer();
        return 1; // a start that failed is not a success
    }
    // Nothing can be put right in a directory that cannot be written.
    if (access != DataAccess::ReadOnly && repair && !server) {
        if (guarded([&] { recoverInvoices(*forms); }))
            Backup::repaired(location.dir);
    }
    // On a server: an invoice this workstation was entering when it ended.
    if (server)
        guarded([&] { recoverDraft(*forms); });
    announceNewDataDirectory(location);
    if (!runLoop) {
        new HeldLock(std::move(lock), forms->Menuler1);
        if (server)
            QObject::connect(forms->Menuler1, &QObject::destroyed, [] { endOnServer(); });
        if (made)
            *made = forms.release();
        return 0;
    }
    if (access != DataAccess::ReadOnly && !server)
        guardSessionEnd(location.dir,
                        QDir(location.dir).absoluteFilePath(DirectoryLock::fileName()));
    const int exitCode = QApplication::exec();
    guardSessionEnd({}, {});
    delete GuideWindow::instance();
    forms.reset(); // windows and tables go; edits not stored are dropped
    // The copy is taken while the lock still keeps other programs out; a server keeps its
    // own (veltra-db pull makes a copy of it).
    if (access != DataAccess::ReadOnly && !server)
        backUpAtEnd(location.dir);
    endOnServer();
    lock.reset();
    return exitCode;
}
