#pragma once
// The SQL console: a command script typed or loaded into the editor, saved, and run by the
// script runner on the store's connection. The runner's variables and slots live as long as
// the window. The monitor (fmSQLMonitor.h) shows the statement trace.
#include "script/ScriptRunner.h"
#include "shell/Pane.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QLabel;

namespace kelbra {

class SqlScriptWindow : public TaskBarWindow {
    Q_OBJECT
public:
    SqlScriptWindow(Interaction &ui, QWidget *owner);
    // Binds the runner to the database and shows the window unless hidden.
    void run(db::Attachment &iDatabase, bool iflgHidden);

    void btnLoadClick();
    void miSaveClick();
    void saveTo(const QString &file);
    void btnExecuteClick();
    void updateStatus();

    static QString fileFilter();
    ScriptRunner &runner() { return m_runner; }
    QPushButton *btnLoad;
    QPushButton *btnExecute;
    QPlainTextEdit *scriptEditor;
    QProgressBar *prbrSQLProgress;
    QLabel *lblScriptStatus;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    Interaction &m_ui;
    ScriptRunner m_runner;
    QString m_loadFolder;
    QString m_saveFolder;
};

} // namespace kelbra
