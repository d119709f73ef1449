/*
 * Gathers the invoice under the document's cursor into a plain EInvoice::Invoice, checks it,
 * numbers it where needed and writes its XML to disk. The work starts at current(), whose value
 * problemsOf() judges, giveNumber() completes and writeFile() puts out once EInvoice::xml() has
 * rendered it. Numbers are stored before a file is written: a single write has its own
 * transaction, while the range write shares one among up to a hundred invoices and falls back to
 * single writes when that fails. The methods share the document's invoice cursor, so its position
 * decides which invoice is handled. Unit codes are read at construction and customer cards on
 * first need; both are then kept.
 */
#include "books/einvoicewriter.h"

#include "books/gibnumber.h"
#include "books/invoicedocument.h"
#include "books/storedtotals.h"
#include "books/taxnumber.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/schema.h"
#include "data/table.h"

#include <QDir>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// The new cursor is separate from the document's, so moving or refreshing it leaves the invoice
// and its lines where they are. The caller owns it.
std::unique_ptr<Table> openBeside(const Table& invoices, const QString& name)
{
    auto t = std::make_unique<Table>();
    t->setDatabaseName(invoices.DatabaseName());
    t->setTableName(name);
    t->Open();
    return t;
}

// A column the table does not have reads as blank, so callers treat an absent column and an empty
// one alike.
QString text(Table& t, const QString& field)
{
    const Field* f = t.FindField(field);
    return f ? f->AsString().trimmed() : QString();
}

/// A person's name as one text: the last word the family name, the rest the first names.
std::pair<QString, QString> splitName(const QString& name)
{
    // simplified() trims the ends and makes each run of blanks one, so the last blank always has a
    // word on both sides: "A  B C" gives "A B" and "C". A single word or a blank name has no place
    // to split, and both parts stay empty.
    const QString n = name.simplified();
    const qsizetype blank = n.lastIndexOf(u' ');
    if (blank <= 0)
        return {};
    return {n.left(blank), n.mid(blank + 1)};
}

/// Address lines as one line.
QString oneLine(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts) {
        // One stored address field may hold several lines, so each part is split before the blank
        // pieces are dropped: "Cadde 1", an empty line and "Kat 2" leave two pieces.
        for (const QString& line : p.split(u'\n')) {
            if (!line.trimmed().isEmpty())
                kept.append(line.trimmed());
        }
    }
    return kept.join(u", "_s);
}

/// The GİB numbers are taken by one writer at a time on a server: a writer that finds the
/// series changed under it tries again.
constexpr int kTries = 5;

} // namespace

EInvoiceWriter::EInvoiceWriter(InvoiceDocument& document)
    : m_document(document)
    , m_store(DataStore::of(&document.invoices()))
{
    const Table& invoices = document.invoices();
    // Tested before attachTables() and loadUnits(), which both go through the store.
    if (!m_store)
        throw EngineError(u"Dataset not open"_s);
    m_company = openBeside(invoices, u"Ayar.db"_s);
    m_numbers = openBeside(invoices, u"GibNumara"_s);
    // The cards are read when an invoice first needs them, maybe inside a transaction, where a
    // file can no longer be attached.
    m_store->attachTables({&Schemas::CariKart()});
    loadUnits();
}

// Defined here because the unique_ptr members need the complete Table to delete it, and the header
// only declares it.
EInvoiceWriter::~EInvoiceWriter() = default;

// Names are trimmed here just as current() trims a line's unit before looking it up; otherwise the
// two would not meet. The match is case-sensitive.
void EInvoiceWriter::loadUnits()
{
    m_unitCodes.clear();
    const std::unique_ptr<RecordReader> units =
        m_store->read(Schemas::Birimler(), {u"Birim"_s, u"Kod"_s});
    while (units->next()) {
        const QString name = units->values().at(0).toString().trimmed();
        // The first unit of a name counts, as the pick list shows it first.
        if (!m_unitCodes.contains(name))
            m_unitCodes.insert(name, units->values().at(1).toString().trimmed());
    }
}

