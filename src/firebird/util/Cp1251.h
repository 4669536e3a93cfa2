#pragma once
// The store's character set is WIN1251: text crosses the database boundary through these two.
// Characters outside Windows-1251 become '?' instead of failing.
#include <QByteArray>
#include <QString>

namespace kelbra {

QByteArray toCp1251(const QString &text);
QString fromCp1251(const QByteArray &bytes);
QString fromCp1251(const char *data, qsizetype size);
bool isCp1251Char(QChar c);

} // namespace kelbra
