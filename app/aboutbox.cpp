/*
 * Lays out a small fixed-size window once, in its constructor: a raised panel with three pictures
 * and two lines of text, and a centred OK button below it. Every way out that is set up here ends
 * in close(): the button's click, Escape through a one-row ShortcutTable, and Enter, which
 * keyPressEvent turns into a click of the button.
 */
#include "app/aboutbox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/pictures.h"
#include "controls/guard.h"
#include "controls/shortcuts.h"

using namespace Qt::StringLiterals;

TAboutBox::TAboutBox(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"AboutBox"_s);
    // This call replaces the whole set of flags, window type included, so single flags can be
    // changed only after it.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(u"Hakkında"_s);
    setFixedClientSize(352, 245);
    // A tool window has no task-bar button: minimised while modal, it could not be found again.
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);

    auto* panel = new QFrame(this);
    panel->setObjectName(u"Panel1"_s);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    auto* grid = new QHBoxLayout(panel);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(14);

    auto* programIcon = new QLabel(panel);
    programIcon->setObjectName(u"ProgramIcon"_s);
    programIcon->setPixmap(svgPicture(u":/images/about/program.svg"_s, this));
    programIcon->setFixedSize(68, 68);
    programIcon->setAlignment(Qt::AlignCenter);
    grid->addWidget(programIcon, 0, Qt::AlignTop);

    // Made without a parent: the layout belongs to the panel only from grid->addLayout below. The
    // labels name the panel as their parent themselves.
    auto* texts = new QVBoxLayout;
    auto* productName = new QLabel(u"Veltra 2004 "_s, panel);
    productName->setObjectName(u"ProductName"_s);
    QFont big = productName->font();
    big.setBold(true);
    // The size follows the application's font instead of being fixed: from 8 points the name grows
    // to 12.8.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    productName->setFont(big);
    productName->setStyleSheet(u"color: navy;"_s);
    texts->addWidget(productName);

    auto* version = new QLabel(u"Version : 1.0.0.4"_s, panel);
    version->setObjectName(u"Version"_s);
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    texts->addWidget(version);

    auto* band = new QLabel(panel);
    band->setObjectName(u"Picture2"_s);
    band->setPixmap(svgPicture(u":/images/about/band.svg"_s, this));
    texts->addWidget(band);
    // The stretch takes the spare height, which pushes the last picture down to the panel's lower
    // right corner.
    texts->addStretch(1);
    auto* mark = new QLabel(panel);
    mark->setObjectName(u"Picture3"_s);
    mark->setPixmap(svgPicture(u":/images/about/mark.svg"_s, this));
    texts->addWidget(mark, 0, Qt::AlignRight);
    grid->addLayout(texts, 1);
    outer->addWidget(panel, 1);

    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, guard([this] { close(); }));
    new ShortcutTable(
        this,
        {{{QKeySequence(Qt::Key_Escape)}, u"Kapat"_s, [this] { close(); }, nullptr, nullptr}});
    centre();
}

// A key arrives here when the focused child has left it unhandled. Return is the main key and
// Enter the one on the number pad. Both go through click(), so they run the same handler as the
// mouse; other keys go on to Form.
void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OKButton->click();
        return;
    }
    Form::keyPressEvent(event);
}