// Looks for a customer's card by code, then by title; null when neither finds one. The first call
// reads the whole card table and later calls only look it up, so a card changed afterwards is not
// noticed. The returned pointer goes into the hashes, which do not change after that first read.
const EInvoiceWriter::Card* EInvoiceWriter::cardOf(const QString& kod, const QString& unvan)
{
    if (!m_cardsRead) {
        m_cardsRead = true;
        QHash<QString, int> titles;
        const std::unique_ptr<RecordReader> cards = m_store->read(
            Schemas::CariKart(), {u"Kod"_s, u"Unvan"_s, u"EFatura"_s, u"Ad"_s, u"Soyad"_s});
        while (cards->next()) {
            const RecordValues& v = cards->values();
            Card c;
            c.eFatura = v.at(2).toDouble() == 1;
            c.ad = v.at(3).toString().trimmed();
            c.soyad = v.at(4).toString().trimmed();
            const QString k = v.at(0).toString().trimmed();
            // The first card read with a code keeps it; a later one with the same code can still
            // be found by its title.
            if (!k.isEmpty() && !m_cardsByKod.contains(k))
                m_cardsByKod.insert(k, c);
            const QString t = v.at(1).toString();
            // The count must outlive the removal. With three cards of one title the first is
            // inserted, the second removes it and the third finds a count of 3 and stays out; a
            // plain contains() test would let the third back in.
            if (++titles[t] == 1)
                m_cardsByTitle.insert(t, c);
            else
                m_cardsByTitle.remove(t);
        }
    }
    // A code that no card has falls through to the title, just as a blank code does.
    if (!kod.isEmpty()) {
        const auto it = m_cardsByKod.constFind(kod);
        if (it != m_cardsByKod.constEnd())
            return &*it;
    }
    const auto it = m_cardsByTitle.constFind(unvan);
    return it != m_cardsByTitle.constEnd() ? &*it : nullptr;
}

// Leaves m_company on its first record, which is where prefixFor() reads the prefix from.
EInvoice::Party EInvoiceWriter::seller()
{
    // What the company window stored last.
    m_company->Refresh();
    m_company->First();
    Table& a = *m_company;
    EInvoice::Party p;
    p.taxNumber = TaxNumber::text(a.FieldByName(u"Vno"_s)->AsFloat());
    p.title = text(a, u"Unvan"_s);
    // A company of one person (a TCKN) is named by its person in charge.
    std::tie(p.firstName, p.familyName) = splitName(text(a, u"Yetkili"_s));
    p.street = oneLine({text(a, u"Adres1"_s), text(a, u"Adres2"_s)});
    p.district = text(a, u"Ilce"_s);
    p.city = text(a, u"Il"_s);
    p.country = u"Türkiye"_s;
    p.taxOffice = text(a, u"Vdairesi"_s);
    p.telephone = text(a, u"Telefon"_s);
    p.email = text(a, u"Eposta"_s);
    return p;
}

// Reads the company record as seller() last refreshed it, so current() should come first. A prefix
// typed in small letters counts too, "vlt" becoming "VLT". Any profile other than e-Arşiv takes
// the e-Fatura prefix.
QString EInvoiceWriter::prefixFor(const QString& profile)
{
    return text(*m_company, profile == EInvoice::earsiv() ? u"EArsivOnek"_s : u"EFaturaOnek"_s)
        .toUpper();
}

