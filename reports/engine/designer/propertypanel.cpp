/*
 * Shows the properties of whatever the designer document has selected and turns edits into
 * document changes. refresh() reads the template and decides which groups to show: objects first,
 * then a band, else the page. Most editors' signals go to apply() or applyBand(), which hand a
 * small function to the document and then refresh again, so the template stays the one source of
 * the values shown. refresh() blocks the editors' signals while it fills them; without that,
 * showing a value would count as editing it. Texts that hold expressions are checked against the
 * report before they reach the document.
 */
#include "reports/engine/designer/propertypanel.h"

#include "reports/engine/designer/bandlayout.h"
#include "reports/engine/designer/designerdocument.h"
#include "reports/engine/designer/pagesetup.h"
#include "reports/engine/designer_api.h"

#include "controls/dialogs.h"
#include "controls/guard.h"
#include "data/schema.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

// --- colour button ---------------------------------------------------------------------------

ColourButton::ColourButton(bool allowNone, QWidget* parent)
    : QToolButton(parent)
    , m_allowNone(allowNone)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(false);
    setMinimumWidth(84);
    connect(this, &QToolButton::clicked, this, guard([this](bool) { choose(); }));
    // An invalid QColor is the value for "no colour". With allowNone the button gets an arrow
    // whose menu can pick it, while MenuButtonPopup keeps a click on the main part opening the
    // colour dialog.
    if (allowNone) {
        auto* menu = new QMenu(this);
        menu->addAction(u"Renk Seç..."_s, this, guard([this](bool) { choose(); }));
        menu->addAction(u"Renk Yok"_s, this, guard([this](bool) {
                            setColour(QColor());
                            Q_EMIT picked(QColor());
                        }));
        setMenu(menu);
        setPopupMode(MenuButtonPopup);
    }
    setColour(Qt::black);
}

// Shows a colour without sending picked(), which is kept for the user's own choices in choose()
// and the menu. The caption is the colour in #RRGGBB form, so pure red reads #FF0000, and an
// invalid colour reads "Yok".
void ColourButton::setColour(const QColor& colour)
{
    m_colour = colour;
    QPixmap swatch(16, 16);
    swatch.fill(Qt::transparent);
    QPainter p(&swatch);
    p.setPen(QColor(0x70, 0x70, 0x70));
    if (colour.isValid()) {
        p.setBrush(colour);
        // The one-pixel outline reaches one pixel beyond the rectangle's size, so 15 × 15 from the
        // origin just fills the 16 × 16 swatch.
        p.drawRect(0, 0, 15, 15);
    } else {
        // White with a red stroke across it sets "no colour" apart from a colour that really is
        // white.
        p.setBrush(Qt::white);
        p.drawRect(0, 0, 15, 15);
        p.setPen(QPen(QColor(0xc0, 0x30, 0x30), 1.5));
        p.drawLine(2, 13, 13, 2);
    }
    // Painting has to end before the pixmap is handed on as an icon.
    p.end();
    setIcon(QIcon(swatch));
    setText(colour.isValid() ? colour.name().toUpper() : u"Yok"_s);
}

