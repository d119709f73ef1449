/*
 * Edits a sheet's paper size, orientation and four margins in millimetres, as a widget that can be
 * embedded or shown in a small dialog. setPage() loads the controls with their signals blocked, a
 * user's change sends edited(), and page() builds a new set-up from what the controls hold. The
 * width and height boxes carry the real paper size; the list of named sizes only fills them and is
 * matched back to them by showPaperName(). The caller's own page is not written to: it has to read
 * page().
 */
#include "reports/engine/designer/pagesetup.h"

#include "reports/engine/designer/bandlayout.h"

#include "controls/guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

struct Paper
{
    const char16_t* name;
    double width;
    double height;
};

// Widths and heights are for the upright sheet. Entry i here is item i of the combo box, and the
// custom item follows the last one: with these six sizes it has index 6.
constexpr Paper papers[] = {
    {u"A3 (297 × 420 mm)", 297, 420},
    {u"A4 (210 × 297 mm)", 210, 297},
    {u"A5 (148 × 210 mm)", 148, 210},
    {u"B5 (176 × 250 mm)", 176, 250},
    {u"Letter (215,9 × 279,4 mm)", 215.9, 279.4},
    {u"Legal (215,9 × 355,6 mm)", 215.9, 355.6},
};

QDoubleSpinBox* mmBox(QWidget* parent, const QString& name, double min)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(min, maxDesignLength);
    box->setDecimals(1);
    box->setSingleStep(1);
    box->setSuffix(u" mm"_s);
    // valueChanged waits until typing is finished; otherwise typing 210 would report 2, 21 and 210
    // in turn, as far as the range allows them.
    box->setKeyboardTracking(false);
    box->setAlignment(Qt::AlignRight);
    return box;
}

} // namespace

PageSetupEditor::PageSetupEditor(QWidget* parent)
    : QWidget(parent)
    , m_paper(new QComboBox(this))
    , m_width(mmBox(this, u"paperWidth"_s, 10))
    , m_height(mmBox(this, u"paperHeight"_s, 10))
    , m_orientation(new QComboBox(this))
    , m_left(mmBox(this, u"marginLeft"_s, 0))
    , m_top(mmBox(this, u"marginTop"_s, 0))
    , m_right(mmBox(this, u"marginRight"_s, 0))
    , m_bottom(mmBox(this, u"marginBottom"_s, 0))
{
    m_paper->setObjectName(u"paperSize"_s);
    for (const Paper& p : papers)
        m_paper->addItem(QString::fromUtf16(p.name));
    m_paper->addItem(u"Özel"_s);
    m_orientation->setObjectName(u"orientation"_s);
    m_orientation->addItems({u"Dikey"_s, u"Yatay"_s});

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(u"Kağıt:"_s, m_paper);
    form->addRow(u"Genişlik:"_s, m_width);
    form->addRow(u"Yükseklik:"_s, m_height);
    form->addRow(u"Yön:"_s, m_orientation);
    form->addRow(u"Sol boşluk:"_s, m_left);
    form->addRow(u"Üst boşluk:"_s, m_top);
    form->addRow(u"Sağ boşluk:"_s, m_right);
    form->addRow(u"Alt boşluk:"_s, m_bottom);

    // activated comes only from the user's pick. The custom item lies past the table, so it keeps
    // the sizes and sends nothing. For a named size both boxes are blocked and one edited() is
    // sent by hand: going from A4 to A3 would otherwise first report a sheet of 297 × 297.
    connect(m_paper, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(std::size(papers)))
            return;
        const QSignalBlocker a(m_width);
        const QSignalBlocker b(m_height);
        m_width->setValue(papers[index].width);
        m_height->setValue(papers[index].height);
        Q_EMIT edited();
    });
    for (QDoubleSpinBox* box : {m_width, m_height}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            showPaperName();
            Q_EMIT edited();
        });
    }
    for (QDoubleSpinBox* box : {m_left, m_top, m_right, m_bottom})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { Q_EMIT edited(); });
    connect(m_orientation, &QComboBox::activated, this, [this] { Q_EMIT edited(); });
}

void PageSetupEditor::showPaperName()
{
    const QSignalBlocker block(m_paper);
    for (int i = 0; i < int(std::size(papers)); ++i) {
        // The tolerance is half the boxes' 0.1 mm step, so 215.9 matches despite rounding while
        // 216.0 does not. Width and height are compared as they stand: a sheet of 297 × 210 shows
        // as custom, not as A4.
        if (std::abs(papers[i].width - m_width->value()) < 0.05 &&
            std::abs(papers[i].height - m_height->value()) < 0.05) {
            m_paper->setCurrentIndex(i);
            return;
        }
    }
    m_paper->setCurrentIndex(m_paper->count() - 1);
}

void PageSetupEditor::setPage(const ReportPageSetup& page)
{
    const QList<QWidget*> all{m_width, m_height, m_orientation, m_left, m_top, m_right, m_bottom};
    // QSignalBlocker cannot be copied, so the list holds shared pointers; the signals come back
    // when it goes out of scope. Unblocked, the first setValue() would send edited() while the
    // other controls still held the old page.
    QList<std::shared_ptr<QSignalBlocker>> blocks;
    for (QWidget* w : all)
        blocks.append(std::make_shared<QSignalBlocker>(w));
    m_width->setValue(page.paperWidth);
    m_height->setValue(page.paperHeight);
    m_orientation->setCurrentIndex(page.orientation == PageOrientation::Landscape ? 1 : 0);
    m_left->setValue(page.marginLeft);
    m_top->setValue(page.marginTop);
    m_right->setValue(page.marginRight);
    m_bottom->setValue(page.marginBottom);
    showPaperName();
}

ReportPageSetup PageSetupEditor::page() const
{
    ReportPageSetup p;
    p.paperWidth = m_width->value();
    p.paperHeight = m_height->value();
    // Orientation is a setting of its own: choosing landscape does not swap the width and height
    // returned here.
    p.orientation =
        m_orientation->currentIndex() == 1 ? PageOrientation::Landscape : PageOrientation::Portrait;
    p.marginLeft = m_left->value();
    p.marginTop = m_top->value();
    p.marginRight = m_right->value();
    p.marginBottom = m_bottom->value();
    return p;
}

PageSetupDialog::PageSetupDialog(const ReportPageSetup& page, QWidget* parent)
    : QDialog(parent)
    , m_editor(new PageSetupEditor(this))
{
    setObjectName(u"pageSetupDialog"_s);
    setWindowTitle(u"Sayfa Ayarları"_s);
    m_editor->setPage(page);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(u"Tamam"_s, QDialogButtonBox::AcceptRole)->setObjectName(u"okButton"_s);
    buttons->addButton(u"İptal"_s, QDialogButtonBox::RejectRole)->setObjectName(u"cancelButton"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editor);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, guard([this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, guard([this] { reject(); }));
}

ReportPageSetup PageSetupDialog::page() const
{
    return m_editor->page();
}
