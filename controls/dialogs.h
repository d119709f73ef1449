#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class ReportHost;

/// The one seam through which the program shows messages, asks questions, runs the
/// open-picture dialog, starts outside programs and runs the report preview and designer.
/// The real one uses Qt's dialogs and process start; tests install a recording one.
class Dialogs
{
public:
    enum class Icon { None, Information, Question, Warning, Error };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Dialogs() = default;

    /// Plain message window captioned "Veltra" with one OK button.
    virtual void message(const QString& text) = 0;
    /// Error box: caption given ("Veltra" for the default error display, "Dikkat" for a picture
    /// not chosen), error icon, one OK button.
    virtual void error(const QString& caption, const QString& text) = 0;
    /// Yes/No question captioned "Dikkat!" (or the caption given).
    virtual Answer yesNo(const QString& text, Icon icon,
                         const QString& caption = QStringLiteral("Dikkat!")) = 0;
    /// OK/Cancel confirmation (the grid's and navigator's "Delete record?").
    virtual Answer okCancel(const QString& text) = 0;
    /// "Evet" / "Hayır" / "İptal" question captioned "Veltra" ("Değişiklikler kaydedilsin
    /// mi?"): Yes, No or Cancel.
    virtual Answer yesNoCancel(const QString& text) = 0;
    /// The open-picture dialog; returns the chosen file or an empty text. `start` is the
    /// selection it opens with.
    virtual QString openPicture(QWidget* parent, const QString& start) = 0;
    /// File dialog for saving (exports); empty when cancelled.
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& filter,
                             const QString& start) = 0;
    /// File dialog for opening (a saved prepared report); empty when cancelled. `start` is the
    /// folder it opens in (empty: the dialog's own choice).
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& filter,
                             const QString& start = QString()) = 0;
    /// Folder dialog (where many files go); empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& start) = 0;
    /// Starts an outside program without waiting; the outcome is ignored.
    virtual void startProgram(const QString& program, const QStringList& arguments) = 0;
    /// Opens an address in the system's browser; the outcome is ignored.
    virtual void openUrl(const QString& url) = 0;
    /// Runs a modal window (preview, designer, a dialog) and returns when it closes.
    virtual void runModal(QWidget* window) = 0;

    /// The Dialogs in use (the real one unless a test installed another).
    static Dialogs& current();
    /// Installs d (not owned); nullptr restores the real one.
    static void install(Dialogs* d);
};

/// The real Dialogs over QMessageBox, QFileDialog, QProcess and QDesktopServices.
class QtDialogs final : public Dialogs
{
public:
    void message(const QString& text) override;
    void error(const QString& caption, const QString& text) override;
    Answer yesNo(const QString& text, Icon icon, const QString& caption) override;
    Answer okCancel(const QString& text) override;
    Answer yesNoCancel(const QString& text) override;
    QString openPicture(QWidget* parent, const QString& start) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start = QString()) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& start) override;
    void startProgram(const QString& program, const QStringList& arguments) override;
    void openUrl(const QString& url) override;
    void runModal(QWidget* window) override;

private:
    QString m_lastPicture; ///< the open-picture dialog starts from the last file chosen
};

/// Dialogs for tests: records every call and answers from a script.
class RecordingDialogs final : public Dialogs
{
public:
    struct Call
    {
        QString kind; ///< "message", "error", "yesNo", "okCancel", "yesNoCancel", "openPicture",
                      ///< "saveFile", "openFile", "chooseFolder", "startProgram", "openUrl",
                      ///< "runModal"
        QString caption;
        QString text; ///< message text, program, url, window objectName
        Icon icon = Icon::None;
        QStringList arguments;
    };
    QList<Call> calls;
    QList<Answer> answers; ///< taken in order by yesNo/okCancel; default Yes / Ok
    QStringList files; ///< taken in order by openPicture/saveFile/openFile/chooseFolder; default ""
    /// Called by runModal with the window (shown, application-modal) instead of blocking; it
    /// may drive or close it. A window still shown afterwards is closed, as if by the user.
    std::function<void(QWidget*)> onModal;

    void message(const QString& text) override;
    void error(const QString& caption, const QString& text) override;
    Answer yesNo(const QString& text, Icon icon, const QString& caption) override;
    Answer okCancel(const QString& text) override;
    /// Answers from the script; Yes when it has none left.
    Answer yesNoCancel(const QString& text) override;
    QString openPicture(QWidget* parent, const QString& start) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start = QString()) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& start) override;
    void startProgram(const QString& program, const QStringList& arguments) override;
    void openUrl(const QString& url) override;
    void runModal(QWidget* window) override;

    /// The texts of the calls of one kind, in order.
    QStringList texts(const QString& kind) const;
    void clear() { calls.clear(); }
};
