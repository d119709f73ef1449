#pragma once

// The window registry's declaration. Its definition is in app/formsregistry.cpp: making the
// windows needs every window's class, which only app/ may see; the windows below app/ reach
// one another through this header alone.

#include <QList>
#include <QString>
#include <memory>

class DataSource;
class InvoiceDocument;
class QWidget;
class Table;
class TfrDBDataSet;

class TMenuler1;
class TFaturaIslem1;
class TStokKart1;
class TBirimForm1;
class TCariKart1;
class TResim1;
class TTakvim1;
class TBulForm1;
class TRaporForm1;
class TCariHareket1;
class TBilgiForm4;
class TAboutBox;

/// The window registry: the twelve windows, created once in this order at start-up (each
/// opening its tables), then bound to one another. Windows reach each other through it
/// (`forms().CariHareket1->Table1`). A pointer is null only while the windows are being made.
class Forms
{
public:
    /// Creates every window over the tables of dataDir (empty = the working directory).
    /// An error while a window opens its tables propagates; the windows made so far are freed.
    explicit Forms(const QString& dataDir = QString());
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    QString dataDir() const { return m_dataDir; }
    /// The main window as a plain widget, for windows below app/ that centre on it.
    QWidget* mainWindow() const;
    /// The register's invoice cursor and its line cursor, for the windows outside invoices/
    /// that fill in a line (the stock finder): they reach them here, not through the register.
    Table* invoiceTable() const;
    Table* invoiceLineTable() const;
    /// The invoice the register's cursors hold: every window changes an invoice through it.
    InvoiceDocument* invoice() const;
    /// The data sources the entry window shows the invoice through.
    DataSource* invoiceSource() const;
    DataSource* invoiceLineSource() const;
    /// The report datasets over the invoice (invoice, lines, company, VAT per rate).
    QList<TfrDBDataSet*> invoiceDatasets() const;
    /// The customer cursor and its data source (the entry window's customer list).
    Table* customerTable() const;
    DataSource* customerSource() const;
    /// The company record (Ayar.db).
    Table* companyTable() const;
    /// Shows the entry window on the payment of the current invoice (the register's "Tahsil").
    void openInvoiceForCollection();
    /// Whether every window may let go of what it holds: asks about unsaved changes (the
    /// invoice being entered, a card in edit); false when the user keeps them open.
    bool mayEnd();

    TMenuler1* Menuler1 = nullptr;
    TFaturaIslem1* FaturaIslem1 = nullptr;
    TStokKart1* StokKart1 = nullptr;
    TBirimForm1* BirimForm1 = nullptr;
    TCariKart1* CariKart1 = nullptr;
    TResim1* Resim1 = nullptr;
    TTakvim1* Takvim1 = nullptr;
    TBulForm1* BulForm1 = nullptr;
    TRaporForm1* RaporForm1 = nullptr;
    TCariHareket1* CariHareket1 = nullptr;
    TBilgiForm4* BilgiForm4 = nullptr;
    TAboutBox* AboutBox = nullptr;

private:
    void destroyAll();
    QString m_dataDir;
};
