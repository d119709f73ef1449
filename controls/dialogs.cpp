/*
 * Puts every message, question, file choice, outside program and modal window behind one
 * replaceable object. Callers go through `Dialogs::current()`, which hands out the installed
 * object or else a single real one built on Qt's dialogs. The real one blocks in a local event
 * loop until the user answers, and turns Qt's result into the program's own `Answer` or a path,
 * where an empty path means cancelled. The recording one shows no dialogs of its own: it logs each
 * call and replies from queues filled beforehand, so the order of those queues must match the
 * order of the calls.
 */
#include "controls/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSpacerItem>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Null means the real dialogs are used. The pointer is not owned, so whoever installs an object
// keeps it alive until another, or null, is installed.
Dialogs* g_installed = nullptr;

QWidget* dialogParent()
{
    // Null when none of the program's windows is active; the box is then simply shown without a
    // parent.
    return QApplication::activeWindow();
}

/// The file dialog's list in the program's Turkish: Qt's file model writes sizes and dates in
/// the system's language (English under C.UTF-8) and names a folder's kind "Folder".
class TurkishFileList final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    enum Column { Size = 1, Kind = 2, Modified = 3 };

    // Only the display text of columns 1 to 3 is replaced. The name column and other roles, such
    // as icons and alignment, come unchanged from Qt's model.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < Size || index.column() > Modified)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy, and the file model accepts only its own, hence the
        // mapping first.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case Size:
            // A folder keeps what Qt's model shows for it. `QLocale()` is the program's default
            // locale, not the system's, which is what puts sizes and dates in the program's
            // language.
            return info.isDir() ? QIdentityProxyModel::data(index, role)
                                : QVariant(QLocale().formattedDataSize(info.size()));
        case Kind:
            return info.isDir() ? QVariant(u"Klasör"_s) : QIdentityProxyModel::data(index, role);
        default:
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        }
    }
};

QString chooseFile(QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, caption, start, filter);
    // Must come before the proxy is set: the platform's native dialog has no Qt model to wrap, so
    // the proxy would have no effect there.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the parent, so the proxy is freed with it when this function returns.
    dialog.setProxyModel(new TurkishFileList(&dialog));
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving must also accept a name that does not exist
    // yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// The switch has no default, so a compiler can warn when an `Icon` is added without a case here.
// The return after it covers a value outside the enum.
QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::None:
        return QMessageBox::NoIcon;
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString pictureFilter()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << u"*."_s + QString::fromLatin1(format);
    if (!patterns.contains(u"*.bmp"_s))
        patterns.prepend(u"*.bmp"_s);
    return u"Resimler ("_s + patterns.join(u' ') + u");;Tüm dosyalar (*)"_s;
}

/// Ends a local event loop when the watched window is hidden or destroyed.
class HideWatcher final : public QObject
{
public:
    HideWatcher(QWidget* window, QEventLoop* loop)
        : m_loop(loop)
    {
        window->installEventFilter(this);
        // Covers a window deleted while the loop runs, which would otherwise leave the loop
        // waiting for a window that is gone.
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Minimising can also deliver a Hide event, but the window still counts as visible then,
        // so the loop goes on. The cast holds because the filter is installed only on a QWidget.
        if (event->type() == QEvent::Hide && !static_cast<QWidget*>(watched)->isVisible())
            m_loop->quit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned; the loop must outlive the watcher, so `runModal` declares it first.
    QEventLoop* m_loop;
};

/// A message box is as wide as its text needs, which may be narrower than its title: the title
/// bar would then cut "Veltra" to "V…a". A strut below the buttons keeps it wide enough.
void fitTitle(QMessageBox& box)
{
    // Relies on QMessageBox laying itself out in a grid; with another layout the box is left at
    // its own width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The frame's own buttons and icon take about this much of the title bar.
    constexpr int frameButtons = 120;
    // A title 60 pixels wide asks for a box at least 180 wide. The caption must already be set
    // when this is called.
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + frameButtons;
    // Goes into a new row under the existing ones and spans all columns, so no single column is
    // stretched. Its height is 0, and the grid takes ownership of it.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

Dialogs& Dialogs::current()
{
    // Made on the first call and kept until the program ends, so the last picture chosen is
    // remembered between calls, even while another object is installed.
    static QtDialogs real;
    return g_installed ? *g_installed : real;
}

void Dialogs::install(Dialogs* d)
{
    g_installed = d;
}

// --- the real dialogs ------------------------------------------------------------------------

void QtDialogs::message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, u"Veltra"_s, text, QMessageBox::Ok, dialogParent());
    fitTitle(box);
    box.exec();
}

