/*
 * Two dialogs ask the user how e-invoices are to be written: one takes the scenario, type and
 * returned invoice of a single invoice, the other a first and a last day. Each builds its widgets
 * in the constructor and gets its buttons and keys from okCancel(). The "Tamam" button and the
 * Enter key lead to the dialog's own tryAccept(), which keeps the dialog open while a date does
 * not read. The answers are worked out from the widgets when asked for, so the dialog object must
 * still exist when the caller reads them.
 */
#include "invoices/efaturaform.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/dialogs.h"
#include "controls/shortcuts.h"
#include "data/format.h"

using namespace Qt::StringLiterals;

namespace {

/// "Tamam" and "Vazgeç" at the foot of a dialog, with Enter and Esc (listed by F1); "Tamam"
/// runs `accept`, which takes the dialog when what was typed reads.
QHBoxLayout* okCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel,
                      const std::function<void()>& accept)
{
    // The references are the caller's own members, filled here before the shortcut table below is
    // given the same buttons.
    ok = new QPushButton(u"Tamam"_s, dialog);
    ok->setObjectName(u"Button1"_s);
    ok->setDefault(true);
    cancel = new QPushButton(u"Vazgeç"_s, dialog);
    cancel->setObjectName(u"Button2"_s);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The click runs the same `accept` as the Enter keys below. Connecting it to QDialog::accept
    // instead would close the dialog past the date check.
    QObject::connect(ok, &QPushButton::clicked, dialog, accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    new ShortcutTable(dialog, {{{QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                                u"Tamam"_s,
                                accept,
                                ok,
                                nullptr},
                               {{QKeySequence(Qt::Key_Escape)},
                                u"Vazgeç"_s,
                                [dialog] { dialog->reject(); },
                                cancel,
                                nullptr}});
    return buttons;
}

} // namespace

TEFaturaForm1::TEFaturaForm1(const Choice& start, bool eArsivOnly, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"EFaturaForm1"_s);
    setWindowTitle(u"e-Fatura / e-Arşiv"_s);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(u"ComboBox1"_s);
    if (eArsivOnly)
        ComboBox1->addItem(u"EARSIVFATURA"_s);
    else
        ComboBox1->addItems({u"TEMELFATURA"_s, u"TICARIFATURA"_s, u"EARSIVFATURA"_s});
    // findText() gives -1 for a scenario not in the list, and qMax turns that into the first
    // entry. Started with TICARIFATURA for an e-Arşiv customer, -1 becomes 0 and EARSIVFATURA is
    // shown.
    ComboBox1->setCurrentIndex(qMax(0, ComboBox1->findText(start.senaryo)));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(u"ComboBox2"_s);
    ComboBox2->addItems({u"SATIS"_s, u"IADE"_s});
    // Whatever is not IADE starts as SATIS, a blank type included.
    ComboBox2->setCurrentIndex(start.tip == u"IADE"_s ? 1 : 0);
    Edit1 = new QLineEdit(start.iadeGibNo, this);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setMaxLength(16);
    Edit1->setPlaceholderText(u"VLT2027000000001"_s);
    Edit2 =
        new QLineEdit(start.iadeTarih.isValid() ? Format::date(start.iadeTarih) : QString(), this);
    Edit2->setObjectName(u"Edit2"_s);
    Edit2->setMaxLength(10);
    Edit2->setPlaceholderText(Format::date(QDate::currentDate()));

    auto* form = new QFormLayout;
    form->addRow(u"Senaryo:"_s, ComboBox1);
    form->addRow(u"Fatura tipi:"_s, ComboBox2);
    form->addRow(u"İade edilen fatura no:"_s, Edit1);
    form->addRow(u"İade edilen fatura tarihi:"_s, Edit2);
    auto* note = new QLabel(u"GİB numarası yazıldığında verilir ve sonra değişmez."_s, this);
    note->setWordWrap(true);

    QHBoxLayout* buttons = okCancel(this, Button1, Button2, [this] { tryAccept(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);

    // Connected after the starting type was set, so no signal has reached typeChanged() yet; the
    // call below fits the return fields to that type.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { typeChanged(); });
    typeChanged();
}

void TEFaturaForm1::typeChanged()
{
    // Index 1 is IADE by the order the items were added in. Switching off the fields does not
    // clear them, so inputError() and choice() look at the type themselves.
    const bool iade = ComboBox2->currentIndex() == 1;
    Edit1->setEnabled(iade);
    Edit2->setEnabled(iade);
}

QString TEFaturaForm1::inputError() const
{
    // A sale passes whatever the switched-off date field still holds, and a return passes with the
    // date left blank.
    if (ComboBox2->currentIndex() != 1 || Edit2->text().trimmed().isEmpty())
        return {};
    return Format::parseDate(Edit2->text().trimmed()).isValid()
               ? QString()
               : u"'%1' is not a valid date"_s.arg(Edit2->text().trimmed());
}

void TEFaturaForm1::tryAccept()
{
    if (const QString wrong = inputError(); !wrong.isEmpty()) {
        // inputError() gives its text without the full stop, which is added for the message only.
        Dialogs::current().error(u"Veltra"_s, wrong + u'.');
        Edit2->setFocus();
        return;
    }
    accept();
}

TEFaturaForm1::Choice TEFaturaForm1::choice() const
{
    Choice c;
    c.senaryo = ComboBox1->currentText();
    c.tip = ComboBox2->currentText();
    // A return typed and then changed back to SATIS leaves text in the fields. Testing the type
    // here keeps that text out, so a sale gives an empty number and a null date.
    if (c.tip == u"IADE"_s) {
        c.iadeGibNo = Edit1->text().trimmed().toUpper();
        c.iadeTarih = Format::parseDate(Edit2->text().trimmed());
    }
    return c;
}

TEFaturaTopluForm1::TEFaturaTopluForm1(const QDate& from, const QDate& to, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"EFaturaTopluForm1"_s);
    setWindowTitle(u"e-Fatura / e-Arşiv XML (toplu)"_s);
    Edit1 = new QLineEdit(Format::date(from), this);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setMaxLength(10);
    Edit2 = new QLineEdit(Format::date(to), this);
    Edit2->setObjectName(u"Edit2"_s);
    Edit2->setMaxLength(10);
    auto* form = new QFormLayout;
    form->addRow(u"Başlangıç tarihi:"_s, Edit1);
    form->addRow(u"Bitiş tarihi:"_s, Edit2);
    QHBoxLayout* buttons = okCancel(this, Button1, Button2, [this] { tryAccept(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

QDate TEFaturaTopluForm1::from() const
{
    // The text is parsed anew at each call; after acceptance it is the same text tryAccept() found
    // readable.
    return Format::parseDate(Edit1->text().trimmed());
}

QDate TEFaturaTopluForm1::to() const
{
    return Format::parseDate(Edit2->text().trimmed());
}

void TEFaturaTopluForm1::tryAccept()
{
    // Checked in the order shown, stopping at the first day that does not read, so one message
    // appears at a time and the focus lands on the field it names.
    for (QLineEdit* e : {Edit1, Edit2}) {
        if (!Format::parseDate(e->text().trimmed()).isValid()) {
            Dialogs::current().error(u"Veltra"_s,
                                     u"'%1' is not a valid date."_s.arg(e->text().trimmed()));
            e->setFocus();
            return;
        }
    }
    accept();
}
