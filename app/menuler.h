#pragma once

#include <QStatusBar>
#include <QToolButton>

#include "controls/form.h"

class QMenuBar;
class QMenu;
class QAction;
class QToolBar;
class QFrame;
class ShortcutTable;

/// The main window: the menu bar and tool bar that open every other window. Closing it ends
/// the program without a question.
class TMenuler1 final : public Form
{
    Q_OBJECT

public:
    explicit TMenuler1(Forms& forms, QWidget* parent = nullptr);

    QMenuBar* MainMenu1 = nullptr;
    QMenu* lemler1 = nullptr;
    QAction* CariHareketMenu1 = nullptr;
    QAction* StokHareketi1 = nullptr;
    QAction* N1 = nullptr;
    QAction* HesapMakinesi1 = nullptr; ///< the calculator, as SpeedButton3
    QAction* TakvimMenu1 = nullptr;    ///< the calendar, as SpeedButton5
    QMenu* Raporlar1 = nullptr;
    QAction* GenelRaporlar1 = nullptr;
    QMenu* Kartlar1 = nullptr;
    QAction* CariKartMenu1 = nullptr;
    QAction* StokKartMenu1 = nullptr;
    QAction* IceAktar1 = nullptr; ///< "İçe Aktar…": the card import window
    QMenu* Tanmlar1 = nullptr;
    QAction* BirimlerMenu1 = nullptr;
    QMenu* Ayarlar1 = nullptr;
    QAction* Parametreler1 = nullptr;
    QAction* Yedekler1 = nullptr; ///< "Yedekler…": the copies of the data directory
    QMenu* Dizaynlar1 = nullptr;
    QAction* Rapor1 = nullptr;
    QAction* slem1 = nullptr;
    QMenu* Hakknda1 = nullptr;
    QAction* Hakknda2 = nullptr;
    QAction* Norvexa1 = nullptr;
    QAction* Gncelle1 = nullptr;
    QAction* N2 = nullptr;
    QAction* Yardm1 = nullptr;
    QAction* Kapat1 = nullptr;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QFrame* ControlBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    ShortcutTable* Shortcuts1 = nullptr;

    void CariHareketMenu1Click();
    void StokHareketi1Click();
    void GenelRaporlar1Click();
    void CariKartMenu1Click();
    void StokKartMenu1Click();
    void IceAktar1Click();
    void BirimlerMenu1Click();
    void Parametreler1Click();
    void Yedekler1Click();
    void Gncelle1Click();
    void Yardm1Click();
    void Rapor1Click();
    void slem1Click();
    void Hakknda2Click();
    void Norvexa1Click();
    void Kapat1Click();
    void SpeedButton3Click();
    void SpeedButton5Click();
    void SpeedButton6Click();

    /// True once the program was asked to end (Kapat, its button, or closing this window).
    bool endRequested() const { return m_endRequested; }

    /// The calculators tried in order (setting "programs/calculators").
    static QStringList calculatorPrograms();
    /// The maker's web address (setting "web/makerAddress").
    static QString makerAddress();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildShortcuts();
    QToolButton* addButton(const QString& name, const QString& picture, int width);
    void endProgram();
    bool m_endRequested = false;
};
