/*
 * Builds the start-up splash and the About dialog from the same labels: the program name in large
 * bold, the name with its version, the build line and a mode line. Both are frameless, with a
 * white background and a one-pixel grey border, and both are centred on the primary screen. The
 * splash gets its mode line later through setModeLine; the About dialog takes it at construction
 * and closes with OK.
 */
#include "shell/SplashWindow.h"

#include "shell/MainWindowBase.h"
#include "store/StoreSession.h"
#include "util/AppPaths.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace kelbra {

namespace {
void whiteBackground(QWidget *w) {
    // Without auto-fill the palette's Window colour is not painted, and the white would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

void centreOnDesktop(QWidget *w) {
    // With no primary screen the window stays where it is.
    if (QScreen *s = QApplication::primaryScreen())
        w->move(s->availableGeometry().center() - w->rect().center());
}
} // namespace

SplashWindow::SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    whiteBackground(this);
    // The #frmSplash selector limits the border to the window itself, not its child labels.
    setStyleSheet(QStringLiteral("#frmSplash { border: 1px solid #808080; }"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 24, 24, 24);
    const QString name = AppPaths::programName();
    lblProgramName = new QLabel(name, this);
    QFont big = lblProgramName->font();
    big.setPointSize(26);
    big.setBold(true);
    lblProgramName->setFont(big);
    lblDetailedProgramName = new QLabel(name + QLatin1Char(' ') + StoreSession::getVersion(), this);
    lblBuild = new QLabel(MainWindowBase::buildLine(), this);
    // Stays empty until setModeLine is called.
    lblMasterClient = new QLabel(QString(), this);
    lblMasterClient->setObjectName(QStringLiteral("lblMasterClient"));
    for (QLabel *l : {lblProgramName, lblDetailedProgramName, lblBuild, lblMasterClient})
        lay->addWidget(l);
    resize(420, 200);
    centreOnDesktop(this);
}

void SplashWindow::setModeLine(const QString &line) {
    lblMasterClient->setText(line);
    // repaint() paints at once rather than waiting for the event loop, so the line shows even
    // while start-up work keeps the loop busy.
    repaint();
}

AboutDialog::AboutDialog(const QString &modeLine, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmAboutNew"));
    whiteBackground(this);
    setStyleSheet(QStringLiteral("#frmAboutNew { border: 1px solid #808080; }"));
    auto *row = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    const QString name = AppPaths::programName();
    lblProgramName = new QLabel(name, this);
    lblProgramName->setObjectName(QStringLiteral("lblProgramName"));
    QFont big = lblProgramName->font();
    big.setBold(true);
    // Names longer than four characters get 26 points; shorter ones get DesignPointSize.
    big.setPointSize(name.size() > 4 ? 26 : DesignPointSize);
    lblProgramName->setFont(big);
    lblDetailedProgramName = new QLabel(name + QLatin1Char(' ') + StoreSession::getVersion(), this);
    lblDetailedProgramName->setObjectName(QStringLiteral("lblDetailedProgramName"));
    lblBuild = new QLabel(MainWindowBase::buildLine(), this);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));
    lblMasterClient = new QLabel(modeLine, this);
    lblMasterClient->setObjectName(QStringLiteral("lblMasterClient"));
    for (QLabel *l : {lblProgramName, lblDetailedProgramName, lblBuild, lblMasterClient})
        left->addWidget(l);
    left->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    left->addWidget(ok, 0, Qt::AlignLeft);
    row->addLayout(left, 1);
    auto *picture = new QLabel(this);
    // The picture is the style's standard computer icon at 128 by 128.
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(128, 128));
    row->addWidget(picture, 1, Qt::AlignCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(520, 260);
    centreOnDesktop(this);
}

} // namespace kelbra
