#pragma once
// Window bases of the shell. A pane is a borderless screen the main window hosts in its page
// area, one at a time; its own toolbar moves into the main window's bar while it is hosted.
// TaskBarWindow is a top-level window of its own (own taskbar button, not kept above the main
// window); OwnedDialog is a dialog that stays above the window of its owner.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QToolBar;
class QVBoxLayout;

namespace kelbra {

class MainWindowBase;

// The parameter object a pane is run with; document editors derive from it.
class PaneInfo {
public:
    virtual ~PaneInfo() = default;
};

class Pane : public QWidget {
    Q_OBJECT
public:
    explicit Pane(MainWindowBase *main);
    ~Pane() override;

    QToolBar *tlbarBrowserMenu;
    QWidget *pnlPane;
    std::unique_ptr<PaneInfo> paneInfo;

    virtual void preparePane() {}
    virtual void showPane() { show(); }
    // Places the pane in the main window's page area, its toolbar in the main window's bar.
    virtual void run(std::unique_ptr<PaneInfo> iPaneInfo);
    // As a window of its own: sizeable, maximized, the toolbar stays inside the pane.
    void runAsWindow(bool modal);

    // Closing work of a descendant (the options pane saves here). Called once, before the pane
    // takes its toolbar back and is freed; an error it raises is the closer's to report.
    virtual void paneClosing() {}
    void takeToolbarBack();

    MainWindowBase *mainWindow() const { return m_main; }
    QString caption() const { return windowTitle(); }

protected:
    QVBoxLayout *m_layout;
    // Runs `refresh` once when control is back in the event loop, however many changes were told
    // meanwhile: ordering fifty rows is one re-read of a browser, not fifty.
    void refreshSoon(std::function<void()> refresh);

private:
    MainWindowBase *m_main;
    bool m_refreshPending = false;
};

class TaskBarWindow : public QWidget {
    Q_OBJECT
public:
    // `owner` only bounds the lifetime: the window goes when its owner goes.
    explicit TaskBarWindow(QWidget *owner);
};

class OwnedDialog : public QDialog {
    Q_OBJECT
public:
    explicit OwnedDialog(QWidget *owner);
};

// A one-line input in a dialog that stays above its caller; false when cancelled.
bool inputString(QWidget *owner, const QString &caption, const QString &prompt, QString &value);
// The warning box titled with the application title.
void showWarning(QWidget *owner, const QString &text);

} // namespace kelbra
