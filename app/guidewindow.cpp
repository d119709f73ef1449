/*
 * Shows the HTML guide in a single window, with history, page links and a search across the pages.
 * GuideWindow::show() is the way in: it checks that a guide folder exists, makes the window if
 * there is none and hands the page to openPage(). installGuide() routes "kilavuz:" addresses there
 * through GuideLinks and tells the shortcut table which address belongs to a window. pages()
 * serves both as the search order and as the list of names that openPage() accepts.
 */
#include "app/guidewindow.h"

#include "controls/dialogs.h"
#include "controls/shortcuts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Turns null by itself when the closed window is deleted, which is how show() knows that it must
// make a new one.
QPointer<GuideWindow> g_window;

/// Opens "kilavuz:PAGE" addresses in the guide window.
class GuideLinks final : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // In "kilavuz:cari-kartlar" the part after the colon is the URL's path, and that is the page
    // name.
    void openUrl(const QUrl& url) { GuideWindow::show(url.path()); }
};

} // namespace

GuideWindow::GuideWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(u"GuideWindow"_s);
    // Closed, it goes; the next Yardım makes it afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Veltra Kılavuzu"_s);
    resize(900, 680);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    auto button = [&](const QString& name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        bar->addWidget(b);
        return b;
    };
    QToolButton* back = button(u"BackButton"_s, u"◀ Geri"_s, u"Geri (Alt+Sol)"_s);
    QToolButton* forward = button(u"ForwardButton"_s, u"İleri ▶"_s, u"İleri (Alt+Sağ)"_s);
    QToolButton* home = button(u"HomeButton"_s, u"İçindekiler"_s, u"İçindekiler (Alt+Home)"_s);
    bar->addSpacing(16);
    auto* label = new QLabel(u"&Ara:"_s, this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"SearchEdit"_s);
    m_search->setPlaceholderText(u"Aranacak söz (Enter: sonraki)"_s);
    m_search->setClearButtonEnabled(true);
    label->setBuddy(m_search);
    bar->addWidget(label);
    bar->addWidget(m_search, 1);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(u"Browser"_s);
    m_browser->setOpenLinks(true);
    // Links between the guide's files open in place; links with other schemes, such as web
    // addresses, are handed to QDesktopServices.
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_browser, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(u"StatusLabel"_s);
    layout->addWidget(m_status);

    connect(back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(home, &QToolButton::clicked, this, [this] { openPage(u"index"_s); });
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { find(m_search->text()); });
    // Each shortcut is a child of the window, so it goes when the window goes, and it works
    // whichever widget of the window has the focus.
    auto key = [this](QKeySequence k, auto f) {
        connect(new QShortcut(k, this), &QShortcut::activated, this, f);
    };
    key(QKeySequence::Find, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });
    key(QKeySequence(Qt::Key_F3), [this] { find(m_search->text()); });
    key(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { m_browser->backward(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { m_browser->forward(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Home), [this] { openPage(u"index"_s); });
    key(QKeySequence(Qt::Key_Escape), [this] { close(); });
    m_browser->setSearchPaths({folder()});
    // There is no history yet. From the first page on, the browser's two availability signals
    // connected above keep these buttons right.
    back->setEnabled(false);
    forward->setEnabled(false);
}

QString GuideWindow::folder()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    // The installed path is resolved from the directory of the executable, not from the working
    // directory; one that is already absolute is taken as it is.
    const QStringList candidates{bin.absoluteFilePath(QStringLiteral(VELTRA_INSTALLED_GUIDE)),
                                 QStringLiteral(VELTRA_BUILT_GUIDE),
                                 QStringLiteral(VELTRA_SOURCE_GUIDE)};
    for (const QString& c : candidates) {
        // A folder counts only when it holds index.html, so an existing but empty directory is
        // passed over in favour of the next candidate.
        if (QFileInfo::exists(c + u"/index.html"_s))
            return QDir::cleanPath(c);
    }
    return {};
}

QStringList GuideWindow::pages()
{
    // Each name is a file name without its ending. A new page must be added here: openPage()
    // replaces a name it does not find in this list with the index, and find() does not look into
    // unlisted files.
    return {u"index"_s,        u"ilk-gun"_s,         u"firma-bilgileri"_s, u"cari-kartlar"_s,
            u"stok-kartlar"_s, u"birimler"_s,        u"faturalar"_s,       u"fatura-girisi"_s,
            u"yazdirma"_s,     u"tasarim"_s,         u"tahsilat"_s,        u"yedekler"_s,
            u"ice-aktarma"_s,  u"is-istasyonlari"_s, u"tuslar"_s};
}

QString GuideWindow::pageOf(const QString& windowName)
{
    // The keys must equal the windows' object names. A renamed window is not reported; its help
    // simply falls back to the index.
    static const QHash<QString, QString> pageOfWindow{{u"Menuler1"_s, u"ilk-gun"_s},
                                                      {u"BilgiForm4"_s, u"firma-bilgileri"_s},
                                                      {u"CariKart1"_s, u"cari-kartlar"_s},
                                                      {u"StokKart1"_s, u"stok-kartlar"_s},
                                                      {u"Resim1"_s, u"stok-kartlar"_s},
                                                      {u"BulForm1"_s, u"fatura-girisi"_s},
                                                      {u"BirimForm1"_s, u"birimler"_s},
                                                      {u"CariHareket1"_s, u"faturalar"_s},
                                                      {u"FaturaIslem1"_s, u"fatura-girisi"_s},
                                                      {u"RaporForm1"_s, u"tahsilat"_s},
                                                      {u"Takvim1"_s, u"tuslar"_s},
                                                      {u"DesignerForm"_s, u"tasarim"_s},
                                                      {u"ImportWizard"_s, u"ice-aktarma"_s},
                                                      {u"BackupsWindow"_s, u"yedekler"_s}};
    return pageOfWindow.value(windowName, u"index"_s);
}

void GuideWindow::show(const QString& page)
{
    if (folder().isEmpty()) {
        Dialogs::current().message(u"Kılavuz bulunamadı: programın paketiyle birlikte kurulur."_s);
        return;
    }
    if (!g_window)
        g_window = new GuideWindow;
    g_window->openPage(page.isEmpty() ? u"index"_s : page);
    // The qualified name is needed because the static show(const QString&) hides the show() of
    // QWidget.
    g_window->QWidget::show();
    g_window->raise();
    g_window->activateWindow();
}

GuideWindow* GuideWindow::instance()
{
    return g_window;
}

void GuideWindow::openPage(const QString& page)
{
    // Splits at the first '#': "cari-kartlar#yeni" gives the page "cari-kartlar" and the anchor
    // "yeni". An unknown page becomes the index, and a missing anchor leaves the URL without a
    // fragment.
    const QString name = page.section(u'#', 0, 0);
    const QString anchor = page.section(u'#', 1);
    QUrl url = QUrl::fromLocalFile(
        QDir(folder()).filePath((pages().contains(name) ? name : u"index"_s) + u".html"_s));
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    m_browser->setSource(url);
    m_status->clear();
}

QString GuideWindow::currentPage() const
{
    // Takes the name back out of the file address, so ".../cari-kartlar.html" gives
    // "cari-kartlar".
    return QFileInfo(m_browser->source().toLocalFile()).completeBaseName();
}

bool GuideWindow::find(const QString& text)
{
    m_status->clear();
    if (text.trimmed().isEmpty())
        return false;
    // The browser searches on from its text cursor and moves it to the match, so repeating the
    // call with the same text steps through the page.
    if (m_browser->find(text))
        return true;
    // On through the pages after this one, and round to the start.
    const QStringList all = pages();
    // indexOf() gives -1 for a page outside the list; the search then counts from the first page.
    const qsizetype at = std::max<qsizetype>(0, all.indexOf(currentPage()));
    // The remainder wraps the walk round the end. With 15 pages and the open one at index 13, it
    // goes to 14, 0, 1 and so on, and comes to 13 last.
    for (qsizetype step = 1; step <= all.size(); ++step) {
        const QString page = all.at((at + step) % all.size());
        QFile f(QDir(folder()).filePath(page + u".html"_s));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Other pages are searched in a document of their own, so the reader's page changes only
        // when the text has been found elsewhere.
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(f.readAll()));
        if (doc.find(text).isNull())
            continue;
        openPage(page);
        if (m_browser->find(text))
            return true;
    }
    m_status->setText(u"\"%1\" kılavuzda bulunamadı."_s.arg(text));
    return false;
}

void installGuide()
{
    // Made once however often this is called, and kept for the whole run, because the URL handler
    // goes on referring to it. The handler is named by a string, so openUrl must remain a slot
    // that takes a QUrl.
    static GuideLinks* links = new GuideLinks;
    QDesktopServices::setUrlHandler(u"kilavuz"_s, links, "openUrl");
    // Builds an address from the window's object name: "BackupsWindow" gives "kilavuz:yedekler".
    // Without a window the address is empty.
    ShortcutTable::setGuidePage([](const QWidget* window) {
        return window ? u"kilavuz:"_s + GuideWindow::pageOf(window->objectName()) : QString();
    });
}

#include "guidewindow.moc"
