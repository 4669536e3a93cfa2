/*
 * Builds Qt's own file dialog for opening files, saving one, or choosing a folder. Each kind goes
 * through prepare, which puts a proxy over the dialog's file model, widens the dialog and sets
 * Russian labels. The proxy rewrites the size, type and date columns in Russian whatever the
 * process locale is, with sizes taken from fileSizeText.
 */
#include "util/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace kelbra {

namespace {

// The columns of Qt's file system model: name, size, type, date modified.
enum { kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

// Changes only the display role of the size, type and date columns; every other role and column
// passes through.
class RussianFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // Without a file system model underneath, there is no file info to build the texts from,
        // so the cell is left as Qt gives it.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files)
            return QIdentityProxyModel::data(index, role);
        // The file info lookup needs the source model's index, not the proxy's.
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
        case kSizeColumn:
            return info.isDir() ? QString() : fileSizeText(info.size());
        case kTypeColumn:
            if (info.isDir())
                return QStringLiteral("Папка");
            // "report.pdf" gives "Файл PDF"; a name with no suffix gives "Файл".
            return info.suffix().isEmpty() ? QStringLiteral("Файл")
                                           : QStringLiteral("Файл ") + info.suffix().toUpper();
        case kDateColumn:
            return info.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

void prepare(QFileDialog &dlg) {
    // The proxy model and these labels take effect only in Qt's own dialog, not in a native one.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setProxyModel(new RussianFileColumns(&dlg));
    // Room for the names, and the size, type and date columns as wide as their texts.
    dlg.resize(qMax(dlg.width(), 860), qMax(dlg.height(), 520));
    // Without a details view the columns keep their default resizing.
    if (auto *details = dlg.findChild<QTreeView *>())
        for (int c = kSizeColumn; c <= kDateColumn; ++c)
            details->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The accept label follows the accept mode, so callers set the mode before calling prepare.
    dlg.setLabelText(QFileDialog::Accept, dlg.acceptMode() == QFileDialog::AcceptSave
                                              ? QStringLiteral("Сохранить")
                                              : QStringLiteral("Открыть"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
}

} // namespace

QString fileSizeText(qint64 bytes) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" байт");
    const char *const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // The unit index stops at 3, so sizes beyond that stay in ТБ with large numbers.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // The Russian locale writes a comma as the decimal separator.
    return ru.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

QStringList chooseOpenFiles(QWidget *parent, const QString &caption, const QString &folder,
                            const QString &filter, bool multiple) {
    QFileDialog dlg(parent, caption, folder, filter);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    prepare(dlg);
    // A cancelled dialog returns an empty list.
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles() : QStringList();
}

QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter) {
    QFileDialog dlg(parent, caption, start, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    prepare(dlg);
    // value(0) gives an empty string when nothing was selected.
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

QString chooseExistingFolder(QWidget *parent, const QString &caption, const QString &folder) {
    QFileDialog dlg(parent, caption, folder);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    prepare(dlg);
    // Overrides the "Открыть" label that prepare set.
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать папку"));
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

} // namespace kelbra
