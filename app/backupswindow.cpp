/*
 * Runs the modal dialog that lists the backup copies of a data directory, takes a new copy and
 * puts a chosen one back in place of the tables. Everything shown comes from refresh(), which
 * rereads the copies, rebuilds the list and sets which buttons are enabled; the constructor and
 * both actions call it. backUpNow() and restoreChosen() look at their own button's enabled state
 * first, so a shortcut obeys the same rule as a click. A restore keeps a fixed order: check the
 * copy, ask, store pending edits, hide windows, close the tables, swap the files, reopen the
 * tables, repair invoices if needed.
 */
#include "app/backupswindow.h"

#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/shortcuts.h"
#include "data/datadir.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/table.h"
#include "invoices/recovery.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString sizeText(qint64 bytes)
{
    // One decimal, in steps of 1024 with the familiar unit names: 1536 bytes comes out as one and
    // a half kB, written with the locale's decimal sign.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A negative count stands for "not known" and is shown as a dash; zero is a real count and is
// printed as a number.
QString countText(qint64 n)
{
    return n < 0 ? u"—"_s : QLocale().toString(n);
}

/// Every cursor of the program's windows, in the order they were made (masters first).
QList<Table*> allCursors()
{
    QList<Table*> out;
    // The search goes down through child windows as well, so a table in a window that has a parent
    // window can be listed more than once.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        for (Table* t : w->findChildren<Table*>())
            out << t;
    }
    return out;
}

} // namespace

BackupsWindow::BackupsWindow(Forms& forms, const QString& dataDir, QWidget* parent)
    : QDialog(parent)
    , m_forms(forms)
    , m_dir(dataDir)
{
    setObjectName(u"BackupsWindow"_s);
    setWindowTitle(u"Yedekler"_s);
    resize(860, 420);
    auto* layout = new QVBoxLayout(this);
    m_info = new QLabel(this);
    m_info->setObjectName(u"InfoLabel"_s);
    m_info->setWordWrap(true);
    layout->addWidget(m_info);

    m_list = new QTableWidget(this);
    m_list->setObjectName(u"CopyList"_s);
    m_list->setColumnCount(8);
    m_list->setHorizontalHeaderLabels({u"Tarih"_s, u"Tür"_s, u"Boyut"_s, u"Fatura"_s, u"Cari"_s,
                                       u"Stok"_s, u"Son fatura"_s, u"Son fatura tarihi"_s});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    m_now = new QPushButton(u"Şimdi &Yedekle"_s, this);
    m_now->setObjectName(u"BackUpNowButton"_s);
    m_restore = new QPushButton(u"&Geri Yükle…"_s, this);
    m_restore->setObjectName(u"RestoreButton"_s);
    m_close = new QPushButton(u"Kapat"_s, this);
    m_close->setObjectName(u"CloseButton"_s);
    buttons->addWidget(m_now);
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    connect(m_now, &QPushButton::clicked, this, guard([this] { backUpNow(); }));
    connect(m_restore, &QPushButton::clicked, this, guard([this] { restoreChosen(); }));
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(!m_list->selectedItems().isEmpty()); });
    new ShortcutTable(this, {Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_B)},
                                      u"Şimdi yedekle"_s,
                                      [this] { backUpNow(); },
                                      m_now},
                             Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_R)},
                                      u"Seçilen yedeği geri yükle"_s,
                                      [this] { restoreChosen(); },
                                      m_restore}});
    // Comes after all the widgets are made, because refresh() writes to the list, the label and
    // both action buttons. It also gives the buttons their first enabled state.
    refresh();
    m_list->setFocus();
}

void BackupsWindow::open(Forms& forms, QWidget* parent)
{
    if (!DataStore::serverOfRun().isEmpty()) {
        Dialogs::current().message(u"Tablolar sunucuda: yedeklerini sunucu tutar. Bir kopyası "
                                   u"\"veltra-db pull\" ile bir klasöre alınabilir."_s);
        return;
    }
    // An empty data directory stands for the working directory. The path is made absolute below,
    // so the dialog keeps to one folder even if the working directory changes.
    const QString dir = forms.dataDir().isEmpty() ? QDir::currentPath() : forms.dataDir();
    BackupsWindow window(forms, QDir(dir).absolutePath(), parent);
    Dialogs::current().runModal(&window);
}

