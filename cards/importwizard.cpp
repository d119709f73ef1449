/*
 * Runs the card import from choosing a file to the report of what was stored. A file or sheet is
 * read on a worker thread into m_read. kindChanged copies that into m_sheet, trims the copy to the
 * headings of the chosen kind and lets fillPreview draw it with one field combo per column.
 * runImport reads those combos back through mapping(), hands sheet and options to CardImport on
 * the window's own thread, and showResult prints the outcome kept in m_result. Loading a file,
 * changing the sheet and changing the kind each clear the old result first, so a report does not
 * outlive the data it describes.
 */
#include "cards/importwizard.h"

#include "cards/birims.h"
#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/store.h"
#include "data/table.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Data rows drawn in the preview; the import itself works on the whole sheet. A sheet with a
// heading and 7 data rows shows 7, one with 500 shows 20.
constexpr int kPreviewRows = 20;

// Entry 0 of each field combo. Because it takes the first place, field i of CardImport::columns
// stands at combo index i + 1, which fillPreview and mapping() both count on.
QString notImported()
{
    return u"— alınmaz —"_s;
}

} // namespace

// The three cursors are borrowed and may be null. The widgets are only built here; nothing is read
// until a file is chosen, so the sheet box and the import and save buttons start disabled.
ImportWizard::ImportWizard(CardImport::Kind kind, Table* customers, Table* stock, Table* units,
                           QWidget* parent)
    : QDialog(parent)
    , m_customers(customers)
    , m_stock(stock)
    , m_units(units)
{
    setObjectName(u"ImportWizard"_s);
    setWindowTitle(u"Kartları İçe Aktar"_s);
    resize(760, 560);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(u"KindBox"_s);
    // The entries must stand in the order of CardImport::Kind's values: the index is cast from the
    // enum on the next line and back to it in kind().
    m_kind->addItems({u"Cari Kartları"_s, u"Stok Kartları"_s, u"Birimler"_s});
    m_kind->setCurrentIndex(int(kind));
    auto* kindLabel = new QLabel(u"&Kartlar:"_s, this);
    kindLabel->setBuddy(m_kind);
    form->addRow(kindLabel, m_kind);

    auto* fileRow = new QHBoxLayout;
    m_file = new QLineEdit(this);
    m_file->setObjectName(u"FileEdit"_s);
    m_file->setReadOnly(true);
    m_choose = new QPushButton(u"&Dosya Seç…"_s, this);
    m_choose->setObjectName(u"ChooseButton"_s);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_choose);
    auto* fileLabel = new QLabel(u"Dosya:"_s, this);
    fileLabel->setBuddy(m_choose);
    form->addRow(fileLabel, fileRow);

    m_sheetBox = new QComboBox(this);
    m_sheetBox->setObjectName(u"SheetBox"_s);
    m_sheetBox->setEnabled(false);
    auto* sheetLabel = new QLabel(u"&Sayfa:"_s, this);
    sheetLabel->setBuddy(m_sheetBox);
    form->addRow(sheetLabel, m_sheetBox);

    m_info = new QLabel(this);
    m_info->setObjectName(u"InfoLabel"_s);
    layout->addWidget(m_info);

    m_preview = new QTableWidget(this);
    m_preview->setObjectName(u"Preview"_s);
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->verticalHeader()->setDefaultSectionSize(22);
    layout->addWidget(m_preview, 1);

    auto* options = new QFormLayout;
    layout->addLayout(options);
    m_existing = new QComboBox(this);
    m_existing->setObjectName(u"ExistingBox"_s);
    // runImport reads this choice by position: index 1 means update. A new entry or another order
    // must be matched there.
    m_existing->addItems({u"Atla (kartı değiştirme)"_s, u"Kartı güncelle"_s});
    auto* existingLabel = new QLabel(u"&Var olan kod:"_s, this);
    existingLabel->setBuddy(m_existing);
    options->addRow(existingLabel, m_existing);
    m_unitsBox = new QComboBox(this);
    m_unitsBox->setObjectName(u"UnitsBox"_s);
    // Read by position too: index 0 means missing units are added. fillPreview enables the box for
    // stock cards only, as the other kinds have no use for the choice.
    m_unitsBox->addItems({u"Birimlere ekle"_s, u"Satırı reddet"_s});
    auto* unitsLabel = new QLabel(u"&Olmayan birim:"_s, this);
    unitsLabel->setBuddy(m_unitsBox);
    options->addRow(unitsLabel, m_unitsBox);
    m_skipBad = new QCheckBox(u"&Hatalı satırları atla, iyileri kaydet"_s, this);
    m_skipBad->setObjectName(u"SkipBadBox"_s);
    options->addRow(QString(), m_skipBad);
    m_cutLong = new QCheckBox(u"&Uzun metinleri kelime sınırında kısalt"_s, this);
    m_cutLong->setObjectName(u"CutLongBox"_s);
    options->addRow(QString(), m_cutLong);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"Progress"_s);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    m_summary = new QLabel(this);
    m_summary->setObjectName(u"Summary"_s);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_problems = new QPlainTextEdit(this);
    m_problems->setObjectName(u"Problems"_s);
    m_problems->setReadOnly(true);
    // Without this, Tab would be taken as text input by the editor and the keyboard could not move
    // on to the buttons below.
    m_problems->setTabChangesFocus(true);
    m_problems->setMaximumHeight(110);
    layout->addWidget(m_problems);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    m_save = new QPushButton(u"Sorunları &Kaydet…"_s, this);
    m_save->setObjectName(u"SaveProblemsButton"_s);
    m_save->setEnabled(false);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    m_import = new QPushButton(u"İçe &Aktar"_s, this);
    m_import->setObjectName(u"ImportButton"_s);
    m_import->setEnabled(false);
    m_import->setDefault(true);
    buttons->addWidget(m_import);
    m_close = new QPushButton(u"Kapat"_s, this);
    m_close->setObjectName(u"CloseButton"_s);
    buttons->addWidget(m_close);

    connect(m_choose, &QPushButton::clicked, this, guard([this] { chooseFile(); }));
    // The activated signal comes from the user's choice alone. Filling or clearing the box in
    // loadFile therefore does not start another reading, which a signal for index changes would
    // do.
    connect(m_sheetBox, &QComboBox::activated, this, guard([this] { reloadSheet(); }));
    connect(m_kind, &QComboBox::activated, this, guard([this] { kindChanged(); }));
    connect(m_import, &QPushButton::clicked, this, guard([this] { runImport(); }));
    connect(m_save, &QPushButton::clicked, this, guard([this] { saveProblems(); }));
    // One button with three meanings: it stops a reading, cancels an import, or closes the window
    // when neither runs. The first two only raise a flag; the window stays open until the running
    // work has noticed it and unwound.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_reading)
            m_stopReading = true;
        else if (m_running)
            m_cancel = true;
        else
            reject();
    });
    // Everything else depends on a file, so the keyboard starts at the button that chooses one.
    m_choose->setFocus();
}

