#include "util/AppPaths.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    kelbra::AppPaths::init(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QMessageBox::information(nullptr, QStringLiteral("kelbra"),
                             QStringLiteral("Главное окно ещё не готово: пользуйтесь kelbra-cli."));
    return 0;
}
