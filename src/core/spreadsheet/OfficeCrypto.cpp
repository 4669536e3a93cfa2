#include "spreadsheet/OfficeCrypto.h"

#include <QFileInfo>

namespace kelbra::xl {

PasswordRequired::PasswordRequired(const QString &path)
    : SpreadsheetError(QStringLiteral("Файл защищён паролем: %1").arg(QFileInfo(path).fileName())) {}

QString defaultWorkbookPassword() { return QStringLiteral("VelvetSweatshop"); }

std::unique_ptr<BiffDecryptor> biffDecryptor(const QByteArray &, int, const QString &) {
    throw SpreadsheetError(QStringLiteral("Расшифровка книг Excel ещё не поддерживается"));
}

QByteArray decryptOoxmlPackage(const QByteArray &, const QByteArray &, const QString &) {
    throw SpreadsheetError(QStringLiteral("Расшифровка книг Excel ещё не поддерживается"));
}

} // namespace kelbra::xl