ImportWizard::~ImportWizard() = default;

// The wizard lives on the stack, so it and its sheets are gone when the modal run returns. A
// caller that needs the result has to construct the wizard itself.
void ImportWizard::open(CardImport::Kind kind, Table* customers, Table* stock, Table* units,
                        QWidget* parent)
{
    ImportWizard wizard(kind, customers, stock, units, parent);
    Dialogs::current().runModal(&wizard);
}

void ImportWizard::open(CardImport::Kind kind, const Forms& forms, QWidget* parent)
{
    // A window that does not exist gives a null cursor. runImport then has no pending edit to
    // settle there, and without the main cursor it falls back to the current directory.
    open(kind, forms.CariKart1 ? forms.CariKart1->Table1 : nullptr,
         forms.StokKart1 ? forms.StokKart1->Table1 : nullptr,
         forms.BirimForm1 ? forms.BirimForm1->Table1 : nullptr, parent);
}

CardImport::Kind ImportWizard::kind() const
{
    // A combo without a choice reports -1, which the bound turns into 0, the first kind. The upper
    // limit 2 has to grow if a kind is added.
    return CardImport::Kind(qBound(0, m_kind->currentIndex(), 2));
}

Table* ImportWizard::tableOf(CardImport::Kind k) const
{
    switch (k) {
    case CardImport::Kind::Customers:
        return m_customers;
    case CardImport::Kind::Stock:
        return m_stock;
    case CardImport::Kind::Units:
        break;
    }
    // Units leave the switch by break, so this return serves them and also satisfies the compiler
    // for values outside the enum.
    return m_units;
}

// With no work running, Esc falls through to QDialog and closes the window as usual.
void ImportWizard::keyPressEvent(QKeyEvent* event)
{
    // Esc during an import or a reading cancels it instead of closing the window under it.
    if (event->key() == Qt::Key_Escape && (m_running || m_reading)) {
        // Both flags may be raised whichever work is running, because readSheet and runImport each
        // reset their own flag when they start.
        m_cancel = true;
        m_stopReading = true;
        return;
    }
    QDialog::keyPressEvent(event);
}

