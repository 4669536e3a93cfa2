/*
 * Title storage, the shorthand message calls and line-break conversion for Interaction.
 */
#include "util/Interaction.h"

namespace kelbra {

namespace {
QString &titleStorage() {
    // A function-local static is built on first use, so the title is ready even for calls made
    // during static initialisation.
    static QString title = QStringLiteral("kelbra");
    return title;
}
} // namespace

QString Interaction::applicationTitle() { return titleStorage(); }
void Interaction::setApplicationTitle(const QString &title) { titleStorage() = title; }

void Interaction::information(const QString &text) { message(applicationTitle(), text, MsgIcon::Information); }
void Interaction::warning(const QString &text) { message(applicationTitle(), text, MsgIcon::Warning); }
void Interaction::error(const QString &text) { message(errorCaption(), text, MsgIcon::Error); }

QString errorCaption() { return QStringLiteral("Ошибка"); }

QString displayText(const QString &text) {
    QString t = text;
    // CRLF is replaced first so it becomes one break, not two: "a\r\nb\rc" gives "a\nb\nc".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

} // namespace kelbra
