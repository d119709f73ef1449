/*
 * Drives a data source's table from a row of tool buttons. A click goes to BtnClick, which runs
 * BeforeAction, act and OnClick in that order inside guarded, then recomputes which buttons are
 * enabled. The same recomputation runs on the data source's signals, so moves and edits made
 * elsewhere show here too. The Button value is the shared index into the names, glyphs, hints and
 * m_buttons, so their orders must stay in step.
 */
#include "controls/dbnavigator.h"

#include <QHBoxLayout>

#include "controls/dialogs.h"
#include "controls/editcheck.h"
#include "controls/guard.h"

using namespace Qt::StringLiterals;

namespace {

const char* const buttonNames[] = {"First",  "Prior", "Next", "Last",   "Insert",
                                   "Delete", "Edit",  "Post", "Cancel", "Refresh"};

QString glyph(int b)
{
    static const QStringList glyphs{u"|\u25C0"_s, u"\u25C0"_s, u"\u25B6"_s, u"\u25B6|"_s,
                                    u"+"_s,       u"\u2212"_s, u"\u25B2"_s, u"\u2713"_s,
                                    u"\u2717"_s,  u"\u21BB"_s};
    return glyphs.at(b);
}

} // namespace

DBNavigator::DBNavigator(QWidget* parent)
    : QWidget(parent)
    , m_hints(standardHints())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Appending in enum order makes m_buttons[b] the button for b. applyHints and updateButtons
    // index the list, so they can run only after this loop.
    for (int b = nbFirst; b <= nbRefresh; ++b) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(buttonNames[b]));
        button->setText(glyph(b));
        button->setAutoRaise(false);
        // A click leaves the keyboard focus where it was, so a control being edited gets no
        // focus-out from it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumWidth(24);
        connect(button, &QToolButton::clicked, this, [this, b] { BtnClick(Button(b)); });
        layout->addWidget(button);
        m_buttons << button;
    }
    applyHints();
    updateButtons();
}

DBNavigator::~DBNavigator()
{
    // QObject would drop these connections only after m_buttons is gone; until then a signal could
    // still reach updateButtons.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
}

QStringList DBNavigator::standardHints()
{
    return {u"First record"_s,  u"Prior record"_s,  u"Next record"_s, u"Last record"_s,
            u"Insert record"_s, u"Delete record"_s, u"Edit record"_s, u"Post edit"_s,
            u"Cancel edit"_s,   u"Refresh data"_s};
}

void DBNavigator::setDataSource(DataSource* source)
{
    // Without this the old source would go on triggering updates, and setting the same source
    // twice would connect it twice. A null source is accepted and disables the buttons.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        auto update = [this] { updateButtons(); };
        m_connections << connect(source, &DataSource::stateChanged, this, update);
        m_connections << connect(source, &DataSource::dataSetChanged, this, update);
        m_connections << connect(source, &DataSource::scrolled, this, update);
        m_connections << connect(source, &DataSource::dataSetReplaced, this, update);
    }
    updateButtons();
}

void DBNavigator::setVisibleButtons(const QList<Button>& buttons)
{
    // Order and duplicates in the list have no effect, and an empty list hides every button.
    for (int b = nbFirst; b <= nbRefresh; ++b)
        m_buttons[b]->setVisible(buttons.contains(Button(b)));
}

void DBNavigator::setHints(const QStringList& hints)
{
    m_hints = hints;
    applyHints();
}

void DBNavigator::setShowHint(bool show)
{
    m_showHint = show;
    applyHints();
}

void DBNavigator::applyHints()
{
    // A list shorter than the buttons is fine: with three hints, nbLast and those after it get an
    // empty tooltip, which shows nothing.
    for (int b = nbFirst; b <= nbRefresh; ++b)
        m_buttons[b]->setToolTip(m_showHint ? m_hints.value(b) : QString());
}

void DBNavigator::setConfirmDelete(bool confirm)
{
    m_confirmDelete = confirm;
}

QToolButton* DBNavigator::button(Button b) const
{
    return m_buttons.value(b);
}

void DBNavigator::updateButtons()
{
    Table* t = m_source ? m_source->DataSet() : nullptr;
    const bool active = t && t->Active();
    // Without an open table the state is dsInactive, so every condition below is false. While
    // editing with rows on both sides, the four moves, Post and Cancel are enabled and the rest
    // are not.
    const Table::State state = active ? t->state() : Table::dsInactive;
    const bool browsing = state == Table::dsBrowse;
    const bool editing = state == Table::dsEdit || state == Table::dsInsert;
    // By place, not by Bof/Eof: those only say where the last move stopped.
    const bool up = active && t->hasRowBefore();
    const bool down = active && t->hasRowAfter();
    m_buttons[nbFirst]->setEnabled(up);
    m_buttons[nbPrior]->setEnabled(up);
    m_buttons[nbNext]->setEnabled(down);
    m_buttons[nbLast]->setEnabled(down);
    m_buttons[nbInsert]->setEnabled(browsing);
    m_buttons[nbDelete]->setEnabled(browsing && !t->IsEmpty());
    m_buttons[nbEdit]->setEnabled(browsing);
    m_buttons[nbPost]->setEnabled(editing);
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(browsing);
}

void DBNavigator::BtnClick(Button b)
{
    // An exception from BeforeAction or act skips OnClick. The enabled state isn't checked here,
    // so a call from code also runs a disabled button's action.
    guarded([this, b] {
        if (BeforeAction)
            BeforeAction(*this, b);
        act(b);
        if (OnClick)
            OnClick(*this, b);
    });
    updateButtons();
}

void DBNavigator::act(Button b)
{
    // Looked up after BeforeAction has run, since that handler may have closed the table or
    // changed the source.
    Table* t = m_source ? m_source->DataSet() : nullptr;
    if (!t || !t->Active())
        return;
    switch (b) {
    case nbFirst:
    case nbPrior:
    case nbNext:
    case nbLast:
    case nbInsert:
    case nbPost:
    case nbRefresh:
        // Each of these stores a pending edit first: none may store text that does not read.
        checkEdits(t);
        break;
    // Delete, Edit and Cancel go ahead without the check, so text that does not read can't block
    // Cancel.
    default:
        break;
    }
    switch (b) {
    case nbFirst:
        t->First();
        break;
    case nbPrior:
        t->Prior();
        break;
    case nbNext:
        t->Next();
        break;
    case nbLast:
        t->Last();
        break;
    case nbInsert:
        t->Append();
        break;
    case nbDelete:
        // Any answer but Ok leaves the record alone; with confirmation off no dialog opens.
        if (m_confirmDelete &&
            Dialogs::current().okCancel(u"Delete record?"_s) != Dialogs::Answer::Ok)
            return;
        t->Delete();
        break;
    case nbEdit:
        t->Edit();
        break;
    case nbPost:
        t->Post();
        break;
    case nbCancel:
        t->Cancel();
        break;
    case nbRefresh:
        // Ends a pending edit and shows the records afresh in every control.
        t->CheckBrowseMode();
        // Comes after CheckBrowseMode so that an exception there can't leave the controls
        // disabled.
        t->DisableControls();
        t->EnableControls();
        break;
    }
}
