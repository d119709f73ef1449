#pragma once

#include "books/totals.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

class Field;
class Table;

/// What an invoice copies of its customer when the customer is chosen.
struct CustomerDetails
{
    QString Kod; ///< kept in the invoice's CariKod: statements and collections find it by it
    QString Unvan;
    QString Adres;
    QString Vdairesi;
    double Vno = 0;
    QString Telefon;
    // What an e-invoice names of the buyer.
    QString Ilce;
    QString Il;
    QString Ulke;
    QString Eposta;
    QString Ad;           ///< a person's (TCKN) first names
    QString Soyad;        ///< a person's family name
    bool EFatura = false; ///< a registered e-Fatura user: TEMELFATURA, else EARSIVFATURA

    /// The current record of a customer cursor.
    static CustomerDetails fromCard(Table& customers);
};

/// What a line takes of a stock card.
struct StockDetails
{
    QString Kod;
    QString Aciklama;
    QString Birim;
    double Kdv = 0;
    double Fiyat1 = 0;
    QString IstisnaKodu; ///< the VAT exemption code of a 0 % line

    /// The current record of a stock cursor.
    static StockDetails fromCard(Table& stock);
};

/// One invoice as the books keep it: its header is the current record of an invoice cursor
/// (Fatura.db), its lines the records of the line cursor that follows it (Kalems.db, the
/// detail by FisNo). An invoice changes through these operations only; the cursor events the
/// document installs keep an invoice whole whoever moves, stores or deletes through the two
/// cursors (a grid's delete, a walk that stores a pending edit, the program's end).
///
/// What is kept here and nowhere else: the numbering, the customer's copy, a line's filling
/// from a stock card, a line's total and price, the totals and the amount in words (stored
/// totals always equal the totals of the stored lines after a save, a cancel or a delete),
/// the VAT mode, the payment date, the lines going with their invoice, the number moved when
/// another workstation stored it meanwhile.
class InvoiceDocument final : public QObject
{
    Q_OBJECT

public:
    /// Works on two open cursors: `lines` must be the detail of `invoices` by FisNo.
    InvoiceDocument(Table& invoices, Table& lines, QObject* parent = nullptr);
    ~InvoiceDocument() override;
    InvoiceDocument(const InvoiceDocument&) = delete;
    InvoiceDocument& operator=(const InvoiceDocument&) = delete;

    Table& invoices() const { return m_invoices; }
    Table& lines() const { return m_lines; }

    // --- which invoice --------------------------------------------------------------------
    /// Moves to the stored invoice numbered `fisNo` (a pending edit ends as at every move);
    /// false when there is none.
    bool open(double fisNo);
    /// A new invoice dated today, not yet stored, numbered one above the last (or higher still
    /// where lines of an invoice never saved wait under that number), in the VAT mode last
    /// chosen.
    void newInvoice();
    /// The invoice being entered has not been stored yet.
    bool isNew() const;
    /// The header is in edit or insert.
    bool editing() const;
    /// Something the user did is not stored yet: a changed header or line, lines stored or
    /// deleted since the header's totals, or lines of a new invoice.
    bool hasUnsavedChanges() const;
    /// The invoice's number (0 when there is none).
    double number() const;
    /// What is still owed on an invoice (`Kalan`): `Toplam` − `Alinan` at the kuruş, so that
    /// an invoice paid in full owes exactly nothing.
    static double balance(double toplam, double alinan);

    // --- the header -------------------------------------------------------------------------
    /// Puts the header into edit (nothing when it is already).
    void edit();
    /// The customer picked by the user: stores the title and the card's code and copies the
    /// address, tax office (cut to the invoice's field), tax number and telephone, the district,
    /// city, country and e-mail; an invoice not yet written as an e-invoice takes the scenario
    /// of the customer (EARSIVFATURA for one who takes no e-Fatura, else TEMELFATURA unless
    /// TICARIFATURA was chosen). A line that exists is never touched; on an invoice without
    /// lines a first line is started with VAT and discount rates 0.
    void chooseCustomer(const CustomerDetails& customer);
    /// A header field as the user typed it (the field's conversion rules apply).
    void setField(const QString& name, const QString& text);
    /// A header field given as a value (a date, an amount).
    void setValue(const QString& name, const QVariant& value);
    /// The current invoice's VAT mode (its pending change included); "Hariç" where the files
    /// have no mode.
    VatMode vatMode() const;
    /// The mode a new invoice starts with: the one chosen last in this run.
    VatMode lastChosenMode() const { return m_lastMode; }
    /// Changes the mode: an edit of the invoice that recomputes its totals.
    void setVatMode(VatMode mode);
    /// An amount received on a date: `Alinan` and `OdemeTarihi`.
    void receive(double amount, const QDate& date);
    /// The amount received was entered: the payment date becomes today.
    void received();

    // --- lines ------------------------------------------------------------------------------
    /// Puts the header and the current line into edit; on an invoice without lines this starts
    /// a new one.
    void editLine();
    /// A new, empty line at the end of the invoice.
    void addLine();
    /// A line field as the user typed it.
    void setLineField(const QString& name, const QString& text);
    /// A line field given as a value.
    void setLineValue(const QString& name, const QVariant& value);
    enum class Lookup { ByCode, ByDescription };
    /// Finds the first stock card (in the stock cursor's order and filter) whose code or
    /// description equals the line's exactly and fills the line from it; false on a miss, the
    /// stock cursor then past its last card.
    bool fillFromStock(Table& stock, Lookup by);
    /// The line's stock code, filled from the card with that code exactly (a miss fills
    /// nothing and returns false).
    bool setStockCode(const QString& code, Table& stock);
    /// Fills the current line from a card picked in the stock finder (the rate taken as a
    /// whole number).
    void takeStockCard(const StockDetails& card);
    /// Enter over the quantity or the unit price: the line total becomes quantity × price;
    /// the totals are recomputed.
    void quantityOrPriceEntered();
    /// Enter over the line total: when the user typed a new total into the line since it was
    /// last worked out, the unit price follows from it (÷ quantity, which must not be 0); the
    /// totals are recomputed. Enter over an unchanged total keeps the price the user typed.
    void lineTotalEntered();
    /// Deletes the current line (a new one not yet stored is dropped). On a stored invoice
    /// the removal and the new totals are stored together and the header leaves edit (other
    /// pending changes of the header stay pending).
    void deleteLine();

