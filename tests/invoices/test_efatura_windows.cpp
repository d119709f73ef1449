// The e-invoice in the windows: what the customer card, the units and the company window keep
// of it, the entry window's print-menu command and the register's many at once.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "books/invoicedocument.h"
#include "cards/birims.h"
#include "cards/carikart.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/efaturaform.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

// Changes the company row the cursor already stands on instead of appending one. The e-invoice
// tests call it before writing anything, because the number they expect begins with the
// EFaturaOnek set here.
void setCompany(Forms& forms)
{
    Table* a = forms.companyTable();
    a->Edit();
    for (const auto& [field, value] :
         {std::pair{u"Unvan"_s, u"Örnek Ticaret Ltd. Şti."_s},
          std::pair{u"Adres1"_s, u"Bağdat Caddesi No 12"_s}, std::pair{u"Ilce"_s, u"Kadıköy"_s},
          std::pair{u"Il"_s, u"İstanbul"_s}, std::pair{u"Vdairesi"_s, u"Kadıköy"_s},
          std::pair{u"Vno"_s, u"1234567890"_s}, std::pair{u"EFaturaOnek"_s, u"VLT"_s},
          std::pair{u"EArsivOnek"_s, u"VLA"_s}})
        a->FieldByName(field)->setAsString(value);
    a->Post();
}

/// A customer card; `il` blank leaves the address incomplete.
void addCustomer(Forms& forms, const QString& title, bool eFatura, const QString& il)
{
    // Post leaves the customer cursor on the new card, and addInvoice counts on that, so the two
    // are called in this order.
    Table* c = forms.customerTable();
    c->Append();
    // The code is the first three letters of the title in capitals: "Deneme Gıda A.Ş." becomes
    // DEN. Two titles that begin alike would get the same code.
    c->FieldByName(u"Kod"_s)->setAsString(title.left(3).toUpper());
    c->FieldByName(u"Unvan"_s)->setAsString(title);
    c->FieldByName(u"Ilce"_s)->setAsString(u"Çankaya"_s);
    c->FieldByName(u"Il"_s)->setAsString(il);
    // Kept as a number, and ten digits are too many for a 32-bit integer but exact in a double. It
    // differs only in its last digit from the number that the card test types and sees refused.
    c->FieldByName(u"Vno"_s)->setAsFloat(9876543217);
    c->FieldByName(u"EFatura"_s)->setAsFloat(eFatura ? 1 : 0);
    c->Post();
}

/// A stored invoice for the customer the customer cursor stands on, one line of 100 at 20 %.
void addInvoice(Forms& forms)
{
    enterOneLineInvoice(forms, 1, 100, 20);
}

} // namespace

