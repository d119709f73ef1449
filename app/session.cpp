#include "app/session.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "controls/dialogs.h"
#include "data/backup.h"
#include "data/errors.h"

using namespace Qt::StringLiterals;

namespace {

int g_signalPipe[2] = {-1, -1};
bool g_endedBySignal = false;

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the loop is ended from the notifier.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

QString dataOption(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString dir;
        if (a == u"--data"_s)
            dir = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        else if (a.startsWith(u"--data="_s))
            dir = a.mid(7);
        else
            continue;
        if (dir.isEmpty())
            throw VeltraError(u"--data wants a directory"_s);
        return dir;
    }
    return {};
}

} // namespace

DataLocation openDataDirectory(const QStringList& arguments)
{
    const DataLocation location = prepareDataDirectory(dataOption(arguments), QDir::currentPath());
    if (!QDir::setCurrent(location.dir))
        throw VeltraError(u"Cannot enter the directory "_s +
                          QDir::toNativeSeparators(location.dir));
    return location;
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
}

void backUpAtEnd(const QString& dataDir)
{
    try {
        Backup::makeAndRotate(dataDir, QDateTime::currentDateTime());
    } catch (const VeltraError& e) {
        const QString text =
            u"Yedek alınamadı: %1\nÖnceki yedekler olduğu gibi duruyor."_s.arg(e.message());
        if (g_endedBySignal)
            std::fprintf(stderr, "veltra: %s\n", qUtf8Printable(text));
        else
            Dialogs::current().error(u"Veltra"_s, text);
    }
}

void setUpDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(u"tr.com.norvexa.veltra"_s);
    QApplication::setWindowIcon(
        QIcon::fromTheme(u"tr.com.norvexa.veltra"_s, QIcon(u":/images/about/program.svg"_s)));
}
