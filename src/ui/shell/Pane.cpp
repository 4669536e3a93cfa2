#include "shell/Pane.h"

#include "shell/HelpWindow.h"
#include "shell/MainWindowBase.h"
#include "util/Interaction.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

Pane::Pane(MainWindowBase *main) : QWidget(main), m_main(main) {
    // A pane run as a window, or one whose deletion is still queued, can outlive the main
    // window: it must not report its end to a window that is gone.
    if (main)
        connect(main, &QObject::destroyed, this, [this] { m_main = nullptr; });
    installContextHelp();
    setWindowFlags(Qt::Widget);
    // A pane lies over the main window's splash block in the same place: it must cover it.
    setAutoFillBackground(true);
    hide();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    tlbarBrowserMenu = new QToolBar(this);
    tlbarBrowserMenu->setObjectName(QStringLiteral("tlbarBrowserMenu"));
    tlbarBrowserMenu->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tlbarBrowserMenu->setIconSize(QSize(32, 32));
    m_layout->addWidget(tlbarBrowserMenu);
    pnlPane = new QWidget(this);
    pnlPane->setObjectName(QStringLiteral("pnlPane"));
    m_layout->addWidget(pnlPane, 1);
}

void Pane::refreshSoon(std::function<void()> refresh) {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this, refresh = std::move(refresh)] {
        m_refreshPending = false;
        refresh();
    });
}

Pane::~Pane() {
    // The toolbar may sit in the main window's bar: it goes with the pane.
    delete tlbarBrowserMenu;
    if (m_main)
        m_main->paneDestroyed(this);
}

void Pane::run(std::unique_ptr<PaneInfo> iPaneInfo) {
    if (m_main) {
        m_main->hostPaneToolbar(tlbarBrowserMenu);
        m_main->hostPane(this);
    }
    paneInfo = std::move(iPaneInfo);
    preparePane();
    showPane();
}

void Pane::runAsWindow(bool modal) {
    setParent(nullptr);
    setWindowFlags(Qt::Window);
    if (!paneInfo)
        paneInfo = std::make_unique<PaneInfo>();
    preparePane();
    // Maximized, and the whole screen already before: without a window manager (or before it
    // answers) a window would open at its layout's minimum and show a handful of rows.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    if (modal)
        setWindowModality(Qt::ApplicationModal);
    showPane();
}

void Pane::takeToolbarBack() {
    if (tlbarBrowserMenu->parentWidget() != this) {
        tlbarBrowserMenu->setParent(this);
        m_layout->insertWidget(0, tlbarBrowserMenu);
        tlbarBrowserMenu->show();
    }
}

TaskBarWindow::TaskBarWindow(QWidget *owner) : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner)
        connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
}

OwnedDialog::OwnedDialog(QWidget *owner) : QDialog(owner ? owner->window() : nullptr) {}

bool inputString(QWidget *owner, const QString &caption, const QString &prompt, QString &value) {
    OwnedDialog dlg(owner);
    dlg.setObjectName(QStringLiteral("frmInputString"));
    dlg.setWindowTitle(caption);
    auto *lay = new QVBoxLayout(&dlg);
    lay->addWidget(new QLabel(prompt, &dlg));
    auto *edt = new QLineEdit(value, &dlg);
    edt->setObjectName(QStringLiteral("edtValue"));
    edt->selectAll();
    lay->addWidget(edt);
    auto *box = new QDialogButtonBox(&dlg);
    box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    lay->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    dlg.resize(qMax(360, dlg.sizeHint().width()), dlg.sizeHint().height());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = edt->text();
    return true;
}

void showWarning(QWidget *owner, const QString &text) {
    QMessageBox box(QMessageBox::Warning, Interaction::applicationTitle(), displayText(text), QMessageBox::Ok,
                    owner ? owner->window() : nullptr);
    box.exec();
}

} // namespace kelbra
