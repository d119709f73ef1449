#include "controls/shortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

#include "controls/dbnavigator.h"
#include "controls/dialogs.h"
#include "controls/guard.h"

using namespace Qt::StringLiterals;

namespace {

// The constructor writes this property and of() reads it back; both go through QObject*, so the
// stored type must stay the same on the two sides.
const char* const tableProperty = "veltraShortcutTable";

std::function<QString(const QWidget*)>& guidePage()
{
    static std::function<QString(const QWidget*)> page;
    return page;
}

QString plainCaption(QString caption)
{
    // "&Kaydet" and "     Yazdır     " are "Kaydet" and "Yazdır" to the reader.
    caption.replace(u"&&"_s, u"\x01"_s);
    // A doubled "&&" is parked as \x01 by now, so only the letter marks go: "A && &B" becomes "A &
    // B".
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption.simplified();
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

/// True when `object` lies inside `window` itself, not inside another window it owns (every
/// window of the program is owned by the main window). A pop-up menu belongs to its owner.
bool belongsTo(const QObject* object, const QWidget* window)
{
    for (const QObject* o = object; o; o = o->parent()) {
        // Tested before isWindow(): `window` is a window itself and would otherwise end the walk
        // with false.
        if (o == window)
            return true;
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w && w->isWindow() && !qobject_cast<const QMenu*>(w))
            return false;
    }
    return false;
}

} // namespace

ShortcutTable::ShortcutTable(QWidget* window, const QList<Shortcut>& entries)
    : QObject(window)
    , m_window(window)
    , m_entries(entries)
{
    setObjectName(u"ShortcutTable"_s);
    window->setProperty(tableProperty, QVariant::fromValue<QObject*>(this));

    for (const Shortcut& entry : std::as_const(m_entries)) {
        QAction* action = entry.action;
        if (action) {
            action->setShortcuts(entry.keys);
        } else {
            action = new QAction(entry.text, window);
            action->setShortcuts(entry.keys);
            QPointer<QAbstractButton> button = entry.button;
            const std::function<void()> run = entry.run;
            connect(action, &QAction::triggered, window, [button, run] {
                // A disabled button's command is not to be had by its keys either.
                if (button && !button->isEnabled())
                    return;
                if (run)
                    guarded(run);
            });
        }
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
        m_actions << action;
        if (entry.button) {
            // A hint the button has already ("İlk Kayıt") or its caption; "..." says nothing.
            QString shown = entry.button->toolTip();
            if (shown.isEmpty())
                shown = plainCaption(entry.button->text());
            if (!std::any_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.isLetter(); }))
                shown = entry.text;
            entry.button->setToolTip(shown + u" ("_s + keyText(entry.keys) + u')');
        }
    }

    auto* help = new QAction(u"Tuşlar"_s, window);
    help->setObjectName(u"KeyList"_s);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    window->addAction(help);
    m_actions << help;
    connect(help, &QAction::triggered, window, [this] { guarded([this] { showList(); }); });

    auto* guide = new QAction(u"Kılavuz"_s, window);
    guide->setObjectName(u"GuidePage"_s);
    guide->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    guide->setShortcutContext(Qt::WindowShortcut);
    window->addAction(guide);
    m_actions << guide;
    connect(guide, &QAction::triggered, window, [this] {
        guarded([this] {
            if (guidePage())
                Dialogs::current().openUrl(guidePage()(m_window));
        });
    });
}

void ShortcutTable::setGuidePage(std::function<QString(const QWidget*)> page)
{
    guidePage() = std::move(page);
}

QString ShortcutTable::keyText(const QList<QKeySequence>& keys)
{
    QStringList out;
    for (const QKeySequence& k : keys) {
        // The key caps' own names ("Ins", "Esc"): the translated ones name no key on the board.
        // Shift+Tab arrives as "Backtab" from some keyboards: the cap says Tab.
        const QString text = k.toString(QKeySequence::PortableText).replace(u"Backtab"_s, u"Tab"_s);
        if (!out.contains(text))
            out << text;
    }
    return out.join(u", "_s);
}