EInvoice::Invoice EInvoiceWriter::current()
{
    Table& f = m_document.invoices();
    Table& lines = m_document.lines();
    // An empty table is refused only while browsing: the first invoice, still being typed, can
    // already be examined through problems().
    if (!f.Active() || (f.IsEmpty() && f.state() == Table::dsBrowse))
        throw EInvoice::Refused({u"Fatura yok."_s});
    EInvoice::Invoice inv;
    inv.seller = seller();

    const QString kod = text(f, u"CariKod"_s);
    // Kept untrimmed, because cardOf() compares it with the card titles exactly as they are
    // stored.
    const QString unvan = f.FieldByName(u"Unvan"_s)->AsString();
    inv.profile = text(f, u"Senaryo"_s);
    // A scenario stored with the invoice wins over the card, so a later change of the card does
    // not alter an invoice already written. Without a card the invoice counts as e-Arşiv.
    if (inv.profile.isEmpty()) {
        const Card* card = cardOf(kod, unvan);
        inv.profile = card && card->eFatura ? EInvoice::temel() : EInvoice::earsiv();
    }
    inv.type = text(f, u"FaturaTipi"_s);
    if (inv.type.isEmpty())
        inv.type = u"SATIS"_s;
    inv.number = text(f, u"GibNo"_s);
    inv.uuid = text(f, u"Ettn"_s);
    inv.date = f.FieldByName(u"Tarih"_s)->AsDate();
    inv.remark = f.FieldByName(u"Aciklama"_s)->AsString();
    inv.mode = StoredTotals::vatModeOf(f);
    inv.returnedNumber = text(f, u"IadeGibNo"_s);
    // Without the column the date stays null.
    if (const Field* d = f.FindField(u"IadeTarih"_s))
        inv.returnedDate = d->AsDate();

    EInvoice::Party& b = inv.buyer;
    b.taxNumber = TaxNumber::text(f.FieldByName(u"Vno"_s)->AsFloat());
    b.title = unvan.trimmed();
    // Eleven digits mean a person, who needs first and family names. The card's are used only when
    // both are filled; otherwise the title is split. For any other length the names stay blank.
    if (b.taxNumber.size() == 11) {
        const Card* card = cardOf(kod, unvan);
        if (card && !card->ad.isEmpty() && !card->soyad.isEmpty())
            std::tie(b.firstName, b.familyName) = std::pair{card->ad, card->soyad};
        else
            std::tie(b.firstName, b.familyName) = splitName(unvan);
    }
    b.street = oneLine({f.FieldByName(u"Adres"_s)->AsString()});
    b.district = text(f, u"Ilce"_s);
    b.city = text(f, u"Il"_s);
    b.country = text(f, u"Ulke"_s);
    b.taxOffice = text(f, u"Vdairesi"_s);
    b.telephone = text(f, u"Telefon"_s);
    b.email = text(f, u"Eposta"_s);

    StoredTotals::Stored stored;
    stored.Indirim = f.FieldByName(u"Indirim"_s)->AsFloat();
    stored.AraToplam = f.FieldByName(u"AraToplam"_s)->AsFloat();
    stored.Kdv = f.FieldByName(u"Kdv"_s)->AsFloat();
    stored.Toplam = f.FieldByName(u"Toplam"_s)->AsFloat();
    stored.Yazi_ile = f.FieldByName(u"Yazi_ile"_s)->AsString();
    inv.stored = stored;

    // The lines as the line cursor holds them, read without moving it.
    lines.followMaster();
    auto index = [&lines](const QString& name) {
        const Field* field = lines.FindField(name);
        return field ? field->index() : -1;
    };
    const int skodu = index(u"Skodu"_s), aciklama = index(u"Aciklama"_s), birim = index(u"Birim"_s),
              miktar = index(u"Miktar"_s), bfiyat = index(u"BFiyat"_s),
              btoplam = index(u"BToplam"_s), bkdv = index(u"Bkdv"_s), bisk = index(u"Bisk"_s),
              istisna = index(u"IstisnaKodu"_s);
    // A column that was not found has index -1 and yields an invalid QVariant, which reads as
    // empty text or 0 below.
    auto at = [&lines](int row, int field) {
        return field < 0 ? QVariant() : lines.valueAt(row, field);
    };
    for (int row = 0; row < lines.viewRowCount(); ++row) {
        if (lines.isInsertRow(row))
            continue; // a line being typed is not stored yet
        EInvoice::Line l;
        l.code = at(row, skodu).toString().trimmed();
        l.description = at(row, aciklama).toString().trimmed();
        l.unit = at(row, birim).toString().trimmed();
        // A unit name that is not in the list gives a blank code.
        l.unitCode = m_unitCodes.value(l.unit);
        l.quantity = at(row, miktar).toDouble();
        l.price = at(row, bfiyat).toDouble();
        l.total = at(row, btoplam).toDouble();
        l.vatRate = at(row, bkdv).toDouble();
        l.discountRate = at(row, bisk).toDouble();
        l.exemptionCode = at(row, istisna).toString().trimmed();
        inv.lines.push_back(l);
    }
    return inv;
}

// The prefix matters only while a number is still to be taken, so an invoice that has one can be
// written again whatever the company record says now. The message goes first, as the seller's data
// come first in the list.
QStringList EInvoiceWriter::problemsOf(const EInvoice::Invoice& inv)
{
    QStringList out = EInvoice::problems(inv);
    if (inv.number.isEmpty() && !GibNumber::isValidPrefix(prefixFor(inv.profile)))
        out.prepend(inv.profile == EInvoice::earsiv()
                        ? u"Firma bilgilerinde e-Arşiv ön eki yok (üç büyük harf)."_s
                        : u"Firma bilgilerinde e-Fatura ön eki yok (üç büyük harf)."_s);
    return out;
}

QStringList EInvoiceWriter::problems()
{
    try {
        return problemsOf(current());
    } catch (const EInvoice::Refused& e) {
        return e.problems();
    }
}

