#include "app/session.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "controls/dialogs.h"
#include "data/backup.h"
#include "data/errors.h"
#include "data/serverconfig.h"

using namespace Qt::StringLiterals;

namespace {

int g_signalPipe[2] = {-1, -1};
bool g_endedBySignal = false;
volatile sig_atomic_t g_quickEnd = 0;

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the loop is ended from the notifier.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
    // On a server nothing of the run's is left to copy: a program waiting on a server that no
    // longer answers ends all the same, a second later.
    if (g_quickEnd)
        ::alarm(1);
}

void onLateEnd(int)
{
    ::_exit(0);
}

/// The value of `--name VALUE` or `--name=VALUE`; empty when not given.
QString option(const QStringList& arguments, const QString& name, const QString& what)
{
    const QString flag = u"--"_s + name;
    // Starts at 1 because the first argument is the program's own name. The first match decides; a
    // repeated option further on is not looked at.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString value;
        if (a == flag)
            value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        else if (a.startsWith(flag + u'='))
            value = a.mid(flag.size() + 1);
        else
            continue;
        // Both `--data` as the last argument and `--data=` arrive here empty and are refused, so
        // an empty result from this function can only mean that the option was not given.
        if (value.isEmpty())
            throw VeltraError(flag + u" wants "_s + what);
        return value;
    }
    return {};
}

QString dataOption(const QStringList& arguments)
{
    return option(arguments, u"data"_s, u"a directory"_s);
}

} // namespace

DataLocation openDataDirectory(const QStringList& arguments)
{
    const DataLocation location =
        prepareDataDirectory(dataOption(arguments), QDir::currentPath(),
                             !option(arguments, u"server"_s, u"a server address"_s).isEmpty());
    if (!QDir::setCurrent(location.dir))
        throw VeltraError(u"Cannot enter the directory "_s +
                          QDir::toNativeSeparators(location.dir));
    return location;
}

std::optional<QString> serverOfRun(const QStringList& arguments, const QString& dataDir)
{
    const QString given = option(arguments, u"server"_s, u"a server address"_s);
    if (!given.isEmpty())
        return given;
    return serverFromConfig(dataDir);
}

void announceNewDataDirectory(const DataLocation& location)
{
    if (!location.created)
        return;
    const QString text =
        u"Veriler için yeni bir klasör hazırlandı:\n%1\n\nBoş tablolar ve "
        u"varsayılan rapor şablonları oluşturuldu."_s.arg(QDir::toNativeSeparators(location.dir));
    QTimer::singleShot(0, qApp, [text] { Dialogs::current().message(text); });
}

void endRunOnTermination()
{
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        g_endedBySignal = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The end of the user's session (a logout, a closed terminal) ends the run the same way.
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction late = {};
    late.sa_handler = onLateEnd;
    sigemptyset(&late.sa_mask);
    sigaction(SIGALRM, &late, nullptr);
}

void endQuicklyOnTermination(bool on)
{
    g_quickEnd = on ? 1 : 0;
}

namespace {

QString g_sessionDir;
QString g_sessionLock;
bool g_sessionOpen = false;

/// The display went away under the running program: the window system's library ends the
/// process from inside the event loop. The tables hold only what was stored, so the copy is
/// taken from them and the lock let go before the process goes, as at any other end.
void endWithoutDisplay()
{
    if (!g_sessionOpen)
        return;
    g_sessionOpen = false;
    std::fprintf(stderr, "veltra: ekran bağlantısı koptu; program kapanıyor\n");
    g_endedBySignal = true;
    backUpAtEnd(g_sessionDir);
    if (!g_sessionLock.isEmpty())
        ::unlink(QFile::encodeName(g_sessionLock).constData());
    std::fflush(stderr);
    ::_exit(0);
}

} // namespace

void guardSessionEnd(const QString& dataDir, const QString& lockFile)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(endWithoutDisplay);
    }
    g_sessionDir = dataDir;
    g_sessionLock = lockFile;
    g_sessionOpen = !dataDir.isEmpty();
}

void backUpAtEnd(const QString& dataDir)
{
    auto tell = [](const QString& text, bool isError) {
        if (g_endedBySignal) {
            std::fprintf(stderr, "veltra: %s\n", qUtf8Printable(text));
            return;
        }
        std::fprintf(stderr, "veltra: %s\n", qUtf8Printable(text));
        if (isError)
            Dialogs::current().error(u"Veltra"_s, text);
        else
            Dialogs::current().message(text);
    };
    try {
        const Backup::Outcome o =
            Backup::backUp(dataDir, QDateTime::currentDateTime(), Backup::Kind::AtEnd);
        if (!o.rotation.clockProblem.isEmpty())
            tell(Backup::clockMessage() + u'\n' + o.rotation.clockProblem, false);
    } catch (const VeltraError& e) {
        tell(u"Yedek alınamadı: %1\nÖnceki yedekler olduğu gibi duruyor."_s.arg(e.message()), true);
    }
}

void setUpDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(u"tr.com.norvexa.veltra"_s);
    // The built-in picture serves when the icon theme has none of this name.
    QApplication::setWindowIcon(
        QIcon::fromTheme(u"tr.com.norvexa.veltra"_s, QIcon(u":/images/about/program.svg"_s)));
}