QList<ShortcutTable::Row> ShortcutTable::rows() const
{
    QList<Row> out;
    QList<QKeySequence> listed;
    for (const Shortcut& entry : m_entries) {
        out << Row{keyText(entry.keys), entry.text};
        listed << entry.keys;
    }
    out << Row{keyText({QKeySequence(Qt::Key_F1)}), u"Bu tuş listesi"_s};
    listed << QKeySequence(Qt::Key_F1);
    if (guidePage()) {
        out << Row{keyText({QKeySequence(Qt::SHIFT | Qt::Key_F1)}),
                   u"Kılavuzda bu pencerenin sayfası"_s};
        listed << QKeySequence(Qt::SHIFT | Qt::Key_F1);
    }

    auto addFound = [&](const QList<QKeySequence>& keys, const QString& text) {
        QList<QKeySequence> fresh;
        for (const QKeySequence& k : keys) {
            if (!k.isEmpty() && !listed.contains(k))
                fresh << k;
        }
        if (fresh.isEmpty())
            return;
        listed << fresh;
        out << Row{keyText(fresh), plainCaption(text)};
    };
    // The window's own keys: actions with shortcuts (pop-up items, menus), buttons with an Alt
    // letter, menu captions with one.
    for (const QAction* a : m_window->findChildren<QAction*>()) {
        if (m_actions.contains(const_cast<QAction*>(a)) || !belongsTo(a, m_window))
            continue;
        addFound(a->shortcuts(), a->text());
    }
    for (const QShortcut* s : m_window->findChildren<QShortcut*>())
        if (belongsTo(s, m_window))
            addFound({s->key()},
                     s->objectName() == u"MenuKey"_s ? u"Menü çubuğu"_s : s->objectName());
    for (const QAbstractButton* b : m_window->findChildren<QAbstractButton*>())
        if (belongsTo(b, m_window))
            addFound({b->shortcut()}, b->text());
    for (const QMenuBar* bar : m_window->findChildren<QMenuBar*>()) {
        if (!belongsTo(bar, m_window))
            continue;
        for (const QAction* a : bar->actions())
            addFound({QKeySequence::mnemonic(a->text())}, a->text());
    }
    return out;
}

QString ShortcutTable::listText() const
{
    QString html = u"<b>"_s + htmlEscaped(plainCaption(m_window->windowTitle())) +
                   u" — tuşlar</b><table cellspacing=\"0\" cellpadding=\"2\">"_s;
    for (const Row& r : rows())
        html += u"<tr><td><b>"_s + htmlEscaped(r.keys) + u"</b>&nbsp;&nbsp;</td><td>"_s +
                htmlEscaped(r.text) + u"</td></tr>"_s;
    html += u"</table>"_s;
    if (guidePage())
        html += u"<p><a href=\""_s + guidePage()(m_window).toHtmlEscaped() +
                u"\">Kılavuzda bu pencerenin sayfası</a></p>"_s;
    return html;
}

void ShortcutTable::showList() const
{
    Dialogs::current().message(listText());
}

ShortcutTable* ShortcutTable::of(const QWidget* window)
{
    // A window without the property gives an invalid QVariant, whose value is a null pointer, and
    // the cast passes null on.
    return window ? qobject_cast<ShortcutTable*>(window->property(tableProperty).value<QObject*>())
                  : nullptr;
}

QList<Shortcut> navigatorShortcuts(DBNavigator* navigator)
{
    struct Kind
    {
        DBNavigator::Button button;
        QList<QKeySequence> keys;
        QString text;
    };
    const Kind kinds[] = {
        {DBNavigator::nbFirst, {QKeySequence(Qt::ALT | Qt::Key_Home)}, u"İlk kayıt"_s},
        {DBNavigator::nbPrior, {QKeySequence(Qt::CTRL | Qt::Key_PageUp)}, u"Önceki kayıt"_s},
        {DBNavigator::nbNext, {QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, u"Sonraki kayıt"_s},
        {DBNavigator::nbLast, {QKeySequence(Qt::ALT | Qt::Key_End)}, u"Son kayıt"_s},
        {DBNavigator::nbInsert,
         {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)},
         u"Yeni kayıt"_s},
        {DBNavigator::nbDelete, {QKeySequence(Qt::CTRL | Qt::Key_Delete)}, u"Kaydı sil"_s},
        {DBNavigator::nbEdit, {QKeySequence(Qt::CTRL | Qt::Key_E)}, u"Düzenle"_s},
        {DBNavigator::nbPost,
         {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::Key_F2)},
         u"Kaydet"_s},
        {DBNavigator::nbCancel, {QKeySequence(Qt::Key_F3)}, u"Vazgeç"_s},
    };
    QList<Shortcut> out;
    for (const Kind& k : kinds) {
        QToolButton* b = navigator->button(k.button);
        if (!b || b->isHidden())
            continue;
        const QPointer<DBNavigator> nav(navigator);
        const DBNavigator::Button which = k.button;
        out << Shortcut{k.keys, k.text,
                        [nav, which] {
                            if (nav)
                                nav->BtnClick(which);
                        },
                        b, nullptr};
    }
    return out;
}