    /// Settles the current line and writes the totals of the lines (and the amount in words,
    /// and the mode they were formed under) into the header, which must be in edit; leaves the
    /// current line in edit.
    void recompute();
    /// The totals of the lines as they stand (a pending change and an untouched new line
    /// included, as a line cursor shows them).
    InvoiceTotals totals() const;

    // --- life -------------------------------------------------------------------------------
    /// Stores the header with its lines, its totals, its mode and its amount in words in one
    /// transaction; an invoice stored the first time gets its ETTN (a UUID never changed
    /// afterwards). Refused with "Dataset not in edit or insert mode" when nothing is edited.
    /// A line being typed that cannot be stored stays as typed.
    void save();
    /// Drops the header's pending changes (a changed line is stored first, as at every end of
    /// an edit; a dropped new invoice takes its stored lines along). The stored totals then
    /// follow the stored lines. A line or header refused because another workstation changed
    /// it meanwhile is dropped, and what the store holds is shown.
    void cancel();
    /// Drops what is not stored, the line being typed included.
    void discard();
    /// Deletes the invoice with its lines, in one transaction.
    void remove();

    /// Lines stored under a number no invoice has (an entry that was never saved): `restore`
    /// makes their invoice, dated today with the totals of the lines in the mode chosen last,
    /// else the lines are deleted. One transaction.
    void takeLeftOverLines(double fisNo, bool restore);

    /// Where other workstations enter invoices too: the key and line count of the lines this
    /// workstation left under a new invoice it never stored (a program that ended without
    /// storing or dropping it); nothing when none are left. Those are taken with
    /// takeLeftOverLines(key, ...).
    std::optional<std::pair<double, int>> draftLeftBehind() const;

    /// Brings the current invoice's stored totals in line with its lines (into the record
    /// when it is being edited, else stored at once when they disagree).
    void settleTotals();

Q_SIGNALS:
    /// The amount in words of the last recomputation (empty for a new invoice).
    void wordsChanged(const QString& words);
    /// A new invoice was stored under another number than it was typed under: another
    /// workstation stored one with that number meanwhile.
    void renumbered(double from, double to);

private:
    void beforeDelete();
    void beforePost();
    void calcFields();
    void afterEditOrInsert(bool inserted);
    void takeStartValues();
    void afterPost();
    void beforeCancel();
    void afterCancel();
    void newLineRecord();
    void lineEditStarted();
    void lineStored();
    void totalsFollowLines();
    bool linesChangedHere() const;
    bool headerChanged() const;
    bool storedInvoiceHas(double fisNo) const;
    void dropLinesOfNewInvoice();
    /// Where other workstations number invoices too: the new invoice takes the next free
    /// number under the server's lock, its lines moved there from the draft's key.
    void takeNumberOnServer();
    bool sharedWithOthers() const;
    /// Both cursors read again what the store holds (after an edit refused as changed by
    /// another workstation was dropped).
    void showStored();
    /// A new invoice's lines are kept under a key of this workstation's own (0: a new one).
    void startDraft(double key = 0);
    void endDraft();
    QString draftFile() const;
    /// The header's pending values that differ from those it started its edit with.
    std::vector<std::pair<int, QVariant>> pendingHeaderChanges() const;
    void writeTotals(const InvoiceTotals& totals, VatMode mode);
    /// The lines as the totals count them: those in view, a pending change included, a new
    /// line nobody typed into left out.
    std::vector<TotalsLine> linesNow() const;
    /// The line cursor holds the current invoice's lines, also while a walk keeps the views
    /// from following.
    void linesFollow() const;

    Table& m_invoices;
    Table& m_lines;
    Field* m_fisNo;
    Field* m_toplam;
    Field* m_alinan;
    Field* m_kalan;
    Field* m_kdvModu; ///< nullptr on files without the mode
    Field* m_lineTotal;
    Field* m_quantity;
    Field* m_price;

    VatMode m_lastMode = VatMode::Haric;
    /// The invoice whose lines were stored or deleted since its totals were last stored.
    std::optional<double> m_linesChangedOf;
    bool m_inCascade = false;
    bool m_cancellingInsert = false;
    /// The keys of the lines stored for the new invoice being entered.
    std::vector<qint64> m_newLines;
    /// The number a new invoice was moved from and to, told once it is stored.
    std::optional<std::pair<double, double>> m_renumbered;
    /// The header's values when its edit began.
    std::vector<QVariant> m_startValues;
    /// The next new line starts with VAT and discount rates 0.
    bool m_zeroRatesOnNewLine = false;
    /// The key the lines of the new invoice being entered are kept under until it is stored,
    /// where other workstations enter invoices too; 0 otherwise.
    double m_draftKey = 0;
    /// The current line's total as it was when the line's edit began or when it was last
    /// worked out here: another value is one the user typed.
    QVariant m_knownTotal;
};
