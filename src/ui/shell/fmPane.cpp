/*
 * The pane base class and the small dialog helpers of the shell. A pane stacks its toolbar over a
 * body widget. Run gives the toolbar and the pane to the main window, stores the pane info, then
 * calls PreparePane and ShowPane. RunAsWindow turns the same pane into its own maximized top-level
 * window. TakeToolbarBack puts the toolbar back into the pane. The dialog helpers parent each
 * dialog to the owner's top-level window.
 */
#include "shell/fmPane.h"

#include "shell/fmMainProto.h"
#include "util/Interaction.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

TfrmPane::TfrmPane(TfrmMainProto *main) : QWidget(main), m_main(main) {
    setWindowFlags(Qt::Widget);
    // A pane lies over the main window's splash block in the same place: it must cover it.
    setAutoFillBackground(true);
    // Kept hidden while it is being built; only Run or RunAsWindow shows it.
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
    // Stretch factor 1: the body takes all the height left under the toolbar.
    m_layout->addWidget(pnlPane, 1);
}

TfrmPane::~TfrmPane() {
    // The toolbar may sit in the main window's bar: it goes with the pane.
    delete tlbarBrowserMenu;
    // A pane built with a null main window has nobody to tell.
    if (m_main)
        m_main->PaneDestroyed(this);
}

void TfrmPane::Run(std::unique_ptr<TPaneInfo> iPaneInfo) {
    if (m_main) {
        // Hosting comes first, and PaneInfo is stored before PreparePane, so preparation finds the
        // pane in place and its info set.
        m_main->HostPaneToolbar(tlbarBrowserMenu);
        m_main->HostPane(this);
    }
    PaneInfo = std::move(iPaneInfo);
    PreparePane();
    ShowPane();
}

void TfrmPane::RunAsWindow(bool modal) {
    // Qt resets the window flags when a widget is reparented, so Qt::Window has to be set after
    // setParent.
    setParent(nullptr);
    setWindowFlags(Qt::Window);
    // PreparePane always finds a PaneInfo here; an empty one is made when none was given.
    if (!PaneInfo)
        PaneInfo = std::make_unique<TPaneInfo>();
    PreparePane();
    setWindowState(Qt::WindowMaximized);
    if (modal)
        setWindowModality(Qt::ApplicationModal);
    ShowPane();
}

void TfrmPane::TakeToolbarBack() {
    // Only when the toolbar was moved elsewhere. It goes back to index 0, above the body, and is
    // shown again because reparenting hides a widget.
    if (tlbarBrowserMenu->parentWidget() != this) {
        tlbarBrowserMenu->setParent(this);
        m_layout->insertWidget(0, tlbarBrowserMenu);
        tlbarBrowserMenu->show();
    }
}

TfrmOnTaskBar::TfrmOnTaskBar(QWidget *owner) : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    // It has no Qt parent, so the owner's deletion would not take it along; deleteLater ties its
    // life to the owner.
    if (owner)
        connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
}

// The dialog is parented to the owner's top-level window rather than to an inner widget; a null
// owner gives a dialog with no parent.
TfrmFormUseWndParent::TfrmFormUseWndParent(QWidget *owner) : QDialog(owner ? owner->window() : nullptr) {}

bool InputString(QWidget *owner, const QString &caption, const QString &prompt, QString &value) {
    TfrmFormUseWndParent dlg(owner);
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
    // On cancel, `value` keeps what the caller passed in and false is returned.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = edt->text();
    return true;
}

void ShowWarning(QWidget *owner, const QString &text) {
    QMessageBox box(QMessageBox::Warning, Interaction::applicationTitle(), displayText(text), QMessageBox::Ok,
                    owner ? owner->window() : nullptr);
    box.exec();
}

} // namespace kelbra
