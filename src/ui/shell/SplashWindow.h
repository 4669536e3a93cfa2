#pragma once
// The splash window of the start-up and the about box: program name, version, build line and
// the working mode.
#include <QDialog>
#include <QWidget>

class QLabel;

namespace kelbra {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    SplashWindow();
    void setModeLine(const QString &line);
    QLabel *lblProgramName;
    QLabel *lblDetailedProgramName;
    QLabel *lblBuild;
    QLabel *lblMasterClient;
};

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString &modeLine, QWidget *owner);
    QLabel *lblProgramName;
    QLabel *lblDetailedProgramName;
    QLabel *lblBuild;
    QLabel *lblMasterClient;
    static constexpr int DesignPointSize = 20;
};

} // namespace kelbra