// The dialog starts at black when no colour is set. Cancelling leaves the present colour and sends
// nothing, so a listener hears picked() only for a colour that was accepted.
void ColourButton::choose()
{
    QColorDialog dialog(m_colour.isValid() ? m_colour : QColor(Qt::black), window());
    dialog.setObjectName(u"colourDialog"_s);
    dialog.setWindowTitle(u"Renk Seç"_s);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    Dialogs::current().runModal(&dialog);
    if (dialog.result() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return;
    setColour(dialog.selectedColor());
    Q_EMIT picked(m_colour);
}

// --- panel -----------------------------------------------------------------------------------

namespace {

QDoubleSpinBox* mmSpin(QWidget* parent, const QString& name, double min, double max)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(min, max);
    box->setDecimals(2);
    box->setSingleStep(0.5);
    box->setSuffix(u" mm"_s);
    // valueChanged leads straight to a document change, so it waits for the end of typing:
    // otherwise entering 125 would change the objects to 1, 12 and 125 in turn. A click on the
    // arrows still reports at once, in steps of 0.5 mm.
    box->setKeyboardTracking(false);
    box->setAlignment(Qt::AlignRight);
    return box;
}

QGroupBox* group(QWidget* parent, const QString& title)
{
    auto* box = new QGroupBox(title, parent);
    box->setFlat(false);
    return box;
}

QFormLayout* formOf(QGroupBox* box)
{
    auto* form = new QFormLayout(box);
    form->setContentsMargins(8, 6, 8, 8);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

QToolButton* styleButton(QWidget* parent, const QString& name, const QString& text,
                         const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setCheckable(true);
    b->setFixedSize(26, 24);
    return b;
}

/// A line edit with a "..." button after it, on a row of their own.
struct EditRow
{
    QWidget* row;
    QLineEdit* edit;
    QToolButton* more;
};

// The edit and the button are children of the row widget, so the row is what a form takes in and
// what can be hidden as one piece. The button does nothing until the caller connects it.
EditRow editRow(QWidget* parent, const QString& name, const QString& placeholder)
{
    EditRow r;
    r.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(r.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    r.edit = new QLineEdit(r.row);
    r.edit->setObjectName(name);
    r.edit->setPlaceholderText(placeholder);
    r.more = new QToolButton(r.row);
    r.more->setText(u"..."_s);
    layout->addWidget(r.edit, 1);
    layout->addWidget(r.more);
    return r;
}

using Blockers = QList<std::shared_ptr<QSignalBlocker>>;

// Blocks an object's signals for as long as the list lives. The blocker sits behind a shared
// pointer because QSignalBlocker cannot be copied into a list.
void block(Blockers& list, QObject* o)
{
    list.append(std::make_shared<QSignalBlocker>(o));
}

} // namespace

DesignerPropertyPanel::DesignerPropertyPanel(DesignerDocument* doc, const TfrReport& report,
                                             QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_report(report)
    , m_title(new QLabel(this))
{
    setObjectName(u"propertyPanel"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);
    m_title->setObjectName(u"propertyTitle"_s);
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 1);
    m_title->setFont(tf);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    buildObjectEditors();
    buildBandEditors();

    m_pageBox = group(this, u"Kağıt ve Kenar Boşlukları"_s);
    m_page = new PageSetupEditor(m_pageBox);
    auto* pageLayout = new QVBoxLayout(m_pageBox);
    pageLayout->setContentsMargins(8, 6, 8, 8);
    pageLayout->addWidget(m_page);
    // The page editor sends the same signal for whichever setting was changed, so the whole set-up
    // goes to the document in one call instead of through apply().
    connect(m_page, &PageSetupEditor::edited, this, [this] {
        if (!guarded([&] { m_doc->setPage(m_page->page()); }))
            refresh(); // refused: show what the page still is
    });

    // This is the order of the groups from top to bottom. They all stay in the layout, and
    // refresh() hides those that do not suit the selection; the stretch below takes up the space
    // left over. The two build methods must have run by now, since the loop needs their boxes.
    for (QWidget* w : QList<QWidget*>{m_geometryBox, m_textBox, m_fontBox, m_frameBox, m_pictureBox,
                                      m_bandBox, m_pageBox})
        layout->addWidget(w);
    layout->addStretch(1);

    connect(m_doc, &DesignerDocument::changed, this, &DesignerPropertyPanel::refresh);
    connect(m_doc, &DesignerDocument::selectionChanged, this, &DesignerPropertyPanel::refresh);
    // No signal has come from the document yet, so the first fill is made by hand. It touches the
    // editors of every group and therefore has to come after they are all built.
    refresh();
}

// Passes one change to the document under the given label and refreshes whether or not it went
// through, so a refused value is replaced by what the template still holds. Callers capture their
// locals by reference in the change function, so it must not be kept for use after this call.
void DesignerPropertyPanel::apply(const QString& label,
                                  const std::function<void(ReportObject&)>& change)
{
    guarded([&] { m_doc->changeObjects(label, change); });
    refresh();
}

// The counterpart of apply() for the band editors, with the same refresh after a refused change
// and the same limit on the life of the function passed in.
void DesignerPropertyPanel::applyBand(const QString& label,
                                      const std::function<void(ReportBand&)>& change)
{
    guarded([&] { m_doc->changeBand(label, change); });
    refresh();
}

// The object whose values stand for the whole selection. It is null when nothing is selected and
// may be null when the template has no object of that id, so callers test it. The slots fetch it
// afresh instead of keeping the pointer across a change.
const ReportObject* DesignerPropertyPanel::first() const
{
    return m_doc->selectedObjects().isEmpty()
               ? nullptr
               : m_doc->templ().object(m_doc->selectedObjects().first());
}

void DesignerPropertyPanel::buildObjectEditors()
{
    // Geometry.
    m_geometryBox = group(this, u"Konum ve Boyut"_s);
    QFormLayout* g = formOf(m_geometryBox);
    m_name = new QLineEdit(m_geometryBox);
    m_name->setObjectName(u"propName"_s);
    m_x = mmSpin(m_geometryBox, u"propX"_s, -maxDesignLength, maxDesignLength);
    m_y = mmSpin(m_geometryBox, u"propY"_s, -maxDesignLength, maxDesignLength);
    m_width = mmSpin(m_geometryBox, u"propWidth"_s, -maxDesignLength, maxDesignLength);
    m_height = mmSpin(m_geometryBox, u"propHeight"_s, -maxDesignLength, maxDesignLength);
    g->addRow(u"Ad:"_s, m_name);
    g->addRow(u"Sol (X):"_s, m_x);
    g->addRow(u"Üst (Y):"_s, m_y);
    g->addRow(u"Genişlik:"_s, m_width);
    g->addRow(u"Yükseklik:"_s, m_height);
    // A field whose value decides whether the object prints ("[frDBDataSet1.Alinan]").
    m_printWhen = new QLineEdit(m_geometryBox);
    m_printWhen->setObjectName(u"propPrintWhen"_s);
    m_printWhen->setPlaceholderText(u"her zaman"_s);
    m_printWhen->setToolTip(u"Değeri boş ya da sıfır olduğunda nesne basılmaz"_s);
    g->addRow(u"Basılma koşulu:"_s, m_printWhen);
    // editingFinished also comes when the field merely loses the focus, so an unchanged condition
    // is dropped before it is checked or applied. Since the text is trimmed, a condition of blanks
    // only counts as empty. A condition that fails the check is reported, and refresh() then puts
    // the old one back.
    connect(m_printWhen, &QLineEdit::editingFinished, this, [this] {
        const QString text = m_printWhen->text().trimmed();
        if (!first() || text == first()->printWhen)
            return;
        const QString problem = checkReportText(m_report, text);
        if (!problem.isEmpty()) {
            Dialogs::current().error(u"Veltra"_s, errorDisplayText(problem));
            refresh();
            return;
        }
        apply(u"Basılma Koşulu"_s, [&](ReportObject& o) { o.printWhen = text; });
    });
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        const QString name = m_name->text().trimmed();
        // A name belongs to a single object. With several selected the edit is ignored, as it
        // would give them all the same name; refresh() disables the field in that case as well.
        if (m_doc->selectedObjects().size() == 1 && first() && name != first()->name)
            apply(u"Ad"_s, [&](ReportObject& o) { o.name = name; });
    });
    // The value is a position, not a distance: an object handed to the change gets exactly this X.
    // Two selected objects at 10 and 30 mm would both end up at 15 if 15 is typed, rather than
    // moving by 5.
    connect(m_x, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { apply(u"Taşı"_s, [&](ReportObject& o) { o.x = v; }); });
    connect(m_y, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { apply(u"Taşı"_s, [&](ReportObject& o) { o.y = v; }); });
    connect(m_width, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { apply(u"Boyutlandır"_s, [&](ReportObject& o) { o.width = v; }); });
    connect(m_height, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { apply(u"Boyutlandır"_s, [&](ReportObject& o) { o.height = v; }); });

    // Text.
    m_textBox = group(this, u"Metin"_s);
    QFormLayout* t = formOf(m_textBox);
    const EditRow textRow = editRow(m_textBox, u"propText"_s, u"[frDBDataSet1.Alan]"_s);
    m_text = textRow.edit;
    QToolButton* more = textRow.more;
    more->setObjectName(u"propTextEdit"_s);
    more->setToolTip(u"Metni düzenle (alan listesiyle)"_s);
    m_format = new QComboBox(m_textBox);
    m_format->setObjectName(u"propFormat"_s);
    m_format->setEditable(true);
    m_format->addItems({QString(), u"##,###.00"_s, u"000000"_s, u"%00"_s, u"0.00"_s, u"#,##0"_s});
    m_format->setToolTip(u"Sayıların görünümü; boş: alanın kendi biçimi"_s);
    m_hAlign = new QComboBox(m_textBox);
    m_hAlign->setObjectName(u"propHAlign"_s);
    // The order of the entries must follow the HAlign values, because the slot casts the index to
    // the enum and refresh() casts it back. The same holds for the vertical list and VAlign. An
    // entry put in the middle of one side alone would shift those after it.
    m_hAlign->addItems({u"Sola"_s, u"Ortaya"_s, u"Sağa"_s, u"İki yana"_s});
    m_vAlign = new QComboBox(m_textBox);
    m_vAlign->setObjectName(u"propVAlign"_s);
    m_vAlign->addItems({u"Üste"_s, u"Ortaya"_s, u"Alta"_s});
    m_wordWrap = new QCheckBox(u"Sözcük kaydır"_s, m_textBox);
    m_wordWrap->setObjectName(u"propWordWrap"_s);
    m_stretch = new QCheckBox(u"Metne göre uza"_s, m_textBox);
    m_stretch->setObjectName(u"propStretch"_s);
    t->addRow(u"Metin:"_s, textRow.row);
    t->addRow(u"Biçim:"_s, m_format);
    t->addRow(u"Yatay hizalama:"_s, m_hAlign);
    t->addRow(u"Dikey hizalama:"_s, m_vAlign);
    t->addRow(QString(), m_wordWrap);
    t->addRow(QString(), m_stretch);
    connect(m_text, &QLineEdit::editingFinished, this, [this] {
        // The field is disabled while a text of several lines is shown, and such a text is left
        // alone here. Unlike the print condition, the text is compared and stored untrimmed, so
        // blanks at its ends survive.
        if (!m_text->isEnabled() || !first() || m_text->text() == first()->text)
            return;
        const QString text = m_text->text();
        const QString problem = checkReportText(m_report, text);
        if (!problem.isEmpty()) {
            Dialogs::current().error(u"Veltra"_s, errorDisplayText(problem));
            refresh();
            return;
        }
        apply(u"Metin"_s, [&](ReportObject& o) {
            // The kind test keeps the text out of lines, rectangles and pictures, should the
            // selection hold any when the signal comes.
            if (o.kind == ObjectKind::Text)
                o.text = text;
        });
    });
    connect(more, &QToolButton::clicked, this, [this] { Q_EMIT editTextRequested(); });
    // The format box can be picked from or typed into: a pick sends activated, typed text arrives
    // with the line edit's editingFinished. Both run the same slot, which reads the current text
    // and so needs no argument from either signal.
    const auto setFormat = [this] {
        const QString f = m_format->currentText().trimmed();
        apply(u"Biçim"_s, [&](ReportObject& o) { o.displayFormat = f; });
    };
    connect(m_format, &QComboBox::activated, this, setFormat);
    connect(m_format->lineEdit(), &QLineEdit::editingFinished, this, setFormat);
    connect(m_hAlign, &QComboBox::activated, this, [this](int i) {
        apply(u"Hizalama"_s, [&](ReportObject& o) { o.hAlign = HAlign(i); });
    });
    connect(m_vAlign, &QComboBox::activated, this, [this](int i) {
        apply(u"Hizalama"_s, [&](ReportObject& o) { o.vAlign = VAlign(i); });
    });
    connect(m_wordWrap, &QCheckBox::toggled, this, [this](bool on) {
        apply(u"Sözcük Kaydır"_s, [&](ReportObject& o) { o.wordWrap = on; });
    });
    connect(m_stretch, &QCheckBox::toggled, this,
            [this](bool on) { apply(u"Uzama"_s, [&](ReportObject& o) { o.stretch = on; }); });

    // Font.
    m_fontBox = group(this, u"Yazı Tipi"_s);
    QFormLayout* f = formOf(m_fontBox);
    m_fontFamily = new QFontComboBox(m_fontBox);
    m_fontFamily->setObjectName(u"propFontFamily"_s);
    // The width hint comes from eight characters and the icon instead of the longest family name,
    // so the installed fonts do not decide how wide the panel gets.
    m_fontFamily->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fontFamily->setMinimumContentsLength(8);
    m_fontSize = new QDoubleSpinBox(m_fontBox);
    m_fontSize->setObjectName(u"propFontSize"_s);
    m_fontSize->setRange(1, 400);
    m_fontSize->setDecimals(1);
    m_fontSize->setSuffix(u" pt"_s);
    m_fontSize->setKeyboardTracking(false);
    m_bold = styleButton(m_fontBox, u"propBold"_s, u"K"_s, u"Kalın"_s);
    QFont bf = m_bold->font();
    bf.setBold(true);
    m_bold->setFont(bf);
    m_italic = styleButton(m_fontBox, u"propItalic"_s, u"İ"_s, u"İtalik"_s);
    QFont itf = m_italic->font();
    itf.setItalic(true);
    m_italic->setFont(itf);
    m_underline = styleButton(m_fontBox, u"propUnderline"_s, u"A"_s, u"Altı çizili"_s);
    QFont uf = m_underline->font();
    uf.setUnderline(true);
    m_underline->setFont(uf);
    m_textColour = new ColourButton(false, m_fontBox);
    m_textColour->setObjectName(u"propTextColour"_s);
    auto* styleRow = new QWidget(m_fontBox);
    auto* styleLayout = new QHBoxLayout(styleRow);
    styleLayout->setContentsMargins(0, 0, 0, 0);
    styleLayout->setSpacing(3);
    styleLayout->addWidget(m_fontSize, 1);
    styleLayout->addWidget(m_bold);
    styleLayout->addWidget(m_italic);
    styleLayout->addWidget(m_underline);
    f->addRow(u"Yazı tipi:"_s, m_fontFamily);
    f->addRow(u"Boyut:"_s, styleRow);
    f->addRow(u"Renk:"_s, m_textColour);
    connect(m_fontFamily, &QFontComboBox::activated, this, [this] {
        const QString family = m_fontFamily->currentFont().family();
        apply(u"Yazı Tipi"_s, [&](ReportObject& o) { o.font.family = family; });
    });
    connect(m_fontSize, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        apply(u"Yazı Boyutu"_s, [&](ReportObject& o) { o.font.pointSize = v; });
    });
    connect(m_bold, &QToolButton::toggled, this,
            [this](bool on) { apply(u"Kalın"_s, [&](ReportObject& o) { o.font.bold = on; }); });
    connect(m_italic, &QToolButton::toggled, this,
            [this](bool on) { apply(u"İtalik"_s, [&](ReportObject& o) { o.font.italic = on; }); });
    connect(m_underline, &QToolButton::toggled, this, [this](bool on) {
        apply(u"Altı Çizili"_s, [&](ReportObject& o) { o.font.underline = on; });
    });
    connect(m_textColour, &ColourButton::picked, this, [this](const QColor& c) {
        apply(u"Yazı Rengi"_s, [&](ReportObject& o) { o.textColor = c; });
    });

    // Frame and fill.
    m_frameBox = group(this, u"Çerçeve ve Dolgu"_s);
    QFormLayout* fr = formOf(m_frameBox);
    m_sides = new QWidget(m_frameBox);
    auto* sides = new QGridLayout(m_sides);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setHorizontalSpacing(10);
    m_sideLeft = new QCheckBox(u"Sol"_s, m_sides);
    m_sideLeft->setObjectName(u"propFrameLeft"_s);
    m_sideTop = new QCheckBox(u"Üst"_s, m_sides);
    m_sideTop->setObjectName(u"propFrameTop"_s);
    m_sideRight = new QCheckBox(u"Sağ"_s, m_sides);
    m_sideRight->setObjectName(u"propFrameRight"_s);
    m_sideBottom = new QCheckBox(u"Alt"_s, m_sides);
    m_sideBottom->setObjectName(u"propFrameBottom"_s);
    sides->addWidget(m_sideTop, 0, 0);
    sides->addWidget(m_sideBottom, 0, 1);
    sides->addWidget(m_sideLeft, 1, 0);
    sides->addWidget(m_sideRight, 1, 1);
    sides->setColumnStretch(2, 1);
    m_frameWidth = mmSpin(m_frameBox, u"propFrameWidth"_s, 0, 50);
    m_frameWidth->setSingleStep(0.1);
    // A text or frame colour must be a real colour, so those buttons are made without the "no
    // colour" menu; the fill may be absent, so its button has one.
    m_frameColour = new ColourButton(false, m_frameBox);
    m_frameColour->setObjectName(u"propFrameColour"_s);
    m_fillColour = new ColourButton(true, m_frameBox);
    m_fillColour->setObjectName(u"propFillColour"_s);
    m_sidesLabel = new QLabel(u"Kenarlar:"_s, m_frameBox);
    m_fillLabel = new QLabel(u"Dolgu:"_s, m_frameBox);
    fr->addRow(m_sidesLabel, m_sides);
    fr->addRow(u"Kalınlık:"_s, m_frameWidth);
    fr->addRow(u"Çizgi rengi:"_s, m_frameColour);
    fr->addRow(m_fillLabel, m_fillColour);
    const QList<std::pair<QCheckBox*, int>> sideBits{{m_sideLeft, FrameLeft},
                                                     {m_sideTop, FrameTop},
                                                     {m_sideRight, FrameRight},
                                                     {m_sideBottom, FrameBottom}};
    for (const auto& [box, bit] : sideBits) {
        // The plain copy is there for the lambda: structured bindings cannot be captured before
        // C++20.
        const int side = bit;
        connect(box, &QCheckBox::toggled, this, [this, side](bool on) {
            apply(u"Çerçeve"_s, [&](ReportObject& o) {
                // Only the ticked side's bit changes, and the other sides stay as each object has
                // them. With left and top set, unticking top computes (left | top) & ~top, which
                // leaves left.
                o.frameSides = on ? (o.frameSides | side) : (o.frameSides & ~side);
            });
        });
    }
    connect(m_frameWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        apply(u"Çizgi Kalınlığı"_s, [&](ReportObject& o) { o.frameWidth = v; });
    });
    connect(m_frameColour, &ColourButton::picked, this, [this](const QColor& c) {
        apply(u"Çizgi Rengi"_s, [&](ReportObject& o) { o.frameColor = c; });
    });
    connect(m_fillColour, &ColourButton::picked, this, [this](const QColor& c) {
        apply(u"Dolgu Rengi"_s, [&](ReportObject& o) {
            // Lines have no fill to set. refresh() hides the button when the selection holds a
            // line, and this test skips lines even if the signal still comes.
            if (o.kind != ObjectKind::Line)
                o.fillColor = c;
        });
    });

    // Picture.
    m_pictureBox = group(this, u"Resim"_s);
    QFormLayout* pi = formOf(m_pictureBox);
    auto* pictureRow = new QWidget(m_pictureBox);
    auto* pictureLayout = new QHBoxLayout(pictureRow);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    auto* load = new QToolButton(pictureRow);
    load->setObjectName(u"propPictureLoad"_s);
    load->setText(u"Yükle..."_s);
    auto* clear = new QToolButton(pictureRow);
    clear->setObjectName(u"propPictureClear"_s);
    clear->setText(u"Temizle"_s);
    pictureLayout->addWidget(load);
    pictureLayout->addWidget(clear);
    pictureLayout->addStretch(1);
    m_pictureFile = new QLabel(m_pictureBox);
    m_pictureFile->setObjectName(u"propPictureFile"_s);
    m_pictureField = new QComboBox(m_pictureBox);
    m_pictureField->setObjectName(u"propPictureField"_s);
    // The first entry carries an empty string, which means the picture kept in the template. The
    // others carry "dataset.field", the same text that is stored in pictureField. A dataset whose
    // table has no known schema adds nothing, as the kind of its fields cannot be told. The list
    // is filled once, when the panel is built.
    m_pictureField->addItem(u"(yok: dosyadaki resim)"_s, QString());
    for (const ReportDatasetInfo& ds : reportDatasets(m_report)) {
        const TableSchema* schema = Schemas::find(ds.tableName);
        for (const QString& field : ds.fields) {
            const FieldDef* def = schema ? schema->field(field) : nullptr;
            if (def && def->kind == FieldKind::Picture)
                m_pictureField->addItem(u"%1.%2"_s.arg(ds.name, field),
                                        u"%1.%2"_s.arg(ds.name, field));
        }
    }
    m_keepAspect = new QCheckBox(u"Oranı koru"_s, m_pictureBox);
    m_keepAspect->setObjectName(u"propKeepAspect"_s);
    pi->addRow(u"Dosya:"_s, pictureRow);
    pi->addRow(QString(), m_pictureFile);
    pi->addRow(u"Alan:"_s, m_pictureField);
    pi->addRow(QString(), m_keepAspect);
    connect(load, &QToolButton::clicked, this, [this] { Q_EMIT loadPictureRequested(); });
    connect(clear, &QToolButton::clicked, this, [this] {
        // The data and the file name go together, since refresh() builds its caption from both; a
        // bound picture field is left as it is.
        apply(u"Resim"_s, [&](ReportObject& o) {
            o.pictureData.clear();
            o.pictureFileName.clear();
        });
    });
    connect(m_pictureField, &QComboBox::activated, this, [this] {
        const QString field = m_pictureField->currentData().toString();
        apply(u"Resim Alanı"_s, [&](ReportObject& o) { o.pictureField = field; });
    });
    connect(m_keepAspect, &QCheckBox::toggled, this, [this](bool on) {
        apply(u"Oranı Koru"_s, [&](ReportObject& o) { o.keepAspectRatio = on; });
    });
}

