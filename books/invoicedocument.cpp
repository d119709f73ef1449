#include "books/invoicedocument.h"

#include "books/storedtotals.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/programend.h"
#include "data/table.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

/// The views do not follow the cursor for the life of the object.
class ControlsDisabled
{
public:
    explicit ControlsDisabled(Table& table)
        : m_table(table)
    {
        m_table.DisableControls();
    }
    ~ControlsDisabled() { m_table.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Table& m_table;
};

/// The totals and their mode: what a header holds of its lines, beside what the user types.
bool isTotalsField(const QString& name)
{
    for (const QString& f : {u"Indirim"_s, u"AraToplam"_s, u"Kdv"_s, u"Toplam"_s, u"Yazi_ile"_s,
                             u"KdvModu"_s, u"Kalan"_s}) {
        if (name.compare(f, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

/// Keeps the line being typed when a save fails after the line was stored: the store rolls the
/// line back with the header, and the line comes back into edit as the user left it.
class LineKeeper
{
public:
    explicit LineKeeper(Table& lines)
        : m_lines(lines)
        , m_state(lines.state())
    {
        if (m_state == Table::dsBrowse || !lines.Modified())
            return;
        for (int i = 0; i < lines.FieldCount(); ++i) {
            Field* f = lines.Fields(i);
            if (f->kind() != FieldKind::Counter && f->kind() != FieldKind::Calculated)
                m_values.emplace_back(i, f->Value());
        }
    }
    ~LineKeeper()
    {
        if (m_done || m_values.empty() || m_lines.state() != Table::dsBrowse)
            return;
        try {
            if (m_state == Table::dsInsert)
                m_lines.Append();
            else
                m_lines.Edit();
            for (const auto& [index, value] : m_values) {
                Field* f = m_lines.Fields(index);
                if (f->Value() != value)
                    f->setValue(value);
            }
        } catch (const std::exception&) {
            // The save's own error is what the user sees.
        }
    }
    void stored() { m_done = true; }
    LineKeeper(const LineKeeper&) = delete;
    LineKeeper& operator=(const LineKeeper&) = delete;

private:
    Table& m_lines;
    Table::State m_state;
    std::vector<std::pair<int, QVariant>> m_values;
    bool m_done = false;
};

} // namespace

CustomerDetails CustomerDetails::fromCard(Table& customers)
{
    CustomerDetails c;
    c.Kod = customers.FieldByName(u"Kod"_s)->AsString();
    c.Unvan = customers.FieldByName(u"Unvan"_s)->AsString();
    c.Adres = customers.FieldByName(u"Adres"_s)->AsString();
    c.Vdairesi = customers.FieldByName(u"Vdairesi"_s)->AsString();
    c.Vno = customers.FieldByName(u"Vno"_s)->AsFloat();
    c.Telefon = customers.FieldByName(u"Telefon"_s)->AsString();
    auto text = [&customers](const QString& name) {
        const Field* f = customers.FindField(name);
        return f ? f->AsString() : QString();
    };
    c.Ilce = text(u"Ilce"_s);
    c.Il = text(u"Il"_s);
    c.Ulke = text(u"Ulke"_s);
    c.Eposta = text(u"Eposta"_s);
    c.Ad = text(u"Ad"_s);
    c.Soyad = text(u"Soyad"_s);
    if (const Field* f = customers.FindField(u"EFatura"_s))
        c.EFatura = f->AsFloat() == 1;
    return c;
}

StockDetails StockDetails::fromCard(Table& stock)
{
    StockDetails s;
    s.Kod = stock.FieldByName(u"Kod"_s)->AsString();
    s.Aciklama = stock.FieldByName(u"Aciklama"_s)->AsString();
    s.Birim = stock.FieldByName(u"Birim"_s)->AsString();
    s.Kdv = stock.FieldByName(u"Kdv"_s)->AsFloat();
    s.Fiyat1 = stock.FieldByName(u"Fiyat1"_s)->AsFloat();
    if (const Field* f = stock.FindField(u"IstisnaKodu"_s))
        s.IstisnaKodu = f->AsString();
    return s;
}

InvoiceDocument::InvoiceDocument(Table& invoices, Table& lines, QObject* parent)
    : QObject(parent)
    , m_invoices(invoices)
    , m_lines(lines)
    , m_fisNo(invoices.FieldByName(u"FisNo"_s))
    , m_toplam(invoices.FieldByName(u"Toplam"_s))
    , m_alinan(invoices.FieldByName(u"Alinan"_s))
    , m_kalan(invoices.FieldByName(u"Kalan"_s))
    , m_kdvModu(invoices.FindField(u"KdvModu"_s))
    , m_lineTotal(lines.FieldByName(u"BToplam"_s))
    , m_quantity(lines.FieldByName(u"Miktar"_s))
    , m_price(lines.FieldByName(u"BFiyat"_s))
{
    m_invoices.BeforeDelete = [this](Table&) { beforeDelete(); };
    m_invoices.BeforePost = [this](Table&) { beforePost(); };
    m_invoices.OnCalcFields = [this](Table&) { calcFields(); };
    m_invoices.AfterInsert = [this](Table&) { afterEditOrInsert(true); };
    m_invoices.AfterEdit = [this](Table&) { afterEditOrInsert(false); };
    m_invoices.AfterPost = [this](Table&) { afterPost(); };
    m_invoices.BeforeCancel = [this](Table&) { beforeCancel(); };
    m_invoices.AfterCancel = [this](Table&) { afterCancel(); };
    m_lines.OnNewRecord = [this](Table&) { newLineRecord(); };
    m_lines.AfterInsert = [this](Table&) { lineEditStarted(); };
    m_lines.AfterEdit = [this](Table&) { lineEditStarted(); };
    m_lines.AfterPost = [this](Table&) { lineStored(); };
    m_lines.AfterDelete = [this](Table&) { lineStored(); };
}

InvoiceDocument::~InvoiceDocument()
{
    for (Table::Event* e :
         {&m_invoices.BeforeDelete, &m_invoices.BeforePost, &m_invoices.OnCalcFields,
          &m_invoices.AfterInsert, &m_invoices.AfterEdit, &m_invoices.AfterPost,
          &m_invoices.BeforeCancel, &m_invoices.AfterCancel, &m_lines.OnNewRecord,
          &m_lines.AfterInsert, &m_lines.AfterEdit, &m_lines.AfterPost, &m_lines.AfterDelete})
        *e = nullptr;
}

// --- which invoice ----------------------------------------------------------------------------

bool InvoiceDocument::open(double fisNo)
{
    return m_invoices.FindKey(fisNo);
}

void InvoiceDocument::newInvoice()
{
    m_invoices.Last();
    const double last = m_fisNo->AsFloat();
    m_invoices.Append();
    // No invoice lies above the last one, but lines of an invoice never saved may: the new
    // invoice must not take them over.
    double next = last + 1;
    for (;;) {
        m_fisNo->setAsFloat(next);
        linesFollow();
        if (m_lines.IsEmpty())
            break;
        next += 1;
    }
    m_invoices.FieldByName(u"Tarih"_s)->setAsDate(QDate::currentDate());
    if (m_kdvModu)
        m_kdvModu->setAsString(vatModeText(m_lastMode));
    startDraft();
    // What the numbering wrote is no change of the user's.
    takeStartValues();
    Q_EMIT wordsChanged(QString());
}

bool InvoiceDocument::sharedWithOthers() const
{
    const std::shared_ptr<DataStore> store = DataStore::of(&m_invoices);
    return store && store->sharedWithOthers();
}

void InvoiceDocument::startDraft(double key)
{
    if (!sharedWithOthers())
        return; // one program alone numbers the invoices of its files
    // Where other workstations enter invoices too, the lines of this one are kept under a
    // number of this workstation's own until the invoice is stored and gets its number: no
    // other workstation shows, sums or takes them meanwhile.
    const std::shared_ptr<DataStore> store = DataStore::of(&m_invoices);
    if (key == 0)
        key = -store->privateNumber();
    // Held while the invoice is entered: a check of the server leaves these lines alone.
    store->holdPrivate(-key);
    m_draftKey = key;
    m_lines.setLinkValue(key);
    // Told to this workstation's next start, should it end before the invoice is stored.
    QFile draft(draftFile());
    if (draft.open(QIODevice::WriteOnly | QIODevice::Truncate))
        draft.write(QByteArray::number(key, 'f', 0) + '\n');
}

void InvoiceDocument::endDraft()
{
    if (m_draftKey == 0)
        return;
    const double key = std::exchange(m_draftKey, 0);
    m_lines.setLinkValue(QVariant());
    if (const std::shared_ptr<DataStore> store = DataStore::of(&m_invoices))
        store->releasePrivate(-key);
}

QString InvoiceDocument::draftFile() const
{
    return QDir(m_invoices.DatabaseName()).filePath(u".veltra-taslak"_s);
}

std::optional<std::pair<double, int>> InvoiceDocument::draftLeftBehind() const
{
    if (!sharedWithOthers())
        return std::nullopt;
    QFile draft(draftFile());
    if (!draft.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const double key = draft.readLine().trimmed().toDouble(&ok);
    if (!ok || key >= 0)
        return std::nullopt;
    Table lines;
    lines.setDatabaseName(m_lines.DatabaseName());
    lines.setTableName(u"Kalems.db"_s);
    lines.setIndexFieldNames(u"FisNo"_s);
    lines.Open();
    int count = 0;
    if (lines.Locate(u"FisNo"_s, key)) {
        for (Field* no = lines.FieldByName(u"FisNo"_s); !lines.Eof() && no->AsFloat() == key;
             lines.Next())
            ++count;
    }
    if (count == 0)
        return std::nullopt;
    return std::pair{key, count};
}

bool InvoiceDocument::isNew() const
{
    return m_invoices.Active() && m_invoices.state() == Table::dsInsert;
}

bool InvoiceDocument::editing() const
{
    return m_invoices.Active() && m_invoices.state() != Table::dsBrowse;
}

bool InvoiceDocument::hasUnsavedChanges() const
{
    if (!m_invoices.Active())
        return false;
    if (m_lines.Active() && m_lines.state() != Table::dsBrowse && m_lines.Modified())
        return true;
    if (m_invoices.state() == Table::dsBrowse)
        return false;
    return linesChangedHere() || !m_newLines.empty() || headerChanged();
}

double InvoiceDocument::number() const
{
    if (!m_invoices.Active() || (m_invoices.state() == Table::dsBrowse && m_invoices.IsEmpty()))
        return 0;
    return m_fisNo->AsFloat();
}

double InvoiceDocument::balance(double toplam, double alinan)
{
    return Money::difference(toplam, alinan);
}

// --- the header -------------------------------------------------------------------------------

void InvoiceDocument::edit()
{
    m_invoices.Edit();
}

void InvoiceDocument::chooseCustomer(const CustomerDetails& customer)
{
    edit();
    m_invoices.FieldByName(u"Unvan"_s)->setAsString(customer.Unvan);
    m_invoices.FieldByName(u"CariKod"_s)->setAsString(customer.Kod);
    m_invoices.FieldByName(u"Adres"_s)->setAsString(customer.Adres);
    m_invoices.FieldByName(u"Vdairesi"_s)->setAsString(customer.Vdairesi);
    m_invoices.FieldByName(u"Vno"_s)->setAsFloat(customer.Vno);
    m_invoices.FieldByName(u"Telefon"_s)->setAsString(customer.Telefon);
    for (const auto& [name, value] :
         {std::pair{u"Ilce"_s, customer.Ilce}, std::pair{u"Il"_s, customer.Il},
          std::pair{u"Ulke"_s, customer.Ulke}, std::pair{u"Eposta"_s, customer.Eposta}}) {
        if (Field* f = m_invoices.FindField(name))
            f->setAsString(value);
    }
    // The scenario belongs to the buyer until the e-invoice is written.
    Field* senaryo = m_invoices.FindField(u"Senaryo"_s);
    Field* gibNo = m_invoices.FindField(u"GibNo"_s);
    if (senaryo && (!gibNo || gibNo->AsString().isEmpty())) {
        if (!customer.EFatura)
            senaryo->setAsString(u"EARSIVFATURA"_s);
        else if (senaryo->AsString() != u"TICARIFATURA"_s)
            senaryo->setAsString(u"TEMELFATURA"_s);
    }
    linesFollow();
    // The first line of an invoice starts free of VAT and discount; lines typed already keep
    // what the user gave them.
    if (m_lines.IsEmpty() && m_lines.state() == Table::dsBrowse) {
        m_zeroRatesOnNewLine = true;
        const auto reset = qScopeGuard([this] { m_zeroRatesOnNewLine = false; });
        m_lines.Append();
    }
}

void InvoiceDocument::setField(const QString& name, const QString& text)
{
    edit();
    m_invoices.FieldByName(name)->setAsString(text);
}

void InvoiceDocument::setValue(const QString& name, const QVariant& value)
{
    edit();
    m_invoices.FieldByName(name)->setValue(value);
}

VatMode InvoiceDocument::vatMode() const
{
    if (!m_kdvModu)
        return m_lastMode;
    if (!m_invoices.Active() || (m_invoices.state() == Table::dsBrowse && m_invoices.IsEmpty()))
        return VatMode::Haric;
    return vatModeFromText(m_kdvModu->AsString());
}

void InvoiceDocument::setVatMode(VatMode mode)
{
    m_lastMode = mode;
    if (!m_invoices.Active() || (m_invoices.state() == Table::dsBrowse && m_invoices.IsEmpty()))
        return;
    if (mode == vatMode() && m_kdvModu)
        return;
    edit();
    linesFollow();
    // The line being typed counts as it stands; it stays in edit.
    writeTotals(computeTotals(linesNow(), mode), mode);
}

void InvoiceDocument::receive(double amount, const QDate& date)
{
    edit();
    m_alinan->setAsFloat(amount);
    m_invoices.FieldByName(u"OdemeTarihi"_s)->setAsDate(date);
}

void InvoiceDocument::received()
{
    edit();
    // Kalan follows from the calculated field as soon as Alinan changes.
    m_invoices.FieldByName(u"OdemeTarihi"_s)->setAsDate(QDate::currentDate());
}

// --- lines ------------------------------------------------------------------------------------

void InvoiceDocument::editLine()
{
    edit();
    m_lines.Edit();
}

void InvoiceDocument::addLine()
{
    edit();
    m_lines.Append();
}

void InvoiceDocument::setLineField(const QString& name, const QString& text)
{
    if (!editing() || m_lines.state() == Table::dsBrowse)
        editLine();
    m_lines.FieldByName(name)->setAsString(text);
}

void InvoiceDocument::setLineValue(const QString& name, const QVariant& value)
{
    if (!editing() || m_lines.state() == Table::dsBrowse)
        editLine();
    m_lines.FieldByName(name)->setValue(value);
}

bool InvoiceDocument::fillFromStock(Table& stock, Lookup by)
{
    const bool byCode = by == Lookup::ByCode;
    const QString wanted = m_lines.FieldByName(byCode ? u"Skodu"_s : u"Aciklama"_s)->AsString();
    const ControlsDisabled quiet(stock);
    // The first card in the cursor's order (within a filter the finder left) whose field is
    // the line's text exactly: letter case and blanks count.
    if (!stock.Locate(byCode ? u"Kod"_s : u"Aciklama"_s, wanted)) {
        stock.Last();
        stock.Next();
        return false;
    }
    const StockDetails card = StockDetails::fromCard(stock);
    if (!byCode)
        m_lines.FieldByName(u"Skodu"_s)->setAsString(card.Kod);
    m_lines.FieldByName(u"Aciklama"_s)->setAsString(card.Aciklama);
    m_lines.FieldByName(u"Birim"_s)->setAsString(card.Birim);
    m_lines.FieldByName(u"Bkdv"_s)->setAsFloat(card.Kdv);
    m_price->setAsFloat(card.Fiyat1);
    if (Field* code = m_lines.FindField(u"IstisnaKodu"_s))
        code->setAsString(card.IstisnaKodu);
    return true;
}

bool InvoiceDocument::setStockCode(const QString& code, Table& stock)
{
    setLineField(u"Skodu"_s, code);
    return fillFromStock(stock, Lookup::ByCode);
}

void InvoiceDocument::takeStockCard(const StockDetails& card)
{
    editLine();
    m_lines.FieldByName(u"Skodu"_s)->setAsString(card.Kod);
    m_lines.FieldByName(u"Aciklama"_s)->setAsString(card.Aciklama);
    m_lines.FieldByName(u"Birim"_s)->setAsString(card.Birim);
    m_lines.FieldByName(u"Bkdv"_s)->setAsFloat(double(Format::roundHalfEven(card.Kdv)));
    m_price->setAsFloat(card.Fiyat1);
    if (Field* code = m_lines.FindField(u"IstisnaKodu"_s))
        code->setAsString(card.IstisnaKodu);
}

void InvoiceDocument::quantityOrPriceEntered()
{
    if (m_lines.state() == Table::dsBrowse)
        editLine();
    m_lineTotal->setAsFloat(
        Money::toDouble(Money::multiply(m_quantity->AsFloat(), m_price->AsFloat())));
    m_knownTotal = m_lineTotal->Value();
    recompute();
}

void InvoiceDocument::lineTotalEntered()
{
    if (m_lines.state() == Table::dsBrowse)
        editLine();
    if (m_lineTotal->Value() != m_knownTotal) {
        const double amount = m_lineTotal->AsFloat();
        const double count = m_quantity->AsFloat();
        if (count == 0)
            throw ConvertError(amount == 0 ? u"Invalid floating point operation"_s
                                           : u"Floating point division by zero"_s);
        m_price->setAsFloat(Money::divide(Money::fromDouble(amount), count, 4));
        m_knownTotal = m_lineTotal->Value();
    }
    recompute();
}

void InvoiceDocument::deleteLine()
{
    Transaction transaction(m_invoices);
    m_lines.Delete();
    if (m_invoices.state() == Table::dsInsert) {
        // A new invoice keeps its totals in its record until it is stored.
        linesFollow();
        const VatMode mode = vatMode();
        writeTotals(computeTotals(linesNow(), mode), mode);
    } else {
        // The line goes together with the stored totals it no longer counts in; what else the
        // user changed in the header stays pending.
        const auto pending = pendingHeaderChanges();
        if (m_invoices.state() == Table::dsEdit)
            m_invoices.Cancel();
        settleTotals();
        if (!pending.empty()) {
            m_invoices.Edit();
            for (const auto& [index, value] : pending)
                m_invoices.Fields(index)->setValue(value);
            linesFollow();
            const VatMode mode = vatMode();
            writeTotals(computeTotals(linesNow(), mode), mode);
        }
    }
    transaction.commit();
    Q_EMIT wordsChanged(totals().words());
}

void InvoiceDocument::recompute()
{
    const VatMode mode = vatMode();
    // Amounts the totals cannot hold are refused before anything is stored: the line stays in
    // edit as typed.
    computeTotals(linesNow(), mode);
    if (m_lines.state() != Table::dsBrowse && !m_lineTotal->IsNull()) {
        // A typed line total is stored at the kuruş.
        const double stored = Money::toDouble(Money::fromDouble(m_lineTotal->AsFloat()));
        if (stored != m_lineTotal->AsFloat())
            m_lineTotal->setAsFloat(stored);
    }
    m_lines.CheckBrowseMode();

    // Read from the records in view: the line cursor stays where it is.
    const InvoiceTotals totals = computeTotals(linesNow(), mode);
    m_lines.Edit();
    writeTotals(totals, mode);
    Q_EMIT wordsChanged(totals.words());
}

InvoiceTotals InvoiceDocument::totals() const
{
    if (!m_invoices.Active() || !m_lines.Active())
        return {};
    linesFollow();
    return computeTotals(linesNow(), vatMode());
}

// --- life -------------------------------------------------------------------------------------

void InvoiceDocument::save()
{
    // The current line and the header with the totals of its lines, or nothing.
    LineKeeper keeper(m_lines);
    Transaction transaction(m_invoices);
    totalsFollowLines();
    m_invoices.Post();
    transaction.commit();
    keeper.stored();
}

void InvoiceDocument::cancel()
{
    // A line another workstation changed since it was typed cannot be kept: it goes with the
    // header's changes, and both show what the server holds.
    const bool conflict = m_lines.Conflicted() || m_invoices.Conflicted();
    if (m_lines.Conflicted())
        m_lines.Cancel();
    // The header's changes go; a changed line that is kept brings the stored totals along.
    Transaction transaction(m_invoices);
    m_invoices.Cancel();
    transaction.commit();
    if (conflict)
        showStored();
}

void InvoiceDocument::discard()
{
    const bool conflict = m_lines.Conflicted() || m_invoices.Conflicted();
    Transaction transaction(m_invoices);
    m_lines.Cancel();
    m_invoices.Cancel();
    transaction.commit();
    if (conflict)
        showStored();
}

void InvoiceDocument::showStored()
{
    m_invoices.Refresh();
    m_lines.Refresh();
}

void InvoiceDocument::remove()
{
    // Lines and invoice go together or not at all (the cascade runs before the delete).
    Transaction transaction(m_invoices);
    m_invoices.Delete();
    transaction.commit();
}

void InvoiceDocument::takeLeftOverLines(double fisNo, bool restore)
{
    Transaction transaction(m_invoices);
    // A new invoice under the set's number shows the set in the line cursor; a draft of this
    // workstation's gets its number when it is stored.
    if (fisNo < 0) {
        m_invoices.Last();
        const double last = m_fisNo->AsFloat();
        m_invoices.Append();
        m_fisNo->setAsFloat(last + 1);
        startDraft(fisNo);
    } else {
        m_invoices.Append();
        m_fisNo->setAsFloat(fisNo);
    }
    if (restore) {
        m_invoices.FieldByName(u"Tarih"_s)->setAsDate(QDate::currentDate());
        linesFollow();
        writeTotals(computeTotals(linesNow(), m_lastMode), m_lastMode);
        m_invoices.Post();
    } else {
        // Dropping the new invoice takes the lines under its number along.
        m_invoices.Cancel();
    }
    transaction.commit();
}

void InvoiceDocument::settleTotals()
{
    if (!m_invoices.Active() || (m_invoices.state() == Table::dsBrowse && m_invoices.IsEmpty()))
        return;
    linesFollow();
    const VatMode mode = vatMode();
    const InvoiceTotals totals = computeTotals(linesNow(), mode);
    if (m_invoices.state() != Table::dsBrowse) {
        writeTotals(totals, mode);
        totalsFollowLines();
        return;
    }
    if (StoredTotals::agree(m_invoices, totals)) {
        m_linesChangedOf.reset();
        return;
    }
    // Also while the program ends: the lines are stored, so their totals must be too.
    ProgramEndExemption storeTotals;
    m_invoices.Edit();
    writeTotals(totals, mode);
    m_invoices.Post();
}

// --- the cursors' events ----------------------------------------------------------------------

void InvoiceDocument::beforeDelete()
{
    linesFollow();
    m_inCascade = true;
    const auto done = qScopeGuard([this] { m_inCascade = false; });
    {
        const ControlsDisabled quiet(m_lines);
        m_lines.First();
        while (!m_lines.Eof())
            m_lines.Delete();
    }
    m_linesChangedOf.reset();
}

void InvoiceDocument::beforePost()
{
    // The invoice's UUID of the e-invoice, made once.
    if (Field* ettn = m_invoices.FindField(u"Ettn"_s); ettn && ettn->AsString().isEmpty())
        ettn->setAsString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const double received = m_alinan->AsFloat();
    if (!m_alinan->IsNull() && Money::rounded(received) != received)
        m_alinan->setAsFloat(Money::rounded(received));
    if (linesChangedHere()) {
        // The lines are settled before the header is stored: the header takes their totals.
        linesFollow();
        const VatMode mode = vatMode();
        const InvoiceTotals totals = computeTotals(linesNow(), mode);
        if (!StoredTotals::agree(m_invoices, totals) ||
            (m_kdvModu && m_kdvModu->AsString() != vatModeText(mode)))
            writeTotals(totals, mode);
    }
    // Last: the lines leave the draft's key for the number taken.
    takeNumberOnServer();
}

void InvoiceDocument::calcFields()
{
    m_kalan->setAsFloat(balance(m_toplam->AsFloat(), m_alinan->AsFloat()));
}

void InvoiceDocument::afterEditOrInsert(bool inserted)
{
    if (inserted)
        m_newLines.clear();
    takeStartValues();
}

void InvoiceDocument::takeStartValues()
{
    m_startValues.clear();
    m_startValues.reserve(size_t(m_invoices.FieldCount()));
    for (int i = 0; i < m_invoices.FieldCount(); ++i)
        m_startValues.push_back(m_invoices.Fields(i)->Value());
}

void InvoiceDocument::afterPost()
{
    endDraft();
    m_linesChangedOf.reset();
    m_newLines.clear();
    m_startValues.clear();
    if (const auto moved = std::exchange(m_renumbered, std::nullopt))
        Q_EMIT renumbered(moved->first, moved->second);
}

void InvoiceDocument::beforeCancel()
{
    m_cancellingInsert = m_invoices.state() == Table::dsInsert;
    if (m_cancellingInsert)
        dropLinesOfNewInvoice();
}

void InvoiceDocument::afterCancel()
{
    endDraft();
    m_startValues.clear();
    const bool dropped = std::exchange(m_cancellingInsert, false);
    if (dropped)
        m_newLines.clear();
    // A line stored while the header's changes are dropped: the stored totals follow it. A
    // dropped new invoice took its lines along.
    if (dropped || !linesChangedHere()) {
        if (dropped)
            m_linesChangedOf.reset();
        return;
    }
    settleTotals();
}

void InvoiceDocument::newLineRecord()
{
    if (!m_zeroRatesOnNewLine)
        return;
    m_lines.FieldByName(u"Bkdv"_s)->setAsFloat(0);
    m_lines.FieldByName(u"Bisk"_s)->setAsFloat(0);
}

void InvoiceDocument::lineEditStarted()
{
    m_knownTotal = m_lineTotal->Value();
}

void InvoiceDocument::lineStored()
{
    if (m_inCascade)
        return;
    if (m_invoices.state() == Table::dsInsert && m_lines.state() == Table::dsBrowse &&
        !m_lines.IsEmpty()) {
        const qint64 key = m_lines.FieldByName(u"Kalem_id"_s)->AsInteger();
        if (std::find(m_newLines.begin(), m_newLines.end(), key) == m_newLines.end())
            m_newLines.push_back(key);
    }
    // The line cursor holds the current invoice's lines.
    totalsFollowLines();
}

// --- helpers ----------------------------------------------------------------------------------

void InvoiceDocument::totalsFollowLines()
{
    if (m_invoices.Active())
        m_linesChangedOf = m_fisNo->AsFloat();
}

bool InvoiceDocument::linesChangedHere() const
{
    return m_linesChangedOf && m_invoices.Active() && *m_linesChangedOf == m_fisNo->AsFloat();
}

std::vector<std::pair<int, QVariant>> InvoiceDocument::pendingHeaderChanges() const
{
    std::vector<std::pair<int, QVariant>> out;
    if (m_invoices.state() == Table::dsBrowse)
        return out;
    for (int i = 0; i < m_invoices.FieldCount() && i < int(m_startValues.size()); ++i) {
        Field* f = m_invoices.Fields(i);
        if (f->kind() == FieldKind::Calculated || f->kind() == FieldKind::Counter ||
            isTotalsField(f->FieldName()))
            continue;
        const QVariant now = f->Value();
        if (now != m_startValues[size_t(i)])
            out.emplace_back(i, now);
    }
    // A mode the user chose is a change of theirs too.
    if (m_kdvModu && m_kdvModu->index() < int(m_startValues.size()) &&
        m_kdvModu->Value() != m_startValues[size_t(m_kdvModu->index())])
        out.emplace_back(m_kdvModu->index(), m_kdvModu->Value());
    return out;
}

bool InvoiceDocument::headerChanged() const
{
    if (m_invoices.state() == Table::dsBrowse)
        return false;
    if (m_startValues.empty())
        return m_invoices.Modified();
    for (int i = 0; i < m_invoices.FieldCount() && i < int(m_startValues.size()); ++i) {
        Field* f = m_invoices.Fields(i);
        if (f->kind() != FieldKind::Calculated && f->Value() != m_startValues[size_t(i)])
            return true;
    }
    return false;
}

void InvoiceDocument::writeTotals(const InvoiceTotals& totals, VatMode mode)
{
    StoredTotals::write(m_invoices, totals, mode);
}

std::vector<TotalsLine> InvoiceDocument::linesNow() const
{
    std::vector<TotalsLine> out = StoredTotals::linesInView(m_lines);
    // A new line nobody typed into yet is no line of the invoice.
    const int row = m_lines.currentRow();
    if (row >= 0 && m_lines.isInsertRow(row) && !m_lines.Modified() && size_t(row) < out.size())
        out.erase(out.begin() + row);
    return out;
}

void InvoiceDocument::linesFollow() const
{
    if (m_invoices.ControlsDisabled())
        m_lines.followMaster();
}

bool InvoiceDocument::storedInvoiceHas(double fisNo) const
{
    // The cursor is in FisNo order and holds every invoice: a binary search over the rows in
    // view, stepping over the row being inserted.
    const int fisNoIndex = m_fisNo->index();
    const int current = m_invoices.currentRow();
    const int skip = current >= 0 && m_invoices.isInsertRow(current) ? current : -1;
    const int count = m_invoices.viewRowCount() - (skip >= 0 ? 1 : 0);
    auto numberAt = [&](int i) {
        const int row = skip >= 0 && i >= skip ? i + 1 : i;
        return m_invoices.valueAt(row, fisNoIndex).toDouble();
    };
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (numberAt(mid) < fisNo)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && numberAt(lo) == fisNo;
}

void InvoiceDocument::dropLinesOfNewInvoice()
{
    // A draft's lines are under its own key; a typed number may belong to a stored invoice,
    // whose lines are that invoice's own.
    const double fisNo = m_draftKey != 0 ? m_draftKey : m_fisNo->AsFloat();
    if (m_draftKey == 0 && storedInvoiceHas(fisNo))
        return;
    linesFollow();
    m_inCascade = true;
    const auto done = qScopeGuard([this] { m_inCascade = false; });
    // The line being typed goes with its invoice instead of being stored first.
    m_lines.Cancel();
    Transaction transaction(m_lines);
    {
        const ControlsDisabled quiet(m_lines);
        Field* lineFisNo = m_lines.FieldByName(u"FisNo"_s);
        m_lines.First();
        while (!m_lines.Eof()) {
            if (lineFisNo->AsFloat() == fisNo)
                m_lines.Delete();
            else
                m_lines.Next();
        }
    }
    transaction.commit();
}

void InvoiceDocument::takeNumberOnServer()
{
    if (m_draftKey == 0 || m_invoices.state() != Table::dsInsert)
        return; // one program alone numbers the invoices of its files
    const std::shared_ptr<DataStore> store = DataStore::of(&m_invoices);
    // Under the lock the last number is the last one stored by anybody: the next is free, and
    // nobody takes it before this transaction ends.
    store->lockNumbering();
    const double shown = m_fisNo->AsFloat();
    Table invoices;
    invoices.setDatabaseName(m_invoices.DatabaseName());
    invoices.setTableName(u"Fatura.db"_s);
    invoices.Open();
    invoices.Last();
    const double last = invoices.IsEmpty() ? 0 : invoices.FieldByName(u"FisNo"_s)->AsFloat();
    Table lines;
    lines.setDatabaseName(m_invoices.DatabaseName());
    lines.setTableName(u"Kalems.db"_s);
    lines.Open();
    // The shown number when it is still free, else the next no invoice has and no lines of an
    // unsaved invoice wait under.
    double next = shown > last && !invoices.FindKey(shown) ? shown : last + 1;
    while (lines.Locate(u"FisNo"_s, next))
        next += 1;
    // The draft ends once the invoice is stored: should the store fail, the lines are back
    // under the draft's key and a second store numbers them afresh.
    m_lines.replaceAll(u"FisNo"_s, m_draftKey, next);
    m_fisNo->setAsFloat(next);
    if (m_linesChangedOf == shown || m_linesChangedOf == m_draftKey)
        m_linesChangedOf = next;
    m_renumbered.reset();
    if (next != shown)
        m_renumbered = std::pair{shown, next};
}
