/*
 * Builds a script window: an editor, Load and Execute buttons, and a context menu that adds Save.
 * run() binds the script runner to a database, which Execute then uses on the editor's text split
 * into lines. The runner's progress callback drives the bar, and the status bar shows the caret's
 * line and column, refreshed after each key, click or focus event. The last load and save folders
 * are kept separately for the window's lifetime.
 */
#include "script/SqlScriptWindow.h"

#include "prices/PriceChanges.h"
#include "script/ScriptText.h"
#include "util/AppPaths.h"
#include "util/Cp1251.h"
#include "util/ErrorText.h"
#include "util/FileDialogs.h"
#include "util/Interaction.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kelbra {

QString SqlScriptWindow::fileFilter() {
    // Both upper- and lower-case extensions are listed.
    return QStringLiteral("UQL&SQL Files (*.UQL *.SQL *.uql *.sql);;UQL Files (*.UQL *.uql);;All Files (*)");
}

SqlScriptWindow::SqlScriptWindow(Interaction &ui, QWidget *owner)
    : TaskBarWindow(owner), m_ui(ui), m_runner(ui) {
    setObjectName(QStringLiteral("frmSQLExec"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *paButtons = new QWidget(this);
    auto *bl = new QHBoxLayout(paButtons);
    btnLoad = new QPushButton(QStringLiteral("&Load"), paButtons);
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    btnExecute = new QPushButton(QStringLiteral("&Execute"), paButtons);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    bl->addWidget(btnLoad);
    bl->addWidget(btnExecute);
    bl->addStretch();
    lay->addWidget(paButtons);
    scriptEditor = new QPlainTextEdit(this);
    scriptEditor->setObjectName(QStringLiteral("mmSQLSource"));
    scriptEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    scriptEditor->setFont(mono);
    lay->addWidget(scriptEditor, 1);
    prbrSQLProgress = new QProgressBar(this);
    prbrSQLProgress->setTextVisible(false);
    lay->addWidget(prbrSQLProgress);
    auto *status = new QStatusBar(this);
    lblScriptStatus = new QLabel(status);
    lblScriptStatus->setObjectName(QStringLiteral("stbrStatus0"));
    lblScriptStatus->setMinimumWidth(200);
    status->addWidget(lblScriptStatus);
    auto *panel1 = new QLabel(status);
    panel1->setMinimumWidth(50);
    status->addWidget(panel1);
    lay->addWidget(status);

    // The window and the editor share the same actions, so both context menus look alike.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *load = new QAction(QStringLiteral("&Load"), this);
    auto *save = new QAction(QStringLiteral("&Save"), this);
    save->setObjectName(QStringLiteral("miSave"));
    auto *sep = new QAction(this);
    sep->setSeparator(true);
    auto *exec = new QAction(QStringLiteral("&Execute"), this);
    addActions({load, save, sep, exec});
    scriptEditor->setContextMenuPolicy(Qt::ActionsContextMenu);
    scriptEditor->addActions({load, save, sep, exec});

    connect(btnLoad, &QPushButton::clicked, this, &SqlScriptWindow::btnLoadClick);
    connect(load, &QAction::triggered, this, &SqlScriptWindow::btnLoadClick);
    connect(save, &QAction::triggered, this, &SqlScriptWindow::miSaveClick);
    connect(btnExecute, &QPushButton::clicked, this, &SqlScriptWindow::btnExecuteClick);
    connect(exec, &QAction::triggered, this, &SqlScriptWindow::btnExecuteClick);
    scriptEditor->installEventFilter(this);
    // Mouse clicks go to the viewport, while keys and focus go to the editor itself.
    scriptEditor->viewport()->installEventFilter(this);
    m_runner.setProgress([this](int pos, int max) {
        // A maximum of 0 would turn the bar into a busy indicator, so it is kept at 1 or more.
        prbrSQLProgress->setMaximum(qMax(1, max));
        prbrSQLProgress->setValue(pos);
    });
    resize(800, 560);
}

void SqlScriptWindow::run(db::Attachment &iDatabase, bool iflgHidden) {
    m_runner.Bind(iDatabase);
    setWindowTitle(iDatabase.databaseName());
    updateStatus();
    if (!iflgHidden)
        show();
}

bool SqlScriptWindow::eventFilter(QObject *o, QEvent *e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::MouseButtonRelease: {
        const bool handled = TaskBarWindow::eventFilter(o, e);
        // After the editor has handled the event, so the caret is where it ends up.
        QMetaObject::invokeMethod(this, &SqlScriptWindow::updateStatus, Qt::QueuedConnection);
        return handled;
    }
    default:
        break;
    }
    return TaskBarWindow::eventFilter(o, e);
}

void SqlScriptWindow::updateStatus() {
    const QTextCursor c = scriptEditor->textCursor();
    lblScriptStatus->setText(
        QStringLiteral("Line %1 / %2").arg(c.blockNumber()).arg(c.positionInBlock() + 1));
}

void SqlScriptWindow::btnLoadClick() {
    // The program folder the first time; after that, the folder of the last file loaded.
    const QString start = m_loadFolder.isEmpty() ? AppPaths::programFolder() : m_loadFolder;
    const QStringList files = m_ui.chooseFiles(QStringLiteral("Load"), start, fileFilter(), false);
    if (files.isEmpty())
        return;
    // Only the first chosen file is used.
    m_loadFolder = QFileInfo(files.first()).absolutePath();
    scriptEditor->setPlainText(loadScriptFile(files.first()).join(QLatin1Char('\n')));
    updateStatus();
}

void SqlScriptWindow::miSaveClick() {
    QString file =
        chooseSaveFile(this, QStringLiteral("Save"),
                       m_saveFolder.isEmpty() ? AppPaths::programFolder() : m_saveFolder, fileFilter());
    if (file.isEmpty())
        return;
    // A name without an extension gets ".uql"; "a.sql" is kept as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".uql");
    saveTo(file);
}

void SqlScriptWindow::saveTo(const QString &file) {
    QFile f(file);
    // On failure the error is shown, nothing is written and the save folder is not remembered.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_ui.error(f.errorString());
        return;
    }
    // Scripts are Windows-1251 text with CR LF, as Load expects them.
    const QStringList lines = scriptEditor->toPlainText().split(QLatin1Char('\n'));
    // Every line ends in CR LF, the last one included: "a\nb" is written as "a\r\nb\r\n".
    f.write(toCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    m_saveFolder = QFileInfo(file).absolutePath();
}

void SqlScriptWindow::btnExecuteClick() {
    const QString text = scriptEditor->toPlainText();
    // An empty editor runs nothing.
    if (text.isEmpty())
        return;
    try {
        // Errors from the script are shown, and the window stays open.
        executeScriptByHand(m_runner, text.split(QLatin1Char('\n')));
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
}

} // namespace kelbra