void ImportWizard::chooseFile()
{
    const QString path = Dialogs::current().openFile(
        this, u"İçe Aktarılacak Dosya"_s, u"Tablolar (*.csv *.txt *.xlsx);;Tüm dosyalar (*)"_s,
        startFolder());
    if (!path.isEmpty())
        loadFile(path);
}

QString ImportWizard::startFolder() const
{
    // Never the data directory the program runs in: the user's files are elsewhere.
    if (!m_path.isEmpty())
        return QFileInfo(m_path).absolutePath();
    // The documents location is only a path and its folder may not exist; in that case the home
    // folder is used.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Looks synchronous to its callers: a local event loop keeps the window alive while the worker
// reads, and the sheet is returned or an error thrown once the thread has ended. Clicks are still
// delivered meanwhile, hence the disabled buttons.
SheetData ImportWizard::readSheet(const QString& path, const QString& sheet)
{
    SheetData data;
    std::exception_ptr failure;
    m_stopReading = false;
    // The lambda works on this function's locals by reference, so the function must not return
    // before the thread has finished. The wait() below also makes data and failure safe to read
    // here.
    QThread* worker = QThread::create([&] {
        try {
            data = SheetFile::read(path, sheet, &m_stopReading);
        } catch (const std::bad_alloc&) {
            // No exception may leave a thread's function, so each is stored and rethrown on the
            // window's thread. Lack of memory gets a message of its own that names the file and
            // advises splitting it.
            failure = std::make_exception_ptr(VeltraError(
                QFileInfo(path).fileName() + u": dosya belleğe sığmıyor; bölüp aktarın"_s));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QEventLoop loop;
    // The loop belongs to the window's thread, so quit arrives as a queued event. A worker that
    // finishes before exec() is entered still ends the loop.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    m_reading = true;
    m_choose->setEnabled(false);
    m_import->setEnabled(false);
    m_close->setText(u"İptal"_s);
    m_progress->setRange(0, 0); // busy: the reader cannot tell how far it is
    m_summary->setText(u"Dosya okunuyor…"_s);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    m_reading = false;
    // The import button is not switched back on here: fillPreview decides that from the number of
    // rows read.
    m_choose->setEnabled(true);
    m_close->setText(u"Kapat"_s);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_summary->clear();
    // Tested before the failure, so an error the reader raised because it was stopped is reported
    // as the cancellation it is. A stop that arrives just as the reading ends discards the sheet
    // as well.
    if (m_stopReading)
        throw VeltraError(u"Dosyanın okunması iptal edildi."_s);
    if (failure)
        std::rethrow_exception(failure);
    return data;
}

void ImportWizard::clearResult()
{
    m_result = CardImport::Result();
    m_summary->clear();
    m_problems->clear();
    m_save->setEnabled(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // An import leaves its own "%v / %m" format on the bar; this returns it to the default
    // percentage.
    m_progress->resetFormat();
}

// All traces of the previous file are removed before the reading starts. If readSheet throws, the
// window is left empty with m_path blank and the import disabled, instead of showing old rows
// under a new attempt.
void ImportWizard::loadFile(const QString& path)
{
    // What was shown of another file is not this file's.
    clearResult();
    m_path.clear();
    m_read = SheetData();
    m_sheet = SheetData();
    m_file->clear();
    m_sheetBox->clear();
    m_sheetBox->setEnabled(false);
    fillPreview();
    m_read = readSheet(path, QString());
    // Set only after the reading succeeded, since a non-empty m_path is what reloadSheet,
    // startFolder and fillPreview take as a file being loaded.
    m_path = path;
    m_file->setText(QDir::toNativeSeparators(path));
    m_sheetBox->addItems(m_read.sheets);
    m_sheetBox->setEnabled(m_read.sheets.size() > 1);
    kindChanged();
}

void ImportWizard::reloadSheet()
{
    if (m_path.isEmpty())
        return;
    clearResult();
    m_read = readSheet(m_path, m_sheetBox->currentText());
    kindChanged();
}

void ImportWizard::kindChanged()
{
    clearResult();
    // Works on a fresh copy each time: findHeadings changes the sheet it is given, and another
    // kind may find its headings in a different row. Changing the kind thus needs no second
    // reading of the file.
    m_sheet = m_read;
    CardImport::findHeadings(kind(), m_sheet);
    fillPreview();
}

// Gives one entry per sheet column, empty where the column is not imported. Combo index 3 yields
// the field of cols.at(2); index 0 becomes -1 and yields the empty string.
QStringList ImportWizard::mapping() const
{
    QStringList fields;
    const QList<CardImport::Column>& cols = CardImport::columns(kind());
    for (int c = 0; c < m_preview->columnCount(); ++c) {
        auto* box = qobject_cast<QComboBox*>(m_preview->cellWidget(0, c));
        const int i = box ? box->currentIndex() - 1 : -1;
        fields << (i >= 0 && i < cols.size() ? cols.at(i).field : QString());
    }
    return fields;
}

void ImportWizard::fillPreview()
{
    m_preview->clear();
    const QStringList headings = m_sheet.rows.isEmpty() ? QStringList() : m_sheet.rows.first();
    int width = 0;
    // Rows may differ in length, so the widest one sets the column count; cells missing from
    // shorter rows are shown empty through value(c).
    for (const QStringList& r : m_sheet.rows)
        width = std::max(width, int(r.size()));
    // The first row holds the headings and is not counted. With 45 rows in the sheet this gives
    // min(20, 44) = 20; an empty sheet gives max(0, -1) = 0.
    const int shown = std::min<int>(kPreviewRows, std::max<int>(0, int(m_sheet.rows.size()) - 1));
    m_preview->setColumnCount(width);
    m_preview->setRowCount(shown + 1);
    m_preview->setHorizontalHeaderLabels(headings);
    QStringList labels{u"Alan"_s};
    for (int r = 1; r <= shown; ++r)
        labels << QString::number(r < m_sheet.lineNumbers.size() ? m_sheet.lineNumbers.at(r)
                                                                 : r + 1);
    m_preview->setVerticalHeaderLabels(labels);

    const QList<CardImport::Column>& cols = CardImport::columns(kind());
    const QStringList automatic = CardImport::autoMapping(kind(), headings);
    for (int c = 0; c < width; ++c) {
        auto* box = new QComboBox(m_preview);
        box->setObjectName(u"FieldBox%1"_s.arg(c));
        box->addItem(notImported());
        for (const CardImport::Column& col : cols)
            box->addItem(col.heading);
        const QString field = automatic.value(c);
        // A column for which no field was recognised matches nothing here and keeps entry 0, not
        // imported.
        for (int i = 0; i < cols.size(); ++i) {
            if (cols.at(i).field == field)
                box->setCurrentIndex(i + 1);
        }
        m_preview->setCellWidget(0, c, box);
        for (int r = 1; r <= shown; ++r)
            m_preview->setItem(r, c, new QTableWidgetItem(m_sheet.rows.at(r).value(c)));
    }
    m_preview->resizeColumnsToContents();
    // A sheet without sheet names is taken as a text file. Only then are separator, encoding and
    // decimal sign shown, because a wrong guess of these is what garbles such a file.
    const bool csv = m_sheet.sheets.isEmpty();
    QString info = u"%1 satır"_s.arg(std::max<qsizetype>(0, m_sheet.rows.size() - 1));
    if (csv && !m_path.isEmpty()) {
        const QString sep = m_sheet.separator == u'\t' ? u"sekme"_s : QString(m_sheet.separator);
        info += u", ayraç \"%1\", %2, ondalık %3"_s.arg(
            sep, m_sheet.encoding, m_sheet.decimalComma ? u"virgül"_s : u"nokta"_s);
    }
    m_info->setText(m_path.isEmpty() ? QString()
                                     : info + u" (ilk %1 satır gösteriliyor)"_s.arg(shown));
    m_unitsBox->setEnabled(kind() == CardImport::Kind::Stock);
    // A heading alone is nothing to import, so at least two rows are needed; runImport repeats the
    // test for callers other than the button.
    m_import->setEnabled(m_sheet.rows.size() > 1);
}

// Runs on the window's thread. The progress callback handles events in between, so a second call
// can arrive while the first is running; m_running turns it away.
void ImportWizard::runImport()
{
    if (m_running || m_sheet.rows.size() < 2)
        return;
    CardImport::Options options;
    options.updateExisting = m_existing->currentIndex() == 1;
    options.addUnits = m_unitsBox->currentIndex() == 0;
    options.skipBad = m_skipBad->isChecked();
    options.cutLong = m_cutLong->isChecked();
    // What a window holds unsaved is settled as any move of its cursor would settle it.
    for (Table* t : {tableOf(kind()), kind() == CardImport::Kind::Stock ? m_units : nullptr}) {
        if (t && t->Active())
            t->CheckBrowseMode();
    }
    // The import writes where the windows' cursors work: the directory's files or a server.
    const Table* any = tableOf(kind());
    const std::shared_ptr<DataStore> store = any ? DataStore::of(any) : nullptr;
    const std::shared_ptr<Store> files = any ? Store::of(any) : nullptr;
    // The folder comes from the cursor's file store if it has one, else from its database name,
    // else it is the current directory. It is passed on even when a DataStore is used.
    const QString dir = files                                   ? files->directory()
                        : any && !any->DatabaseName().isEmpty() ? any->DatabaseName()
                                                                : QDir::currentPath();

    m_running = true;
    m_cancel = false;
    m_import->setEnabled(false);
    m_close->setText(u"İptal"_s);
    m_progress->setValue(0);
    auto progress = [this](int done, int total) {
        // A maximum of 0 would turn the bar into a busy indicator, so an empty total counts as 1.
        m_progress->setMaximum(std::max(total, 1));
        m_progress->setValue(done);
        m_progress->setFormat(u"%v / %m"_s);
        // Keeps the window painted and the Cancel button alive.
        QApplication::processEvents();
        return !m_cancel;
    };
    try {
        m_result = store
                       ? CardImport::run(*store, dir, kind(), m_sheet, mapping(), options, progress)
                       : CardImport::run(dir, kind(), m_sheet, mapping(), options, progress);
    } catch (...) {
        // The window has to become usable again before the error travels on, else the button would
        // stay on cancel and m_running would block further imports. m_result is still the earlier
        // one, as the assignment did not happen.
        m_running = false;
        m_close->setText(u"Kapat"_s);
        m_import->setEnabled(true);
        throw;
    }
    m_running = false;
    m_close->setText(u"Kapat"_s);
    m_import->setEnabled(true);
    showResult();
}

void ImportWizard::showResult()
{
    // Cancelled is tested first, then not stored, and only a stored import is described by its
    // counts. With 12 added, 3 updated and 1 skipped, the text names those three and appends
    // units, shortened texts and refused rows only when there are some.
    const CardImport::Result& r = m_result;
    QString text;
    if (r.cancelled) {
        text = u"İçe aktarma iptal edildi: hiçbir kart kaydedilmedi."_s;
    } else if (!r.stored) {
        text = r.problems.isEmpty()
                   ? u"Kaydedilecek kart yok."_s
                   : u"Hatalı satırlar var: hiçbir kart kaydedilmedi (%1 sorun). Hatalı satırları "
                     u"atlamak için kutuyu işaretleyin."_s.arg(r.problems.size());
    } else {
        text = u"%1 kart eklendi, %2 kart güncellendi, %3 kart atlandı."_s.arg(r.added)
                   .arg(r.updated)
                   .arg(r.skipped);
        if (r.unitsAdded)
            text += u" %1 birim eklendi."_s.arg(r.unitsAdded);
        if (!r.shortened.isEmpty())
            text += u" %1 metin kısaltıldı."_s.arg(r.shortened.size());
        if (!r.problems.isEmpty())
            text += u" %1 hatalı satır alınmadı."_s.arg(r.problems.size());
    }
    m_summary->setText(text);
    QStringList lines;
    // The list on screen and the saved CSV both come from reported(), so they agree; the count in
    // the summary comes from r.problems.
    const QList<CardImport::Problem> reported = CardImport::reported(r);
    for (const CardImport::Problem& p : reported)
        lines << u"Satır %1: %2"_s.arg(p.row).arg(p.reason);
    m_problems->setPlainText(lines.join(u'\n'));
    m_save->setEnabled(!reported.isEmpty());
    if (r.stored)
        m_progress->setValue(m_progress->maximum());
}

void ImportWizard::saveProblems()
{
    // Suggests a name beside the imported file: "liste.xlsx" gives "liste-sorunlar.csv". Only the
    // last suffix is dropped, so "liste.mart.csv" becomes "liste.mart-sorunlar.csv".
    const QString start = QFileInfo(m_path).absoluteDir().filePath(
        QFileInfo(m_path).completeBaseName() + u"-sorunlar.csv"_s);
    const QString path =
        Dialogs::current().saveFile(this, u"Sorunları Kaydet"_s, u"CSV (*.csv)"_s, start);
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(CardImport::problemsCsv(CardImport::reported(m_result))) < 0)
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
}