void DesignerPropertyPanel::buildBandEditors()
{
    m_bandBox = group(this, u"Bant"_s);
    QFormLayout* b = formOf(m_bandBox);
    m_bandKind = new QLabel(m_bandBox);
    m_bandKind->setObjectName(u"propBandKind"_s);
    m_bandName = new QLineEdit(m_bandBox);
    m_bandName->setObjectName(u"propBandName"_s);
    m_bandHeight = mmSpin(m_bandBox, u"propBandHeight"_s, 0, maxDesignLength);
    m_dataset = new QComboBox(m_bandBox);
    m_dataset->setObjectName(u"propDataset"_s);
    m_range = new QComboBox(m_bandBox);
    m_range->setObjectName(u"propRange"_s);
    // The order must follow the RecordRange values, because the index is cast to the enum and
    // back.
    m_range->addItems({u"Tüm kayıtlar"_s, u"Yalnız geçerli kayıt"_s});
    const EditRow groupRow = editRow(m_bandBox, u"propGroup"_s, u"[frDBDataSet1.Unvan]"_s);
    m_groupRow = groupRow.row;
    m_group = groupRow.edit;
    QToolButton* groupMore = groupRow.more;
    m_bandStretch = new QCheckBox(u"İçeriğe göre uzar"_s, m_bandBox);
    m_bandStretch->setObjectName(u"propBandStretch"_s);
    m_keepTogether = new QCheckBox(u"Bölünmeden aynı sayfada kalır"_s, m_bandBox);
    m_keepTogether->setObjectName(u"propKeepTogether"_s);
    m_newPage = new QCheckBox(u"Yeni sayfada başlar"_s, m_bandBox);
    m_newPage->setObjectName(u"propNewPage"_s);
    m_minRecords = new QSpinBox(m_bandBox);
    m_minRecords->setObjectName(u"propMinRecords"_s);
    m_minRecords->setRange(0, 1000);
    // The special text takes the place of the lowest value, so 0 is shown as "her zaman" while 1
    // and above appear as numbers.
    m_minRecords->setSpecialValueText(u"her zaman"_s);
    m_minRecordsLabel = new QLabel(u"En az kayıt:"_s, m_bandBox);
    m_datasetLabel = new QLabel(u"Veri kümesi:"_s, m_bandBox);
    m_rangeLabel = new QLabel(u"Kayıtlar:"_s, m_bandBox);
    m_groupLabel = new QLabel(u"Grup ifadesi:"_s, m_bandBox);
    b->addRow(u"Tür:"_s, m_bandKind);
    b->addRow(u"Ad:"_s, m_bandName);
    b->addRow(u"Yükseklik:"_s, m_bandHeight);
    b->addRow(m_datasetLabel, m_dataset);
    b->addRow(m_rangeLabel, m_range);
    b->addRow(m_groupLabel, m_groupRow);
    b->addRow(m_minRecordsLabel, m_minRecords);
    b->addRow(QString(), m_bandStretch);
    b->addRow(QString(), m_keepTogether);
    b->addRow(QString(), m_newPage);

    connect(m_bandName, &QLineEdit::editingFinished, this, [this] {
        const QString name = m_bandName->text().trimmed();
        applyBand(u"Ad"_s, [&](ReportBand& b) { b.name = name; });
    });
    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        applyBand(u"Bant Yüksekliği"_s, [&](ReportBand& b) { b.height = v; });
    });
    connect(m_dataset, &QComboBox::activated, this, [this] {
        const QString name = m_dataset->currentData().toString();
        applyBand(u"Veri Kümesi"_s, [&](ReportBand& b) { b.dataset = name; });
    });
    connect(m_range, &QComboBox::activated, this, [this](int i) {
        applyBand(u"Kayıtlar"_s, [&](ReportBand& b) { b.range = RecordRange(i); });
    });
    connect(m_group, &QLineEdit::editingFinished, this, [this] {
        const QString text = m_group->text().trimmed();
        // The band is looked up when editing ends, not when the slot is connected, and without a
        // selected band the edit is dropped. From there the expression takes the same path as a
        // print condition: unchanged text is ignored, and a faulty one is reported and replaced by
        // the stored one.
        const ReportBand* band = m_doc->templ().band(m_doc->selectedBand());
        if (!band || text == band->groupExpression)
            return;
        const QString problem = checkReportText(m_report, text);
        if (!problem.isEmpty()) {
            Dialogs::current().error(u"Veltra"_s, errorDisplayText(problem));
            refresh();
            return;
        }
        applyBand(u"Grup İfadesi"_s, [&](ReportBand& b) { b.groupExpression = text; });
    });
    connect(groupMore, &QToolButton::clicked, this, [this] { Q_EMIT editGroupRequested(); });
    connect(m_bandStretch, &QCheckBox::toggled, this,
            [this](bool on) { applyBand(u"Uzama"_s, [&](ReportBand& b) { b.stretch = on; }); });
    connect(m_keepTogether, &QCheckBox::toggled, this, [this](bool on) {
        applyBand(u"Bölünmez"_s, [&](ReportBand& b) { b.keepTogether = on; });
    });
    connect(m_newPage, &QCheckBox::toggled, this, [this](bool on) {
        applyBand(u"Yeni Sayfa"_s, [&](ReportBand& b) { b.startNewPage = on; });
    });
    connect(m_minRecords, &QSpinBox::valueChanged, this, [this](int n) {
        applyBand(u"En Az Kayıt"_s, [&](ReportBand& b) { b.minRecords = n; });
    });
}

