#pragma once
// The main window base: layout (command bar, caption strip, page area with the splash panel),
// pane hosting through openPane, the start-up through the store connection module, the store
// switch between running instances, and the exit sequence. Two-phase: construct, then create()
// (the start-up calls operations that descendants override).
#include "documents/BrowsePeriod.h"
#include "startup/UpdateCommands.h"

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
class StoreSession;
class StoreRegistry;
class Pane;
class PaneInfo;
class InstanceRegistry;
class StoreStartup;
class OpenMarker;

class MainWindowBase : public QMainWindow {
    Q_OBJECT
public:
    MainWindowBase(StoreSession &ds, Interaction &ui, const QStringList &args);
    ~MainWindowBase() override;

    // The creation steps: false when the start ended without work (the program then ends).
    bool createWindow();
    bool started() const { return m_started; }
    // Process exit code after a start that ended: 0 for an orderly end, 1 for a stop.
    int endCode() const { return m_endCode; }

    StoreSession &dataStore() { return m_ds; }
    Interaction &UI() { return m_ui; }
    StoreRegistry *master() { return m_master.get(); }
    InstanceRegistry *instances() { return m_instances.get(); }

    // --- fields ---
    Pane *ActivePane = nullptr;
    QWidget *paneHost = nullptr;
    UpdateCommands lstCommands;
    QStringList lstIniDb;
    struct TaskStore {
        qint64 Pid;
        QString Socket;
        QString StoreCaption;
    };
    QVector<TaskStore> lstTaskDb;
    int DbQuantity = 0;
    bool flgAdvancedCanges = false;
    Period BrowsePeriod;
    // The pause after the mode line; tests shorten it.
    int StartPauseMs = 2000;

    // --- overridable steps ---
    virtual QString getMainCaption() = 0;
    virtual QString getAppTitle() { return getMainCaption(); }
    // The window caption with the active pane's caption.
    QString windowCaptionWith(const QString &paneCaption);
    virtual void initMainWindow() = 0;
    virtual bool connectStore();
    virtual void registerUpdateCommands() {}
    int findRunningInstances();
    void invokeHelpTopic(int iTopic) { invokeHelpTopicHWND(this, iTopic); }
    void invokeHelpTopicHWND(QWidget *iHWND, int iTopic);
    virtual bool useStartupDialog() { return false; }

    // --- panes ---
    using PaneFactory = std::function<Pane *(MainWindowBase *)>;
    Pane *openPane(const PaneFactory &make, std::unique_ptr<PaneInfo> PInfo = nullptr);
    template <class P> P *openPaneOf(std::unique_ptr<PaneInfo> PInfo = nullptr) {
        return static_cast<P *>(openPane([](MainWindowBase *m) { return new P(m); }, std::move(PInfo)));
    }
    // Closes the active pane; an error of its closing work is shown when `report`.
    void closePane(bool report = true);
    void hostPaneToolbar(QToolBar *toolbar);
    void hostPane(Pane *pane);
    void paneDestroyed(Pane *pane);

    void updateCaptions();
    void centerSplash();
    int readStoreList();
    void mnBtnPassClick(int n);
    // Mirrors the copy folders on the Master side, as the exit does.
    void copyBackupFolders(const QString &rezFolder);
    // The system asks the program to end (SIGTERM, SIGINT): running work is stopped and rolled
    // back, open dialogs are closed, then the usual exit runs (copies included).
    void requestExitFromSystem();
    // Runs `work` with the store closed (the pane, the program's other windows and the store
    // connection closed first, as for a switch) and opens the store again; false, with the
    // reason shown and nothing run, when it cannot be closed now.
    bool runWithStoreClosed(const std::function<void()> &work);
    // The open store's file on this computer (the Master side holds it).
    QString storeFilePath();
    // The last work with this store ended abnormally (found at the start, Master side).
    bool abnormalEndFound() const { return m_abnormalEnd; }
    // The program is on its way out (asked by the person or the system).
    bool exitRequested() const { return m_exitRequested; }
    // The program is ending: asked to, or closing its other windows on the way out. A window
    // closed then is not closed by its user's choice.
    bool leaving() const { return m_exitRequested || m_closingWindows; }

    // --- controls ---
    QToolBar *tlbarMainMenu;
    QToolBar *tlbarExit;
    QWidget *pnlBrowserMenu;
    QLabel *pnlBrowser;
    QTabWidget *pgctrlMain;
    QWidget *activePaneTab;
    QWidget *pnlSplash;
    QLabel *lblNameProgrammFront;
    QLabel *lblBuildFront;
    QLabel *shutdownNotice;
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

    static QString buildLine(); // "Сборка: dd/mm/yyyy" of the executable file

Q_SIGNALS:
    void paneOpened(Pane *pane);

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    // Hooks of the start-up for the splash window of the descendant.
    virtual void showModeLine(const QString &line);
    QToolButton *addCommand(QToolBar *bar, const QString &name, const QString &caption, const QIcon &icon);
    void addHiddenItem(const QString &name, const QKeySequence &key, const std::function<void()> &action);
    void runExitSequence();
    // Whether the program may leave now: running work is stopped first (after the user agrees)
    // and the program's other windows are closed; one that stays open keeps the program.
    bool readyToLeave();

    StoreSession &m_ds;
    Interaction &m_ui;
    QStringList m_args;
    std::unique_ptr<StoreRegistry> m_master;
    std::unique_ptr<InstanceRegistry> m_instances;
    bool m_started = false;
    bool m_closed = false;
    int m_endCode = 0;
    bool m_exitRequested = false; // leave as soon as the running work has stopped
    // Closes the program's other top-level windows (the modal ones stay when `keepModal`); false
    // when one refuses.
    bool closeOtherWindows(bool keepModal);
    bool m_abnormalEnd = false;
    std::unique_ptr<OpenMarker> m_openMarker;
    bool m_closingWindows = false;

private:
    QGridLayout *m_pageLayout;
    QHBoxLayout *m_paneBarLayout;
    QWidget *m_splashBlock;
};

} // namespace kelbra
