#pragma once
// A PDF read back as text by poppler's pdftotext -layout: one string per page, each line with
// its runs of blanks made one, so that tests compare what is printed, not how far apart.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace kelbra::test {

struct PdfPages {
    std::vector<QStringList> pages; // the lines of each page, simplified, empty ones left out

    QStringList all() const {
        QStringList r;
        for (const QStringList &p : pages)
            r += p;
        return r;
    }
    // The lines holding `text` (simplified the same way).
    QStringList linesWith(const QString &text) const {
        QStringList r;
        for (const QString &l : all())
            if (l.contains(text.simplified()))
                r << l;
        return r;
    }
    bool has(const QString &text) const { return !linesWith(text).isEmpty(); }
};

inline PdfPages readPdf(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    PdfPages r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return r;
    }
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast(); // after the last page's form feed
    for (const QString &page : pages) {
        QStringList lines;
        for (const QString &l : page.split(QLatin1Char('\n')))
            if (!l.trimmed().isEmpty())
                lines << l.simplified();
        r.pages.push_back(lines);
    }
    return r;
}

} // namespace kelbra::test
