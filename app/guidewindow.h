#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;

/// The user guide (HTML pages shipped with the program) in a window of the program: pages
/// linked to one another, back and forward, and a search that goes on through the other pages
/// when the open one has no more of the text. One window for the whole run.
class GuideWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit GuideWindow(QWidget* parent = nullptr);

    /// The guide's folder: the package's doc folder beside the installed program, else the
    /// build tree's (with the pictures made at build time), else the sources'. Empty when
    /// none is there.
    static QString folder();
    /// The guide's pages in reading order (their file names without ".html").
    static QStringList pages();
    /// The page about a window of the program (by its object name); "index" for the others.
    static QString pageOf(const QString& windowName);

    /// Shows the window on a page (made at the first call), in front.
    static void show(const QString& page);
    /// The window, once shown; nullptr before.
    static GuideWindow* instance();

    /// Opens a page of the guide ("cari-kartlar", or with "#anchor").
    void openPage(const QString& page);
    /// Finds the next place of `text`, on this page and then on the pages after it; false when
    /// the guide holds it nowhere.
    bool find(const QString& text);
    /// The page shown ("cari-kartlar").
    QString currentPage() const;
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_status = nullptr;
};

/// Makes the guide reachable from every window: the key list (F1) links to the page of its
/// window and Shift+F1 opens it; "kilavuz:" addresses open the guide window.
void installGuide();
