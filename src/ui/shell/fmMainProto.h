#pragma once
// The main window base: layout (command bar, caption strip, page area with the splash panel),
// pane hosting through OpenPane, the start-up through the store connection module, the store
// switch between running instances, and the exit sequence. Two-phase: construct, then Create()
// (the start-up calls operations that descendants override).
#include "store/UpdateCommands.h"

#include <QDateTime>
#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QGridLayout;
class QHBoxLayout;
class QTabWidget;

namespace kelbra {

class Interaction;
class TdtmdlDataStoreProto;
class TdtmdlMaster;
class TfrmPane;
class TPaneInfo;
class TInstanceRegistry;
class TStoreStartup;

struct TPeriod {
    QDateTime SDAT;
    QDateTime EDAT;
};
// From the first day of the previous month to today plus ten days, both at midnight.
TPeriod DefaultBrowsePeriod(const QDate &today);

class TfrmMainProto : public QMainWindow {
    Q_OBJECT
public:
    TfrmMainProto(TdtmdlDataStoreProto &ds, Interaction &ui, const QStringList &args);
    ~TfrmMainProto() override;

    // The creation steps: false when the start ended without work (the program then ends).
    bool Create();
    bool Started() const { return m_started; }
    // Process exit code after a start that ended: 0 for an orderly end, 1 for a stop.
    int EndCode() const { return m_endCode; }

    TdtmdlDataStoreProto &DataStore() { return m_ds; }
    Interaction &UI() { return m_ui; }
    TdtmdlMaster *Master() { return m_master.get(); }
    TInstanceRegistry *Instances() { return m_instances.get(); }

    // --- fields ---
    TfrmPane *ActivePane = nullptr;
    QWidget *PaneControl = nullptr;
    TUpdateCommands lstCommands;
    QStringList lstIniDb;
    struct TTaskDb {
        qint64 Pid;
        QString Socket;
        QString StoreCaption;
    };
    QVector<TTaskDb> lstTaskDb;
    int DbQuantity = 0;
    bool flgAdvancedCanges = false;
    TPeriod BrowsePeriod;
    // The pause after the mode line; tests shorten it.
    int StartPauseMs = 2000;

    // --- overridable steps ---
    virtual QString GetMainCaption() = 0;
    virtual QString GetAppTitle() { return GetMainCaption(); }
    virtual void InitMainWindow() = 0;
    virtual bool ConnectStore();
    virtual void RegisterUpdateCommands() {}
    int FindRunningInstances();
    void InvokeHelpTopic(int iTopic) { InvokeHelpTopicHWND(this, iTopic); }
    void InvokeHelpTopicHWND(QWidget *iHWND, int iTopic);
    virtual bool UseStartupDialog() { return false; }

    // --- panes ---
    using PaneFactory = std::function<TfrmPane *(TfrmMainProto *)>;
    TfrmPane *OpenPane(const PaneFactory &make, std::unique_ptr<TPaneInfo> PInfo = nullptr);
    template <class P>
    P *OpenPaneOf(std::unique_ptr<TPaneInfo> PInfo = nullptr) {
        return static_cast<P *>(OpenPane([](TfrmMainProto *m) { return new P(m); }, std::move(PInfo)));
    }
    // Closes the active pane; an error of its closing work is shown when `report`.
    void ClosePane(bool report = true);
    void HostPaneToolbar(QToolBar *toolbar);
    void HostPane(TfrmPane *pane);
    void PaneDestroyed(TfrmPane *pane);

    void UpdateCaptions();
    void CenterSplash();
    int ReadStoreList();
    void mnBtnPassClick(int n);
    // Mirrors the copy folders on the Master side, as the exit does.
    void CopyBackupFolders(const QString &rezFolder);
    // The system asks the program to end (SIGTERM, SIGINT): running work is stopped and rolled
    // back, open dialogs are closed, then the usual exit runs (copies included).
    void RequestExitFromSystem();
    // The program is on its way out (asked by the person or the system).
    bool ExitRequested() const { return m_exitRequested; }

    // --- controls ---
    QToolBar *tlbarMainMenu;
    QToolBar *tlbarExit;
    QWidget *pnlBrowserMenu;
    QLabel *pnlBrowser;
    QTabWidget *pgctrlMain;
    QWidget *tbshtForActiveBrowser;
    QWidget *pnlSplash;
    QLabel *lblNameProgrammFront;
    QLabel *lblBuildFront;
    QLabel *pnlShotDown;
    QToolButton *btnPass;
    QAction *btnPassAction = nullptr; // the button's place in the toolbar: hidden with one store
    QMenu *ppmnPass;
    QMenu *ppmnAbout;
    QAction *mnitHelpIndex;
    QAction *mnitProductSite;
    QAction *mnitSoftSite;
    QAction *mnitAbout;
    QAction *mnitContextHelp;
    QMenu *mnitHidden; // invisible: its items exist for their shortcuts

    static QString BuildLine(); // "Сборка: dd/mm/yyyy" of the executable file

Q_SIGNALS:
    void paneOpened(TfrmPane *pane);

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    // Hooks of the start-up for the splash window of the descendant.
    virtual void showModeLine(const QString &line);
    QToolButton *addCommand(QToolBar *bar, const QString &name, const QString &caption, const QIcon &icon);
    void addHiddenItem(const QString &name, const QKeySequence &key, const std::function<void()> &action);
    void RunExitSequence();
    // Whether the program may leave now: running work is stopped first (after the user agrees)
    // and the program's other windows are closed; one that stays open keeps the program.
    bool ReadyToLeave();

    TdtmdlDataStoreProto &m_ds;
    Interaction &m_ui;
    QStringList m_args;
    std::unique_ptr<TdtmdlMaster> m_master;
    std::unique_ptr<TInstanceRegistry> m_instances;
    bool m_started = false;
    bool m_closed = false;
    int m_endCode = 0;
    bool m_exitRequested = false; // leave as soon as the running work has stopped

private:
    QGridLayout *m_pageLayout;
    QHBoxLayout *m_paneBarLayout;
    QWidget *m_splashBlock;
};

} // namespace kelbra