// Runs after changes and selection changes, and again from apply() and applyBand(). It first
// gathers the selected objects, then sets which groups are visible, and last fills the editors of
// the visible case from the template.
void DesignerPropertyPanel::refresh()
{
    const ReportTemplate& t = m_doc->templ();
    QList<const ReportObject*> objects;
    for (int id : m_doc->selectedObjects()) {
        // Ids the template no longer knows are left out, so the rest of the method can use the
        // pointers without testing them.
        if (const ReportObject* o = t.object(id))
            objects.append(o);
    }
    // Objects take precedence: a selected band is shown only while no object is selected.
    const ReportBand* band = objects.isEmpty() ? t.band(m_doc->selectedBand()) : nullptr;

    // The "all" flags start out false for an empty selection; starting them at true would show the
    // text and picture groups with nothing selected. One object of another kind is enough to clear
    // a flag, so a text selected with a picture shows neither group, only geometry and frame.
    bool allText = !objects.isEmpty();
    bool allPictures = !objects.isEmpty();
    bool anyLine = false;
    bool allLines = !objects.isEmpty();
    for (const ReportObject* o : objects) {
        allText = allText && o->kind == ObjectKind::Text;
        allPictures = allPictures && o->kind == ObjectKind::Picture;
        anyLine = anyLine || o->kind == ObjectKind::Line;
        allLines = allLines && o->kind == ObjectKind::Line;
    }
    m_geometryBox->setVisible(!objects.isEmpty());
    m_textBox->setVisible(allText);
    m_fontBox->setVisible(allText);
    m_frameBox->setVisible(!objects.isEmpty());
    m_pictureBox->setVisible(allPictures);
    m_bandBox->setVisible(band != nullptr);
    m_pageBox->setVisible(objects.isEmpty() && !band);

    if (objects.size() == 1) {
        // The names are indexed by the object's kind, so their order must follow ObjectKind. A new
        // kind needs its entry here, or the index would run past the array.
        static const QString kinds[] = {u"Metin"_s, u"Çizgi"_s, u"Dikdörtgen"_s, u"Resim"_s};
        m_title->setText(
            u"%1  —  %2"_s.arg(objects.first()->name, kinds[int(objects.first()->kind)]));
    } else if (!objects.isEmpty()) {
        m_title->setText(u"%1 nesne seçili"_s.arg(objects.size()));
    } else if (band) {
        m_title->setText(u"%1  —  %2"_s.arg(band->name, bandCaption(band->kind)));
    } else {
        m_title->setText(u"Sayfa"_s);
    }

    // Editors that change the document from a signal sent by a setter belong in this list. Left
    // out, setValue() or setChecked() below would call apply(), which would write the first
    // object's value into the other selected objects and call refresh() again from within. The
    // blocks last until the method returns.
    Blockers blocks;
    for (QObject* w : QList<QObject*>{m_name,         m_x,          m_y,           m_width,
                                      m_height,       m_text,       m_format,      m_hAlign,
                                      m_vAlign,       m_wordWrap,   m_stretch,     m_fontFamily,
                                      m_fontSize,     m_bold,       m_italic,      m_underline,
                                      m_textColour,   m_sideLeft,   m_sideTop,     m_sideRight,
                                      m_sideBottom,   m_frameWidth, m_frameColour, m_fillColour,
                                      m_pictureField, m_keepAspect, m_bandName,    m_bandHeight,
                                      m_dataset,      m_range,      m_group,       m_bandStretch,
                                      m_keepTogether, m_newPage,    m_printWhen,   m_minRecords})
        block(blocks, w);

    // With several objects the editors show the first one's values: for X positions 10, 20 and 30
    // the box reads 10. Nothing marks that the others differ.
    if (!objects.isEmpty()) {
        const ReportObject& o = *objects.first();
        m_name->setText(o.name);
        m_name->setEnabled(objects.size() == 1);
        m_printWhen->setText(o.printWhen);
        m_x->setValue(o.x);
        m_y->setValue(o.y);
        m_width->setValue(o.width);
        m_height->setValue(o.height);
        m_width->setMinimum(anyLine ? -maxDesignLength : minObjectSize);
        m_height->setMinimum(anyLine ? -maxDesignLength : minObjectSize);
        m_text->setText(o.text);
        // A text of several lines is edited in the dialog: a line edit would flatten it.
        m_text->setEnabled(!o.text.contains(u'\n'));
        m_text->setToolTip(o.text);
        m_format->setEditText(o.displayFormat);
        m_hAlign->setCurrentIndex(int(o.hAlign));
        m_vAlign->setCurrentIndex(int(o.vAlign));
        m_wordWrap->setChecked(o.wordWrap);
        m_stretch->setChecked(o.stretch);
        m_fontFamily->setCurrentFont(QFont(o.font.family));
        m_fontSize->setValue(o.font.pointSize);
        m_bold->setChecked(o.font.bold);
        m_italic->setChecked(o.font.italic);
        m_underline->setChecked(o.font.underline);
        m_textColour->setColour(o.textColor);
        // The masked bits convert to true when they are not zero, so the boxes do not depend on
        // the numeric value of a side's flag.
        m_sideLeft->setChecked(o.frameSides & FrameLeft);
        m_sideTop->setChecked(o.frameSides & FrameTop);
        m_sideRight->setChecked(o.frameSides & FrameRight);
        m_sideBottom->setChecked(o.frameSides & FrameBottom);
        m_frameWidth->setValue(o.frameWidth);
        m_frameColour->setColour(o.frameColor);
        m_fillColour->setColour(o.fillColor);
        // Sides and fill mean nothing for a line, so a single line in the selection hides them
        // along with their labels. Width and colour stay, and the group is retitled only when all
        // the objects are lines.
        m_sides->setVisible(!anyLine);
        m_sidesLabel->setVisible(!anyLine);
        m_fillColour->setVisible(!anyLine);
        m_fillLabel->setVisible(!anyLine);
        m_frameBox->setTitle(allLines ? u"Çizgi"_s : u"Çerçeve ve Dolgu"_s);
        // Three cases: no picture data, data without a file name, and data with one. The file name
        // alone is not enough, as the first test looks at the data.
        m_pictureFile->setText(o.pictureData.isEmpty()       ? u"(resim yok)"_s
                               : o.pictureFileName.isEmpty() ? u"(şablonda saklı)"_s
                                                             : o.pictureFileName);
        // A bound field that is missing from the list is added, so that the binding stays visible.
        // With entries 0 to 2 and an unknown field, findData() gives -1, the field becomes entry
        // 3, and the second search selects it. An empty binding finds entry 0.
        const int field = m_pictureField->findData(o.pictureField);
        if (field < 0 && !o.pictureField.isEmpty())
            m_pictureField->addItem(o.pictureField, o.pictureField);
        m_pictureField->setCurrentIndex(std::max(0, m_pictureField->findData(o.pictureField)));
        m_keepAspect->setChecked(o.keepAspectRatio);
    }
    if (band) {
        m_bandKind->setText(bandCaption(band->kind));
        m_bandName->setText(band->name);
        m_bandHeight->setValue(band->height);
        // The band's kind decides which rows make sense: dataset and range for data bands, the
        // expression for group headers, keeping together for both, and the least number of records
        // for detail data only. Labels are switched with their editors, or they would be left
        // standing alone.
        const bool data = bandKindHasData(band->kind);
        for (QWidget* w : QList<QWidget*>{m_datasetLabel, m_dataset, m_rangeLabel, m_range})
            w->setVisible(data);
        const bool grouped = band->kind == BandKind::GroupHeader;
        m_groupLabel->setVisible(grouped);
        m_groupRow->setVisible(grouped);
        m_keepTogether->setVisible(data || grouped);
        const bool detail = band->kind == BandKind::DetailData;
        m_minRecords->setVisible(detail);
        m_minRecordsLabel->setVisible(detail);
        m_minRecords->setValue(band->minRecords);
        if (data) {
            // The list is rebuilt on each pass, so it follows the report's datasets and drops a
            // name added for another band. Only master data gets the entry with the empty name,
            // which stands for the main dataset.
            m_dataset->clear();
            if (band->kind == BandKind::MasterData)
                m_dataset->addItem(u"(ana veri kümesi)"_s, QString());
            for (const ReportDatasetInfo& ds : reportDatasets(m_report))
                m_dataset->addItem(ds.name, ds.name);
            // A name the report does not have still gets an entry, so the band's stored dataset is
            // shown as it is instead of another one or none. It also means the search on the next
            // line finds a match.
            if (m_dataset->findData(band->dataset) < 0)
                m_dataset->addItem(band->dataset, band->dataset);
            m_dataset->setCurrentIndex(m_dataset->findData(band->dataset));
            m_range->setCurrentIndex(int(band->range));
        }
        m_group->setText(band->groupExpression);
        m_bandStretch->setChecked(band->stretch);
        m_keepTogether->setChecked(band->keepTogether);
        m_newPage->setChecked(band->startNewPage);
    }
    // The page editor is filled only when it is the group on show. It is not among the blocked
    // editors above because setPage() blocks its own controls.
    if (objects.isEmpty() && !band)
        m_page->setPage(t.page);
}