void QtDialogs::error(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, dialogParent());
    fitTitle(box);
    box.exec();
}

Dialogs::Answer QtDialogs::yesNo(const QString& text, Icon icon, const QString& caption)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    fitTitle(box);
    box.setDefaultButton(QMessageBox::Yes);
    // Esc and the close button count as No, since Qt takes the only No button as the escape
    // button.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Dialogs::Answer QtDialogs::okCancel(const QString& text)
{
    QMessageBox box(QMessageBox::Question, u"Veltra"_s, text, QMessageBox::Ok | QMessageBox::Cancel,
                    dialogParent());
    fitTitle(box);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

Dialogs::Answer QtDialogs::yesNoCancel(const QString& text)
{
    QMessageBox box(QMessageBox::Question, u"Veltra"_s, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, dialogParent());
    fitTitle(box);
    box.button(QMessageBox::Yes)->setText(u"Evet"_s);
    box.button(QMessageBox::No)->setText(u"Hayır"_s);
    box.button(QMessageBox::Cancel)->setText(u"İptal"_s);
    box.setDefaultButton(QMessageBox::Yes);
    // Names Cancel outright so that dismissing the box is not taken for No, which is a different
    // answer here.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

QString QtDialogs::openPicture(QWidget* parent, const QString& start)
{
    const QString from = start.isEmpty() ? m_lastPicture : start;
    const QString file =
        chooseFile(parent, u"Resim Aç"_s, from, pictureFilter(), QFileDialog::AcceptOpen);
    // Cancelling keeps the earlier choice as the next starting point.
    if (!file.isEmpty())
        m_lastPicture = file;
    return file;
}

QString QtDialogs::saveFile(QWidget* parent, const QString& caption, const QString& filter,
                            const QString& start)
{
    // In save mode Qt's dialog itself asks before it accepts the name of an existing file.
    return chooseFile(parent, caption, start, filter, QFileDialog::AcceptSave);
}

QString QtDialogs::openFile(QWidget* parent, const QString& caption, const QString& filter,
                            const QString& start)
{
    return chooseFile(parent, caption, start, filter, QFileDialog::AcceptOpen);
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& caption, const QString& start)
{
    QFileDialog dialog(parent, caption, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in the Directory file mode set just above.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

void QtDialogs::startProgram(const QString& program, const QStringList& arguments)
{
    // The started program keeps running after this one ends. Arguments are passed as a list
    // without a shell, so one containing spaces needs no quoting.
    QProcess::startDetached(program, arguments);
}

void QtDialogs::openUrl(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void QtDialogs::runModal(QWidget* window)
{
    if (!window)
        return;
    // The window may be deleted while the loop runs; the guard turns null then, and the raw
    // pointer must not be used after the loop.
    QPointer<QWidget> guard(window);
    // Modality takes effect when a window is shown, so it is set before `show()`.
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // Watches from before the show, so that a hide at any later moment is seen.
    HideWatcher watcher(window, &loop);
    window->show();
    window->raise();
    window->activateWindow();
    // A window may hide itself while being shown. That quit came before the loop started and would
    // be lost, so entering the loop would wait for a hide that has already happened.
    if (window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (guard) {
        guard->removeEventFilter(&watcher);
        // Modality can only change while hidden; a window still shown keeps it until it hides.
        if (!guard->isVisible())
            guard->setWindowModality(Qt::NonModal);
    }
}

// --- the recording dialogs -------------------------------------------------------------------

void RecordingDialogs::message(const QString& text)
{
    calls << Call{u"message"_s, u"Veltra"_s, text, Icon::None, {}};
}

void RecordingDialogs::error(const QString& caption, const QString& text)
{
    calls << Call{u"error"_s, caption, text, Icon::Error, {}};
}

Dialogs::Answer RecordingDialogs::yesNo(const QString& text, Icon icon, const QString& caption)
{
    // Logged before the answer is chosen, so a call is recorded even when the script has run out.
    calls << Call{u"yesNo"_s, caption, text, icon, {}};
    if (answers.isEmpty())
        return Answer::Yes;
    const Answer a = answers.takeFirst();
    // Scripts may use either pair of words: Ok counts as Yes and Cancel as No. With answers
    // {Cancel, Ok}, two calls return No and then Yes. The queue is shared by the three question
    // methods.
    return a == Answer::Ok ? Answer::Yes : a == Answer::Cancel ? Answer::No : a;
}

Dialogs::Answer RecordingDialogs::okCancel(const QString& text)
{
    calls << Call{u"okCancel"_s, u"Veltra"_s, text, Icon::Question, {}};
    if (answers.isEmpty())
        return Answer::Ok;
    const Answer a = answers.takeFirst();
    // The reverse mapping of `yesNo`: Yes becomes Ok and No becomes Cancel.
    return a == Answer::Yes ? Answer::Ok : a == Answer::No ? Answer::Cancel : a;
}

Dialogs::Answer RecordingDialogs::yesNoCancel(const QString& text)
{
    calls << Call{u"yesNoCancel"_s, u"Veltra"_s, text, Icon::Question, {}};
    if (answers.isEmpty())
        return Answer::Yes;
    const Answer a = answers.takeFirst();
    // Only Ok is translated; Cancel is an answer of its own here and passes through.
    return a == Answer::Ok ? Answer::Yes : a;
}

QString RecordingDialogs::openPicture(QWidget*, const QString& start)
{
    calls << Call{u"openPicture"_s, QString(), start, Icon::None, {}};
    // The four file and folder methods share this queue. When it is empty the caller sees what a
    // cancelled dialog returns.
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString RecordingDialogs::saveFile(QWidget*, const QString& caption, const QString& filter,
                                   const QString& start)
{
    // The starting path is kept as the call's text, and the filter as its only argument.
    calls << Call{u"saveFile"_s, caption, start, Icon::None, {filter}};
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString RecordingDialogs::chooseFolder(QWidget*, const QString& caption, const QString& start)
{
    calls << Call{u"chooseFolder"_s, caption, start, Icon::None, {}};
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString RecordingDialogs::openFile(QWidget*, const QString& caption, const QString& filter,
                                   const QString& start)
{
    calls << Call{u"openFile"_s, caption, start, Icon::None, {filter}};
    return files.isEmpty() ? QString() : files.takeFirst();
}

void RecordingDialogs::startProgram(const QString& program, const QStringList& arguments)
{
    calls << Call{u"startProgram"_s, QString(), program, Icon::None, arguments};
}

void RecordingDialogs::openUrl(const QString& url)
{
    calls << Call{u"openUrl"_s, QString(), url, Icon::None, {}};
}

void RecordingDialogs::runModal(QWidget* window)
{
    // The name is read before the window is shown, because the window may be deleted by the time
    // `onModal` returns. A null window is still recorded, with an empty name.
    calls << Call{
        u"runModal"_s, QString(), window ? window->objectName() : QString(), Icon::None, {}};
    if (!window)
        return;
    QPointer<QWidget> guard(window);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    // Runs where the real dialogs would block, and may close or delete the window; the guard is
    // therefore tested again after it.
    if (onModal)
        onModal(window);
    // As if the user closed the window at once: the call returns with the window hidden.
    if (guard && guard->isVisible())
        guard->close();
    // A window whose close event was refused is still visible here and keeps its modality, as in
    // the real `runModal`.
    if (guard && !guard->isVisible())
        guard->setWindowModality(Qt::NonModal);
}

// Kinds are compared exactly, including case; one that was never recorded gives an empty list.
QStringList RecordingDialogs::texts(const QString& kind) const
{
    QStringList out;
    for (const Call& c : calls) {
        if (c.kind == kind)
            out << c.text;
    }
    return out;
}
