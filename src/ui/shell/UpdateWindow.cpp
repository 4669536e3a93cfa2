/*
 * Builds a fixed-size modal window that offers the store upgrade after the program version
 * changed. It has a header with the target and current versions and a start button, a coloured
 * strip, and a lower panel with either a help page or the text of Changes.txt. The
 * flgAdvancedCanges argument picks that panel content and also decides whether the strip sits
 * above the header or between the header and the panel. The button runs ProgramUpdate with the
 * session, registry and interaction given to the constructor, and the window closes with accept
 * only when that update reports success.
 */
#include "shell/UpdateWindow.h"

#include "shell/HelpWindow.h"
#include "startup/ProgramUpdate.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kelbra {

UpdateWindow::UpdateWindow(StoreSession &ds, StoreRegistry &master, Interaction &ui, bool flgAdvancedCanges,
                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_ds(ds), m_master(master),
      m_ui(ui) {
    setObjectName(QStringLiteral("frmUpdate"));
    setWindowTitle(QStringLiteral("Обновление программы"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto *top = new QWidget(this);
    top->setAutoFillBackground(true);
    QPalette pal = top->palette();
    pal.setColor(QPalette::Window, Qt::white);
    top->setPalette(pal);
    auto *topLay = new QHBoxLayout(top);
    auto *picture = new QLabel(top);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    topLay->addWidget(picture, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    // The target version is the running program's version. The current one comes from the stored
    // ProgramVersion setting and shows empty if the key is missing.
    lblDestVersion = new QLabel(QStringLiteral("Обновление до версии ") + StoreSession::getVersion(), top);
    lblDestVersion->setObjectName(QStringLiteral("lblDestVersion"));
    QFont bold = lblDestVersion->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    lblDestVersion->setFont(bold);
    const QString curr = ds.iniFile().value(key::ProgramVersion).toString();
    lblSourceVersion = new QLabel(QStringLiteral("Текущая версия программы: ") + curr, top);
    lblSourceVersion->setObjectName(QStringLiteral("lblSourceVersion"));
    lines->addWidget(lblDestVersion);
    lines->addWidget(lblSourceVersion);
    lines->addSpacing(8);
    for (const char *t : {"Версия программы изменилась.", "Необходимо произвести её обновление.",
                          "Это может занять некоторое время."})
        lines->addWidget(new QLabel(QString::fromUtf8(t), top));
    btnUpdate = new QPushButton(QStringLiteral("Начать обновление..."), top);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    lines->addWidget(btnUpdate, 0, Qt::AlignLeft);
    topLay->addLayout(lines, 1);
    lay->addWidget(top);

    pnlCover = new QLabel(QStringLiteral("  Новые возможности версии"), this);
    pnlCover->setObjectName(QStringLiteral("pnlCover"));
    // The height is the style's title bar height plus 4 pixels, so the strip looks like a caption
    // bar.
    pnlCover->setFixedHeight(style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4);
    pnlCover->setAutoFillBackground(true);
    QPalette cover = pnlCover->palette();
    cover.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
    cover.setColor(QPalette::WindowText, Qt::white);
    pnlCover->setPalette(cover);
    QFont coverFont = pnlCover->font();
    coverFont.setBold(true);
    pnlCover->setFont(coverFont);
    pnlHelpViewer = new QWidget(this);
    pnlHelpViewer->setObjectName(QStringLiteral("pnlHelpViewer"));
    auto *helpLay = new QVBoxLayout(pnlHelpViewer);
    helpLay->setContentsMargins(0, 0, 0, 0);
    // With flgAdvancedCanges the strip goes below the header and the help page fills the panel.
    // Otherwise the panel shows the plain text of Changes.txt and the strip is inserted at index
    // 0, above the header.
    if (flgAdvancedCanges) {
        lay->addWidget(pnlCover);
        helpBrowser = new HelpBrowser(pnlHelpViewer);
        helpLay->addWidget(helpBrowser);
        helpBrowser->showPage(AppPaths::helpFile(),
                              helpPageOfTopic(QStringLiteral("::/appendix/update.htm>update_info")));
    } else {
        auto *text = new QPlainTextEdit(pnlHelpViewer);
        text->setReadOnly(true);
        QFile f(AppPaths::inFolder(QStringLiteral("Changes.txt")));
        // If the file cannot be opened, the text box stays empty and no error is reported.
        if (f.open(QIODevice::ReadOnly))
            text->setPlainText(QString::fromUtf8(f.readAll()));
        helpLay->addWidget(text);
        lay->insertWidget(0, pnlCover);
    }
    lay->addWidget(pnlHelpViewer, 1);
    setFixedSize(560, 480);
    connect(btnUpdate, &QPushButton::clicked, this, &UpdateWindow::btnUpdateClick);
}

void UpdateWindow::keyPressEvent(QKeyEvent *e) {
    // Swallowing Escape stops QDialog from rejecting the window.
    if (e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
}

void UpdateWindow::btnUpdateClick() {
    try {
        ProgramUpdate update(m_ds, m_master, m_ui);
        // Both flags are passed as true and the start version is read from settings. A false
        // result keeps the window open for another try.
        if (update.updateDB(true, true, update.startVersionFromSettings()))
            accept();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e)); // the window stays; pressing again starts over
    }
}

} // namespace kelbra
