/*
 * Gates a command on the state of the directory's lock: Held, Unknown and Stale each return 1
 * before anything is run, while Free goes on to take the lock, finish an interrupted restore and
 * call the work, in that order.
 */
#include "tools/writelock.h"

#include "data/backup.h"
#include "data/dirlock.h"
#include "tools/console.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

void finishRestore(const QString& dir)
{
    // An empty optional means nothing was pending, so nothing is printed.
    if (const std::optional<QString> aside = Backup::finishInterruptedRestore(dir))
        Console::err() << "veltra-db: yarım kalan geri yükleme tamamlandı; önceki dosyalar: "
                       << QDir::toNativeSeparators(*aside) << '\n';
}

int underLock(const QString& command, const QString& dir, const std::function<int()>& work)
{
    // Also true when the path is a plain file; work then runs with no lock and no restore step.
    if (!QFileInfo(dir).isDir())
        return work();
    const QString shown = QDir::toNativeSeparators(dir);
    auto refuse = [&](const QString& why) {
        Console::err() << "veltra-db " << command << ": " << why << '\n';
        return 1;
    };
    QString holder;
    switch (DirectoryLock::state(dir, &holder)) {
    case DirectoryLock::State::Held:
        return refuse(shown + u" Veltra'da açık ("_s + holder +
                      u"); önce programı kapatın. Hiçbir şey değişmedi."_s);
    case DirectoryLock::State::Unknown:
        return refuse(shown + u": kilit dosyası ("_s + DirectoryLock::fileName() +
                      u") hiçbir çalışan programı göstermiyor; Veltra'yı bu klasörde bir kez "
                      u"açıp kilidi devralın. Hiçbir şey değişmedi."_s);
    case DirectoryLock::State::Stale:
        return refuse(u"Veltra "_s + shown +
                      u" klasöründe düzgün kapanmamış; yarım kalan kayıtlar toparlansın diye "
                      u"önce programı bu klasörde bir kez açıp kapatın. Hiçbir şey değişmedi."_s);
    case DirectoryLock::State::Free:
        break;
    }
    DirectoryLock lock(dir);
    // Another process may take the lock after state() reported Free, so this result decides, not
    // the switch.
    if (!lock.tryLock())
        return refuse(shown + u" kilitlenemedi; hiçbir şey değişmedi."_s);
    // Must come before work(), which would otherwise run on a half-restored directory.
    finishRestore(dir);
    return work();
}