// Every test builds its own AppFixture and so starts from its own books. No real dialog is
// answered by hand: app.dialogs records the texts by kind and hands out the files queued in it, so
// these have to be set before the command that asks for them.
class TestEFaturaWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt's test mode sends the standard locations to separate test folders, so a run leaves the
    // user's own settings and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void theCustomerCardKeepsTheBuyersAddressAndKind()
    {
        AppFixture app;
        TCariKart1* w = app.forms().CariKart1;
        showForm(w);
        // Focus and key presses reach a widget only in the active window, and the tax number check
        // further down depends on the focus really moving.
        QApplication::setActiveWindow(w);
        w->Table1->Append();
        // A new card is in Türkiye until the user says otherwise.
        QCOMPARE(w->DBEdit10->text(), u"Türkiye"_s);
        w->DBEdit1->setFocus();
        Ui::type(w->DBEdit1, u"K1"_s);
        w->DBEdit2->setFocus();
        // 54 characters with several letters outside Latin-1. It is compared whole after the store
        // and again in the invoice, so a cut or a lost letter would show in either place.
        const QString title = u"Çağlar Şişe Ürünleri Sanayi ve Ticaret Limited Şirketi"_s;
        Ui::type(w->DBEdit2, title);
        w->DBEdit8->setFocus();
        Ui::type(w->DBEdit8, u"Üsküdar"_s);
        w->DBEdit9->setFocus();
        Ui::type(w->DBEdit9, u"İstanbul"_s);
        w->DBEdit13->setFocus();
        Ui::type(w->DBEdit13, u"muhasebe@caglar.example"_s);
        w->DBCheckBox1->setFocus();
        // Space toggles the box as a user would; it ends up as EFatura 1 in the card, which the
        // invoice's scenario is later taken from.
        QTest::keyClick(w->DBCheckBox1, Qt::Key_Space);
        // A tax number whose check digit is wrong stays in the edit with the message.
        w->DBEdit6->setFocus();
        Ui::type(w->DBEdit6, u"9876543210"_s);
        // Leaving the edit is what runs the check. The focus must come back to DBEdit6, so the
        // wrong number can't be left behind unnoticed.
        w->DBEdit7->setFocus();
        QCOMPARE(app.dialogs.texts(u"error"_s),
                 QStringList{u"Vergi numarası geçersiz (kontrol hanesi)."_s});
        QCOMPARE(QApplication::focusWidget(), w->DBEdit6);
        // The refused text is still in the edit, so it has to be selected for the new number to
        // replace it.
        w->DBEdit6->selectAll();
        Ui::type(w->DBEdit6, u"0002469136"_s);
        w->Table1->Post();
        QCOMPARE(w->Table1->FieldByName(u"Unvan"_s)->AsString(), title);
        QCOMPARE(w->Table1->FieldByName(u"Ilce"_s)->AsString(), u"Üsküdar"_s);
        QCOMPARE(w->Table1->FieldByName(u"Il"_s)->AsString(), u"İstanbul"_s);
        QCOMPARE(w->Table1->FieldByName(u"Ulke"_s)->AsString(), u"Türkiye"_s);
        QCOMPARE(w->Table1->FieldByName(u"Eposta"_s)->AsString(), u"muhasebe@caglar.example"_s);
        QCOMPARE(w->Table1->FieldByName(u"EFatura"_s)->AsFloat(), 1.0);
        // The field is numeric and drops the leading zeros: 0002469136 is stored as 2469136. The
        // edit pads it to ten digits again, and so does the invoice's DisplayText.
        QCOMPARE(w->Table1->FieldByName(u"Vno"_s)->AsFloat(), 2469136.0);
        QCOMPARE(w->DBEdit6->text(), u"0002469136"_s);

        // Choosing it copies the buyer into the invoice; the scenario follows the card.
        InvoiceDocument& doc = *app.forms().invoice();
        doc.newInvoice();
        // fromCard reads the card under the cursor, which is why the card is posted first and
        // newInvoice opens the invoice that receives the copy.
        doc.chooseCustomer(CustomerDetails::fromCard(*w->Table1));
        Table* f = app.forms().invoiceTable();
        QCOMPARE(f->FieldByName(u"CariKod"_s)->AsString(), u"K1"_s);
        QCOMPARE(f->FieldByName(u"Unvan"_s)->AsString(), title);
        QCOMPARE(f->FieldByName(u"Ilce"_s)->AsString(), u"Üsküdar"_s);
        QCOMPARE(f->FieldByName(u"Eposta"_s)->AsString(), u"muhasebe@caglar.example"_s);
        QCOMPARE(f->FieldByName(u"Senaryo"_s)->AsString(), u"TEMELFATURA"_s);
        QCOMPARE(f->FieldByName(u"Vno"_s)->DisplayText(), u"0002469136"_s);
    }

    void theUnitsShowTheirCodes()
    {
        AppFixture app;
        TBirimForm1* w = app.forms().BirimForm1;
        QCOMPARE(w->DBGrid1->Columns().size(), 2);
        QCOMPARE(w->DBGrid1->Columns().at(1).fieldName, u"Kod"_s);
        Table* t = w->Table1;
        // Locate moves the cursor to the row it finds, so the code read next belongs to that unit.
        QVERIFY(t->Locate(u"Birim"_s, u"Takım"_s));
        QCOMPARE(t->FieldByName(u"Kod"_s)->AsString(), u"SET"_s);
        QVERIFY(t->Locate(u"Birim"_s, u"Adet"_s));
        QCOMPARE(t->FieldByName(u"Kod"_s)->AsString(), u"C62"_s);
    }

    void theCompanyWindowTakesThePrefixesInCapitals()
    {
        AppFixture app;
        TBilgiForm4* w = app.forms().BilgiForm4;
        showForm(w);
        QApplication::setActiveWindow(w);
        w->DBEdit14->setFocus();
        // Wrong on two counts, two characters instead of three and small letters, yet one message
        // is expected for both. The check runs at the store button, not while typing.
        Ui::type(w->DBEdit14, u"vl"_s);
        Ui::click(w->SpeedButton1);
        QCOMPARE(app.dialogs.texts(u"error"_s),
                 QStringList{u"Ön ek üç büyük harf ya da rakam olmalı (ör. VLT)."_s});
        // Recorded texts pile up until cleared; without this the first error would still be there
        // when the second attempt is checked for none.
        app.dialogs.clear();
        w->DBEdit14->selectAll();
        Ui::type(w->DBEdit14, u"VLT"_s);
        Ui::click(w->SpeedButton1);
        QVERIFY(app.dialogs.texts(u"error"_s).isEmpty());
        QCOMPARE(w->Table1->FieldByName(u"EFaturaOnek"_s)->AsString(), u"VLT"_s);
    }

    void theEntryWindowWritesTheInvoicesEInvoice()
    {
        AppFixture app;
        Forms& forms = app.forms();
        setCompany(forms);
        addCustomer(forms, u"Deneme Gıda A.Ş."_s, true, u"Ankara"_s);
        addInvoice(forms);
        TFaturaIslem1* entry = forms.FaturaIslem1;
        showForm(entry);
        // The print menu holds the command beside the printout.
        QVERIFY(entry->YazdirMenu1->actions().contains(entry->EFatura1));
        const QString file = app.path(u"fatura.xml"_s);
        app.dialogs.files = {file};
        // Set before the trigger, since the command doesn't return until its modal form is closed.
        // A QVERIFY that fails in here leaves only the lambda, though the test still counts as
        // failed.
        app.dialogs.onModal = [](QWidget* w) {
            auto* form = qobject_cast<TEFaturaForm1*>(w);
            QVERIFY(form);
            // Another scenario than the TEMELFATURA a card with EFatura 1 gives, so the Senaryo
            // checked below can only come from this choice.
            form->ComboBox1->setCurrentIndex(form->ComboBox1->findText(u"TICARIFATURA"_s));
            QTest::mouseClick(form->Button1, Qt::LeftButton);
        };
        entry->EFatura1->trigger();
        app.dialogs.onModal = nullptr;
        QVERIFY2(app.dialogs.texts(u"error"_s).isEmpty(),
                 qPrintable(app.dialogs.texts(u"error"_s).join(u'\n')));
        const QString year = QString::number(QDate::currentDate().year());
        // Prefix, four-digit year and a nine-digit counter make 16 characters; the first invoice
        // of 2030 would be VLT2030000000001.
        const QString number = u"VLT"_s + year + u"000000001"_s;
        Table* f = forms.invoiceTable();
        QCOMPARE(f->FieldByName(u"GibNo"_s)->AsString(), number);
        QCOMPARE(f->FieldByName(u"Senaryo"_s)->AsString(), u"TICARIFATURA"_s);
        QVERIFY(QFile::exists(file));
        QCOMPARE(app.dialogs.texts(u"message"_s), QStringList{u"e-Fatura yazıldı: %1 (%2)"_s.arg(
                                                      QDir::toNativeSeparators(file), number)});
        // Written again: no question, the file offered under its GİB number.
        app.dialogs.clear();
        // A different file name shows that writing again depends on the stored GibNo and not on
        // the earlier file. The number must stay the same, so no second one is used up.
        app.dialogs.files = {app.path(u"yine.xml"_s)};
        entry->EFatura1->trigger();
        QVERIFY(app.dialogs.texts(u"runModal"_s).isEmpty());
        QCOMPARE(app.dialogs.texts(u"saveFile"_s),
                 QStringList{QDir(app.dir()).filePath(number + u".xml"_s)});
        QCOMPARE(f->FieldByName(u"GibNo"_s)->AsString(), number);
    }

    void theEntryWindowNamesWhatIsMissing()
    {
        AppFixture app;
        Forms& forms = app.forms();
        setCompany(forms);
        addCustomer(forms, u"Adressiz Ltd."_s, false, QString());
        addInvoice(forms);
        TFaturaIslem1* entry = forms.FaturaIslem1;
        showForm(entry);
        app.dialogs.onModal = [](QWidget* w) {
            if (auto* form = qobject_cast<TEFaturaForm1*>(w)) {
                // A customer who takes no e-Fatura can be written as e-Arşiv only.
                QCOMPARE(form->ComboBox1->count(), 1);
                QCOMPARE(form->ComboBox1->currentText(), u"EARSIVFATURA"_s);
                QTest::mouseClick(form->Button1, Qt::LeftButton);
            }
        };
        entry->EFatura1->trigger();
        app.dialogs.onModal = nullptr;
        // The address is checked before a file is asked for: no save dialog appears and GibNo
        // stays blank, so a refused invoice takes no number from the series.
        QCOMPARE(app.dialogs.texts(u"error"_s),
                 QStringList{u"e-Fatura yazılamadı:\nAlıcının ili yok."_s});
        QVERIFY(app.dialogs.texts(u"saveFile"_s).isEmpty());
        QCOMPARE(forms.invoiceTable()->FieldByName(u"GibNo"_s)->AsString(), QString());
    }

    void theRegisterWritesADateRangeWithProgress()
    {
        AppFixture app;
        Forms& forms = app.forms();
        setCompany(forms);
        addCustomer(forms, u"Deneme Gıda A.Ş."_s, true, u"Ankara"_s);
        for (int i = 0; i < 3; ++i)
            addInvoice(forms);
        TCariHareket1* reg = forms.CariHareket1;
        showForm(reg);
        const QString out = app.path(u"efatura"_s);
        // The folder dialog is only imitated, so the folder it is said to return must already
        // exist.
        QDir().mkpath(out);
        app.dialogs.files = {out};
        app.dialogs.onModal = [](QWidget* w) {
            if (auto* form = qobject_cast<TEFaturaTopluForm1*>(w))
                QTest::mouseClick(form->Button1, Qt::LeftButton);
        };
        bool progressShown = false;
        QTimer watch;
        // The progress dialog lives only while the command runs, so it can't be looked for
        // afterwards. The timer looks whenever the command lets events through, and |= remembers a
        // single sighting.
        connect(&watch, &QTimer::timeout, this, [&] {
            progressShown |= reg->findChild<QProgressDialog*>(u"EFaturaProgress"_s) != nullptr;
        });
        watch.start(0);
        reg->EFaturaToplu1->trigger();
        app.dialogs.onModal = nullptr;
        // One file for each of the three invoices, while the folder is asked for just once, as the
        // last check shows.
        QCOMPARE(QDir(out).entryList({u"*.xml"_s}).size(), 3);
        QVERIFY(progressShown);
        QCOMPARE(app.dialogs.texts(u"message"_s),
                 QStringList{u"3 e-fatura yazıldı: %1"_s.arg(QDir::toNativeSeparators(out))});
        QCOMPARE(app.dialogs.texts(u"chooseFolder"_s).size(), 1);
    }
};

QTEST_MAIN(TestEFaturaWindows)
#include "test_efatura_windows.moc"
