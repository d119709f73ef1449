#pragma once

#include "books/einvoice.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DataStore;
class InvoiceDocument;
class Table;

/// Writes the e-invoices of the invoices an invoice document works on: reads what a file needs
/// from the tables (the invoice with its buyer as issued, its lines, the company record, the
/// units' codes), gives an invoice its ETTN and GİB number the first time it is written (stored
/// with the invoice and the series in one transaction) and writes the file whole or not at all.
class EInvoiceWriter final
{
public:
    /// Over the document's cursors; opens cursors of its own on the company record and the GİB
    /// numbers of the same data directory (or server), and reads the units and the customers
    /// through its store.
    explicit EInvoiceWriter(InvoiceDocument& document);
    ~EInvoiceWriter();
    EInvoiceWriter(const EInvoiceWriter&) = delete;
    EInvoiceWriter& operator=(const EInvoiceWriter&) = delete;

    /// The current invoice as its e-invoice gives it; the GİB number and ETTN are blank while
    /// none is given. A blank scenario follows the customer's card (e-Fatura user or not), a
    /// blank type is SATIS.
    EInvoice::Invoice current();
    /// What stops the current invoice from being written (its seller's GİB prefix included);
    /// empty when it can be.
    QStringList problems();

    /// Writes the current invoice's e-invoice to `path`. Refused (EInvoice::Refused, no file)
    /// while the invoice is being edited or when problems() finds anything. Returns its GİB
    /// number.
    QString write(const QString& path);
    /// The same into the folder `dir`, the file named by the GİB number ("VLT2027000000001.xml");
    /// returns the file's path.
    QString writeInto(const QString& dir);

    /// What writing many invoices did.
    struct Batch
    {
        int written = 0;
        QStringList refused; ///< "000012: Satır 1: 'Koli' biriminin kodu yok (Birimler)."
        QStringList files;
        bool cancelled = false;
    };
    /// Told before each invoice: how many are done of how many; false cancels (what is written
    /// stays written).
    using Progress = std::function<bool(int done, int total)>;
    /// Writes into `dir` every invoice dated from `from` to `to` (both included), in number
    /// order; an invoice that cannot be written is named in `refused` and the others go on. The
    /// invoice cursor comes back to the invoice it was on.
    Batch writeRange(const QDate& from, const QDate& to, const QString& dir,
                     const Progress& progress = {});

    /// The QR code text of the current invoice when it is an e-Arşiv invoice with its GİB
    /// number; empty otherwise (and when the invoice cannot be read as one).
    QByteArray qrPayload();

private:
    void loadUnits();
    struct Card
    {
        bool eFatura = false;
        QString ad;
        QString soyad;
    };
    const Card* cardOf(const QString& kod, const QString& unvan);
    EInvoice::Party seller();
    QString prefixFor(const QString& profile);
    QString writeWith(const std::function<QString(const QString& number)>& pathOf);
    QStringList problemsOf(const EInvoice::Invoice& inv);
    static bool needsNumber(const EInvoice::Invoice& inv);
    /// Gives the current invoice its GİB number and ETTN, stored with it, inside the caller's
    /// transaction.
    void giveNumber(EInvoice::Invoice& inv);
    static void writeFile(const QString& path, const QByteArray& content);

    InvoiceDocument& m_document;
    std::shared_ptr<DataStore> m_store;
    std::unique_ptr<Table> m_company;
    std::unique_ptr<Table> m_numbers;
    QHash<QString, QString> m_unitCodes;
    bool m_cardsRead = false;
    QHash<QString, Card> m_cardsByKod;
    QHash<QString, Card> m_cardsByTitle; ///< titles only one card has
};
