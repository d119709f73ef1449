/*
 * Lets the user edit a text beside the data tree and closes with acceptance only once the
 * expressions in it pass checkReportText(). The text comes in through the constructor or
 * setText(), gains expressions inserted from the tree, and is read back with text(). Both the
 * check button and accept() go through check(), which keeps the complaint in m_problemText and
 * shows it in m_problem. The next edit hides the label, while the stored complaint stays until the
 * next check.
 */
#include "reports/engine/designer/expressiondialog.h"

#include "reports/engine/designer/datatree.h"
#include "reports/engine/designer_api.h"

#include "controls/guard.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ExpressionDialog::ExpressionDialog(const TfrReport& report, const QString& text, QWidget* parent)
    : QDialog(parent)
    , m_report(report)
    , m_edit(new QPlainTextEdit(this))
    , m_tree(new DesignerDataTree(report, this))
    , m_problem(new QLabel(this))
{
    setObjectName(u"expressionDialog"_s);
    setWindowTitle(u"Metin Düzenle"_s);
    resize(720, 420);

    auto* help = new QLabel(
        u"Alanlar, sistem değerleri ve toplamlar köşeli parantez içinde yazılır: "
        "[frDBDataSet1.FisNo], [Page], [SUM(frDBDataSet1.Toplam)]. Düz bir \"[\" için \"[[\" "
        "yazın. Sağdaki listeden çift tıklayarak ekleyebilirsiniz."_s,
        this);
    help->setWordWrap(true);
    help->setStyleSheet(u"color: palette(mid);"_s);

    m_edit->setObjectName(u"expressionEdit"_s);
    m_edit->setPlainText(text);
    // Tab moves on to the next control instead of entering a tab character, so the buttons can be
    // reached from the keyboard.
    m_edit->setTabChangesFocus(true);
    QFont f = m_edit->font();
    f.setPointSizeF(f.pointSizeF() + 1);
    m_edit->setFont(f);

    m_problem->setObjectName(u"expressionProblem"_s);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(u"color: #b3261e;"_s);
    m_problem->hide();

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_edit, 1);
    leftLayout->addWidget(m_problem);

    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(m_tree);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* checkButton = buttons->addButton(u"Kontrol Et"_s, QDialogButtonBox::ActionRole);
    checkButton->setObjectName(u"checkButton"_s);
    QPushButton* ok = buttons->addButton(u"Tamam"_s, QDialogButtonBox::AcceptRole);
    ok->setObjectName(u"okButton"_s);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(u"İptal"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addWidget(split, 1);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, guard([this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, guard([this] { reject(); }));
    // check() hides the label when the text is sound, so success has to recolour, fill and show it
    // here.
    connect(checkButton, &QPushButton::clicked, this, guard([this](bool) {
                if (check()) {
                    m_problem->setStyleSheet(u"color: #1b7f3b;"_s);
                    m_problem->setText(u"İfadeler geçerli."_s);
                    m_problem->show();
                }
            }));
    // insertPlainText() replaces a selection if there is one, else it writes at the cursor. The
    // focus goes back to the editor so that typing can go on after the inserted expression.
    connect(m_tree, &DesignerDataTree::insertRequested, this, guard([this](const QString& e) {
                m_edit->insertPlainText(e);
                m_edit->setFocus();
            }));
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { m_problem->hide(); });
    m_edit->setFocus();
}

QString ExpressionDialog::text() const
{
    return m_edit->toPlainText();
}

void ExpressionDialog::setText(const QString& text)
{
    m_edit->setPlainText(text);
}

QString ExpressionDialog::problem() const
{
    return m_problemText;
}

bool ExpressionDialog::check()
{
    m_problemText = checkReportText(m_report, text());
    // A passed check from the button leaves the label green; without setting the colour again, the
    // next complaint would appear in green too.
    m_problem->setStyleSheet(u"color: #b3261e;"_s);
    m_problem->setText(m_problemText);
    m_problem->setVisible(!m_problemText.isEmpty());
    return m_problemText.isEmpty();
}

void ExpressionDialog::accept()
{
    // A failed check returns without calling the base class, so the dialog stays open with the
    // text as typed and the complaint below it.
    if (check())
        QDialog::accept();
}