// Either one missing is enough: giveNumber() keeps a number that is already there, and its save()
// is what the ETTN is read back after.
bool EInvoiceWriter::needsNumber(const EInvoice::Invoice& inv)
{
    return inv.number.isEmpty() || inv.uuid.isEmpty();
}

// The invoice date's year goes into taking the number, not today's. `inv` changes only after
// save() has succeeded, so a failure leaves it without a number that was not kept.
void EInvoiceWriter::giveNumber(EInvoice::Invoice& inv)
{
    // Given once, with the invoice, together with the scenario and type it is written as.
    const QString number =
        inv.number.isEmpty() ? GibNumber::take(*m_numbers, prefixFor(inv.profile), inv.date.year())
                             : inv.number;
    m_document.setValue(u"GibNo"_s, number);
    m_document.setValue(u"Senaryo"_s, inv.profile);
    m_document.setValue(u"FaturaTipi"_s, inv.type);
    m_document.save();
    inv.number = number;
    inv.uuid = text(m_document.invoices(), u"Ettn"_s);
}

// QSaveFile collects the content in a temporary file and puts it in place at commit(), so a failed
// or short write leaves a file already at `path` untouched.
void EInvoiceWriter::writeFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw VeltraError(
            u"%1 yazılamadı: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
}

// Shared by write() and writeInto(). `pathOf` is asked once, after the number is stored, so that a
// path can be built from it.
QString EInvoiceWriter::writeWith(const std::function<QString(const QString& number)>& pathOf)
{
    if (m_document.editing())
        throw EInvoice::Refused({u"Önce faturayı kaydedin."_s});
    EInvoice::Invoice inv = current();
    if (const QStringList wrong = problemsOf(inv); !wrong.isEmpty())
        throw EInvoice::Refused(wrong);
    // An invoice with both number and ETTN skips the transaction and is written again under the
    // same number.
    if (needsNumber(inv)) {
        for (int attempt = 1;; ++attempt) {
            try {
                Transaction transaction(m_document.invoices());
                giveNumber(inv);
                transaction.commit();
                break;
            } catch (const EngineError&) {
                // Another workstation took the number meanwhile: read the series again.
                if (m_document.editing())
                    m_document.discard();
                // The fifth failure goes to the caller as it is; the four before it lead to
                // another round.
                if (attempt == kTries)
                    throw;
                // Read again since the record may have changed; if it has a number by now,
                // giveNumber() keeps that one.
                inv = current();
            }
        }
    }
    // What was stored is what the file says.
    inv = current();
    // If writing the file fails, the number stays with the invoice and the next attempt uses it
    // again.
    writeFile(pathOf(inv.number), EInvoice::xml(inv));
    return inv.number;
}

QString EInvoiceWriter::write(const QString& path)
{
    return writeWith([&path](const QString&) { return path; });
}

QString EInvoiceWriter::writeInto(const QString& dir)
{
    QString written;
    // writeWith() returns the number, so the path is carried out through the capture.
    writeWith([&](const QString& number) {
        written = QDir(dir).filePath(GibNumber::fileName(number));
        return written;
    });
    return written;
}