void BackupsWindow::refresh()
{
    // m_copies stays oldest first and only the local list is reversed. With five copies, row 0
    // shows m_copies.at(4), so a row number must not be used as an index into m_copies; the path
    // stored in the cells identifies the copy instead.
    m_copies = Backup::list(m_dir);
    // The newest first: that is the one a shop looks for.
    QList<Backup::Copy> shown = m_copies;
    std::reverse(shown.begin(), shown.end());
    m_list->setRowCount(int(shown.size()));
    for (int r = 0; r < shown.size(); ++r) {
        const Backup::Copy& c = shown.at(r);
        // The order of these cells must match the header labels set in the constructor. A last
        // invoice number is padded to six digits, so 42 reads 000042 and a longer number is left
        // whole; a negative one gives a dash.
        const QStringList cells{
            QLocale().toString(c.at, u"dd.MM.yyyy HH:mm:ss"_s) +
                (c.clockWrong ? u" (saat yanlıştı)"_s : QString()),
            Backup::kindName(c.kind),
            sizeText(c.bytes),
            countText(c.invoices),
            countText(c.customers),
            countText(c.stock),
            c.lastInvoice < 0 ? u"—"_s
                              : QString::number(c.lastInvoice, 'f', 0).rightJustified(6, u'0'),
            c.lastInvoiceDate.isValid()
                ? QLocale().toString(c.lastInvoiceDate, QLocale::ShortFormat)
                : u"—"_s};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            // Each cell of the row carries the path, so restoreChosen() can take it from whichever
            // selected cell comes first.
            item->setData(Qt::UserRole, c.path);
            if (col >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one that was in this cell
            // before, so repeated refreshes need no clearing.
            m_list->setItem(r, col, item);
        }
    }
    m_list->resizeColumnsToContents();
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    if (!shown.isEmpty())
        m_list->selectRow(0);
    m_restore->setEnabled(!shown.isEmpty());
    const bool writable = isDataDirectoryWritable(m_dir);
    m_now->setEnabled(writable);
    // Must follow selectRow(): its selection signal enables the button through the handler
    // connected in the constructor, without looking at whether the directory can be written.
    m_restore->setEnabled(writable && !shown.isEmpty());
    m_info->setText(u"%1 yedek, %2 klasöründe.%3"_s.arg(shown.size())
                        .arg(QDir::toNativeSeparators(Backup::folderOf(m_dir)))
                        .arg(writable ? QString() : u" "_s + readOnlyMessage()));
}

void BackupsWindow::backUpNow()
{
    if (!m_now->isEnabled())
        return;
    const Backup::Outcome o =
        Backup::backUp(m_dir, QDateTime::currentDateTime(), Backup::Kind::ByCommand);
    // The list is rebuilt before the message appears, so the new copy is already visible behind
    // it.
    refresh();
    QString text = u"Yedek alındı:\n%1"_s.arg(QDir::toNativeSeparators(o.made));
    // A clock problem met while old copies were rotated is added to the success message; it does
    // not make the backup count as failed.
    if (!o.rotation.clockProblem.isEmpty())
        text += u"\n\n"_s + Backup::clockMessage() + u'\n' + o.rotation.clockProblem;
    Dialogs::current().message(text);
}

// Puts the selected copy in place of the tables. Nothing is touched until the copy has passed its
// check and the user has agreed. Once the tables are closed, Backup::restore() may succeed or
// throw, and they are opened again either way.
void BackupsWindow::restoreChosen()
{
    if (!m_restore->isEnabled())
        return;
    const QList<QTableWidgetItem*> chosen = m_list->selectedItems();
    if (chosen.isEmpty())
        return;
    const QString copy = chosen.first()->data(Qt::UserRole).toString();
    // Checked before the question, so the user is not asked to confirm a copy that cannot be used,
    // and the error can truthfully say that nothing has changed.
    const QStringList wrong = Backup::problems(copy);
    if (!wrong.isEmpty())
        throw EngineError(u"Bu yedek bozuk, geri yüklenemez; hiçbir şey değişmedi:\n"_s +
                          wrong.join(u'\n'));
    const QString question =
        u"%1 tarihli yedek geri yüklenecek. Şu anki tablolar yedek klasöründeki \"onceki-…\" "
        u"klasörüne taşınır. Açık pencereler kapanır. Devam edilsin mi?"_s.arg(
            chosen.first()->text());
    if (Dialogs::current().yesNo(question, Dialogs::Icon::Warning) != Dialogs::Answer::Yes)
        return;

    // What a window holds unsaved is stored first: it goes aside with the tables it belongs to.
    const QList<Table*> cursors = allCursors();
    // A pass of its own before the first Close(), so that the other tables are still open while
    // each pending edit is stored.
    for (Table* t : cursors) {
        if (t->Active())
            t->CheckBrowseMode();
    }
    // The windows are hidden, not destroyed: their tables must survive to be opened again. The
    // main window, this dialog and modal windows stay as they are.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != m_forms.mainWindow() && w != this && w->isVisible() && !w->isModal())
            w->hide();
    }
    // Remembers only the tables that were open, in the order they are closed; one that was closed
    // beforehand stays closed after the restore.
    QList<Table*> open;
    for (Table* t : cursors) {
        if (t->Active()) {
            open << t;
            t->Close();
        }
    }
    auto reopen = [&] {
        for (Table* t : open)
            t->Open();
    };
    QString aside;
    try {
        aside = Backup::restore(copy, m_dir, QDateTime::currentDateTime(), true);
    } catch (...) {
        // The tables are opened again before the error travels on, so a failed restore does not
        // leave the program's windows with closed tables.
        reopen();
        throw;
    }
    reopen();
    // A copy taken while an invoice was being entered is put right as after a crash.
    if (Backup::needsRepair(m_dir)) {
        // If this throws, repaired() is not reached and the repair is not marked as done.
        recoverInvoices(m_forms);
        Backup::repaired(m_dir);
    }
    refresh();
    Dialogs::current().message(
        u"Yedek geri yüklendi. Önceki tablolar:\n%1"_s.arg(QDir::toNativeSeparators(aside)));
}
