#include "controls/forms.h"

#include <QDir>

#include "app/aboutbox.h"
#include "app/menuler.h"
#include "cards/birims.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/resim.h"
#include "cards/stokkart.h"
#include "cards/takvim.h"
#include "data/programend.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "reports/raporform.h"

// The pictures live in this static library: make sure the linker keeps them.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

Forms::Forms(const QString& dataDir)
    : m_dataDir(dataDir.isEmpty() ? QDir::currentPath() : dataDir)
{
    initResources();
    try {
        Menuler1 = new TMenuler1(*this);
        FaturaIslem1 = new TFaturaIslem1(*this);
        StokKart1 = new TStokKart1(*this);
        BirimForm1 = new TBirimForm1(*this);
        CariKart1 = new TCariKart1(*this);
        Resim1 = new TResim1(*this);
        Takvim1 = new TTakvim1(*this);
        BulForm1 = new TBulForm1(*this);
        RaporForm1 = new TRaporForm1(*this);
        CariHareket1 = new TCariHareket1(*this);
        BilgiForm4 = new TBilgiForm4(*this);
        AboutBox = new TAboutBox(*this);

        // Windows bound to later windows' data sources are connected before anything shows.
        for (Form* f : std::initializer_list<Form*>{Menuler1, FaturaIslem1, StokKart1, BirimForm1,
                                                    CariKart1, Resim1, Takvim1, BulForm1,
                                                    RaporForm1, CariHareket1, BilgiForm4, AboutBox})
            f->bind();
    } catch (...) {
        destroyAll();
        throw;
    }
}

QWidget* Forms::mainWindow() const
{
    return Menuler1;
}

Table* Forms::invoiceTable() const
{
    return CariHareket1->Table1;
}

Table* Forms::invoiceLineTable() const
{
    return CariHareket1->Table2;
}

InvoiceDocument* Forms::invoice() const
{
    return CariHareket1 ? CariHareket1->invoice() : nullptr;
}

DataSource* Forms::invoiceSource() const
{
    return CariHareket1->DataSource1;
}

DataSource* Forms::invoiceLineSource() const
{
    return CariHareket1->DataSource2;
}

QList<TfrDBDataSet*> Forms::invoiceDatasets() const
{
    return {CariHareket1->frDBDataSet1, CariHareket1->frDBDataSet2, CariHareket1->frDBDataSet3,
            CariHareket1->frDBDataSet4, CariHareket1->frDBDataSet5};
}

Table* Forms::customerTable() const
{
    return CariKart1->Table1;
}

DataSource* Forms::customerSource() const
{
    return CariKart1->DataSource1;
}

Table* Forms::companyTable() const
{
    return BilgiForm4->Table1;
}

void Forms::openInvoiceForCollection()
{
    FaturaIslem1->startCollection();
}

bool Forms::mayEnd()
{
    // The invoice first: storing it may need a customer or a stock card that is in edit.
    if (!FaturaIslem1->askToKeepChanges())
        return false;
    for (Form* cards : std::initializer_list<Form*>{StokKart1, CariKart1, BirimForm1}) {
        if (!cards->FormCloseQuery())
            return false;
    }
    return true;
}

Forms::~Forms()
{
    destroyAll();
}

void Forms::destroyAll()
{
    // Whatever a window does while it goes (dropping a new invoice moves the invoice cursor,
    // which moves the customer cursor), no pending edit of any window is stored now.
    const ProgramEndScope ending;
    // Later windows go first: they are bound to the earlier ones.
    auto drop = [](auto*& window) {
        delete window;
        window = nullptr;
    };
    drop(AboutBox);
    drop(BilgiForm4);
    drop(CariHareket1);
    drop(RaporForm1);
    drop(BulForm1);
    drop(Takvim1);
    drop(Resim1);
    drop(CariKart1);
    drop(BirimForm1);
    drop(StokKart1);
    drop(FaturaIslem1);
    drop(Menuler1);
}