EInvoiceWriter::Batch EInvoiceWriter::writeRange(const QDate& from, const QDate& to,
                                                 const QString& dir, const Progress& progress)
{
    Batch batch;
    Table& f = m_document.invoices();
    if (m_document.editing())
        throw EInvoice::Refused({u"Önce faturayı kaydedin."_s});
    if (!QFileInfo(dir).isDir())
        throw VeltraError(u"Klasör yok: %1"_s.arg(QDir::toNativeSeparators(dir)));
    const double back = m_document.number();
    f.DisableControls();
    // Runs on every way out, exceptions included. The invoice is reopened before the controls are
    // enabled, so that they do not show where the walk ended. Errors are swallowed because an
    // exception leaving a destructor would end the program.
    struct Restore
    {
        InvoiceDocument& document;
        Table& table;
        double number;
        ~Restore()
        {
            try {
                if (number > 0)
                    document.open(number);
            } catch (const std::exception&) {
                // The invoice left is where the walk ended.
            }
            table.EnableControls();
        }
    } restore{m_document, f, back};

    // The invoices of the range first, so that the progress knows their count.
    std::vector<double> numbers;
    const std::unique_ptr<RecordReader> inRange =
        m_store->read(Schemas::Fatura(), {u"FisNo"_s},
                      u"\"Tarih\" >= '%1' AND \"Tarih\" <= '%2'"_s.arg(from.toString(Qt::ISODate),
                                                                       to.toString(Qt::ISODate)),
                      u"FisNo"_s);
    while (inRange->next())
        numbers.push_back(inRange->values().at(0).toDouble());
    // The field follows the cursor, so a message built from it names the right invoice only while
    // the cursor still stands on that one.
    Field* fisNo = f.FieldByName(u"FisNo"_s);
    auto refuse = [&](const VeltraError& e) {
        QString message = e.message();
        if (const auto* refused = dynamic_cast<const EInvoice::Refused*>(&e))
            message = refused->problems().join(u' ');
        batch.refused.append(fisNo->DisplayText() + u": "_s + message);
    };
    // The numbers of a run of invoices are given in one transaction (one flush to disk for
    // them all); their files are written once it is stored, so that no file names a number
    // that was not kept.
    constexpr int kChunk = 100;
    const int total = int(numbers.size());
    int i = 0;
    while (i < total && !batch.cancelled) {
        // 250 invoices make the runs 0–99, 100–199 and 200–249.
        const int chunkEnd = std::min(total, i + kChunk);
        struct Pending
        {
            QString path;
            QByteArray content;
        };
        std::vector<Pending> pending;
        // Held back until the run is settled: if the transaction fails, the same invoices are
        // examined again one by one and would otherwise be reported twice.
        QStringList refusedHere;
        int next = i;
        try {
            Transaction transaction(f);
            for (; next < chunkEnd; ++next) {
                if (progress && !progress(next, total)) {
                    // Cancelling leaves only the inner loop. The commit below still follows, so
                    // invoices already numbered in this run are stored and get their files.
                    batch.cancelled = true;
                    break;
                }
                if (!m_document.open(numbers[size_t(next)]))
                    continue;
                EInvoice::Invoice inv = current();
                if (const QStringList wrong = problemsOf(inv); !wrong.isEmpty()) {
                    refusedHere.append(fisNo->DisplayText() + u": "_s + wrong.join(u' '));
                    continue;
                }
                if (needsNumber(inv))
                    giveNumber(inv);
                // The XML is made now, while the cursor is on this invoice, from `inv` with the
                // number and ETTN giveNumber() put into it.
                pending.push_back(
                    {QDir(dir).filePath(GibNumber::fileName(inv.number)), EInvoice::xml(inv)});
            }
            transaction.commit();
        } catch (const EngineError&) {
            // The run is not stored: its invoices are written one by one, each trying again
            // where another workstation took a number meanwhile.
            if (m_document.editing())
                m_document.discard();
            // These documents carry numbers that were not kept, so none of them may reach the
            // disk.
            pending.clear();
            refusedHere.clear();
            // Starts the run over, so `progress` may be told a smaller count than before.
            for (next = i; next < chunkEnd; ++next) {
                if (progress && !progress(next, total)) {
                    batch.cancelled = true;
                    break;
                }
                if (!m_document.open(numbers[size_t(next)]))
                    continue;
                try {
                    // Takes a transaction of its own; the run's ended with the try block above.
                    batch.files.append(writeInto(dir));
                    ++batch.written;
                } catch (const VeltraError& e) {
                    refuse(e);
                }
            }
        }
        batch.refused.append(refusedHere);
        for (const Pending& p : pending) {
            try {
                writeFile(p.path, p.content);
                batch.files.append(p.path);
                ++batch.written;
            } catch (const VeltraError& e) {
                // The cursor has moved on by now, so the invoice is named by its file, that is by
                // its GİB number.
                batch.refused.append(QFileInfo(p.path).completeBaseName() + u": "_s + e.message());
            }
        }
        i = next;
    }
    // The closing report of a full walk; its answer no longer matters.
    if (progress && !batch.cancelled)
        progress(total, total);
    return batch;
}

// The prefix check of problemsOf() is left out, since an invoice that already has its number needs
// no prefix. Errors give an empty result instead of reaching the caller.
QByteArray EInvoiceWriter::qrPayload()
{
    try {
        const EInvoice::Invoice inv = current();
        if (inv.profile != EInvoice::earsiv() || inv.number.isEmpty() || inv.uuid.isEmpty() ||
            !EInvoice::problems(inv).isEmpty())
            return {};
        return EInvoice::qrPayload(inv);
    } catch (const VeltraError&) {
        return {};
    }
}
