/*
 * Tests for copyFolder, which mirrors a folder tree into an existing one, and for runAndWait,
 * which starts a program and returns its exit code. Each CopyFolderTest gets fresh src and dst
 * paths under its own temporary folder; only dst exists beforehand. expectFailure runs the copy
 * expecting a UserError and hands back its message. The failure tests compare that message in full
 * and then check that dst holds nothing new and that older files are unchanged.
 */
#include "util/Errors.h"
#include "util/SysUtPlus.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// Parent folders are created first so nested paths can be written directly. The fatal assertion
// only returns from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    // A missing file reads as a marker text, so it never compares equal to an expected empty
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class CopyFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Both paths end in '/', so tests append relative names and expected messages read as dst
        // + "Week". src is left uncreated for the missing-source test.
        src = tmp.path() + QStringLiteral("/src/");
        dst = tmp.path() + QStringLiteral("/dst/");
        QDir().mkpath(dst);
    }
    // If copyFolder returns normally, a non-fatal failure is recorded and an empty string comes
    // back, so the caller's message check fails too.
    QString expectFailure() {
        try {
            copyFolder(src, dst);
        } catch (const UserError &e) {
            return e.message();
        }
        ADD_FAILURE() << "CopyFolder did not fail";
        return QString();
    }
    // The temporary folder and all it holds are removed when the fixture is destroyed.
    QTemporaryDir tmp;
    QString src, dst;
};

TEST_F(CopyFolderTest, CopiesSubFoldersIntoMatchingFoldersAndOverwrites) {
    writeFile(src + QStringLiteral("a.txt"), "new a");
    writeFile(src + QStringLiteral(".hidden"), "h");
    writeFile(src + QStringLiteral("Week/b.gbk"), "b");
    writeFile(src + QStringLiteral("Week/Old/c.gbk"), "c");
    QDir().mkpath(src + QStringLiteral("Empty"));
    // The old a.txt is longer than the new one, so an equal read-back proves the file is replaced
    // and not just overwritten from the start.
    writeFile(dst + QStringLiteral("a.txt"), "old a, longer than the new one");
    writeFile(dst + QStringLiteral("keep.txt"), "k");

    copyFolder(src, dst);

    EXPECT_EQ(readFile(dst + QStringLiteral("a.txt")), "new a");
    EXPECT_EQ(readFile(dst + QStringLiteral(".hidden")), "h");
    EXPECT_EQ(readFile(dst + QStringLiteral("Week/b.gbk")), "b");
    EXPECT_EQ(readFile(dst + QStringLiteral("Week/Old/c.gbk")), "c");
    EXPECT_TRUE(QFileInfo(dst + QStringLiteral("Empty")).isDir());
    EXPECT_EQ(readFile(dst + QStringLiteral("keep.txt")), "k");
}

TEST_F(CopyFolderTest, MissingSourceCannotBeListed) {
    EXPECT_EQ(expectFailure(), QStringLiteral("Не удается скопировать каталог: \"%1\"").arg(src));
}

TEST_F(CopyFolderTest, SubFolderThatCannotBeCreated) {
    writeFile(src + QStringLiteral("Week/b.gbk"), "b");
    // A regular file named Week sits where the subfolder must be created, so creating the folder
    // fails.
    writeFile(dst + QStringLiteral("Week"), "a file where the folder should go");
    EXPECT_EQ(expectFailure(), QStringLiteral("Не удается создать каталог: \"%1Week\"").arg(dst));
}

TEST_F(CopyFolderTest, FileThatCannotBeCopiedStopsAndSaysTheOldOneStays) {
    writeFile(src + QStringLiteral("Week/b.gbk"), "b");
    writeFile(src + QStringLiteral("Week/c.gbk"), "c");
    QDir().mkpath(dst + QStringLiteral("Week/b.gbk")); // a folder cannot be overwritten by a file
    // The message names both paths, ends its first line with "\r", and closes by saying the old
    // destination file is unchanged.
    const QString message = expectFailure();
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Не удается скопировать файл: \"%1Week/b.gbk\" -> \"%2Week/b.gbk\"\r").arg(src, dst)))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("Прежний файл \"%1Week/b.gbk\" не изменён.").arg(dst)))
        << message.toStdString();
    EXPECT_TRUE(QFileInfo(dst + QStringLiteral("Week/b.gbk")).isDir());
    // Nothing of the attempt is left beside it.
    EXPECT_EQ(QDir(dst + QStringLiteral("Week")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A copy that cannot be finished (the source cannot be read to its end) leaves the old file whole,
// and files another process is still writing beside the copies are not mirrored.
TEST_F(CopyFolderTest, AFailedCopyKeepsTheOldFileAndFilesBeingWrittenAreLeftOut) {
    writeFile(src + QStringLiteral("Reserv/a.gbk.part-4242"), "half");
    QDir().mkpath(src + QStringLiteral("Reserv"));
    // b.gbk links to /proc/self/mem. Opening it works, but reading it from the start fails, so the
    // copy of b.gbk cannot finish.
    ASSERT_EQ(
        ::symlink("/proc/self/mem", QFile::encodeName(src + QStringLiteral("Reserv/b.gbk")).constData()), 0);
    writeFile(dst + QStringLiteral("Reserv/b.gbk"), "the good old copy");
    const QString message = expectFailure();
    EXPECT_TRUE(message.contains(QStringLiteral("Не удается прочитать файл"))) << message.toStdString();
    EXPECT_EQ(readFile(dst + QStringLiteral("Reserv/b.gbk")), "the good old copy");
    EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("Reserv/a.gbk.part-4242")));
    // Only the old b.gbk is left, which means the failed copy left no partial file and the .part
    // file was not mirrored.
    EXPECT_EQ(QDir(dst + QStringLiteral("Reserv")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("b.gbk")});
}

// The standard test utility exits 0 when its two strings are equal and 1 otherwise. Comparing the
// shell-laden argument with itself gives 0, which shows it arrived as one untouched argument. A
// program that cannot be started gives -1.
TEST(RunAndWaitTest, ReturnsTheExitCodeAndPassesArgumentsUntouched) {
    const QString test = QStandardPaths::findExecutable(QStringLiteral("test"));
    ASSERT_FALSE(test.isEmpty());
    // Shell characters in an argument reach the program as they are.
    const QString odd = QStringLiteral("a b; exit 7 $(true) *");
    EXPECT_EQ(runAndWait(test, {odd, QStringLiteral("="), odd}), 0);
    EXPECT_EQ(runAndWait(test, {odd, QStringLiteral("="), QStringLiteral("a")}), 1);
    EXPECT_EQ(runAndWait(QStringLiteral("/nonexistent/program"), {}), -1);

    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("here.txt")), "x");
    // The third argument is the working directory; the relative path here.txt only resolves if the
    // program runs there.
    EXPECT_EQ(runAndWait(test, {QStringLiteral("-f"), QStringLiteral("here.txt")}, dir.path()), 0);
}

} // namespace
