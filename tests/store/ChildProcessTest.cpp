// Programs the program starts must not hold the store's database file open: the embedded
// engine has it open in this process, and a child that inherited it kept the store locked.
#include "util/ChildProcess.h"
#include "TestSupport.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/SysUtPlus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace kelbra;

namespace {
// What the descriptors of `fdDir` point at, one target a line.
QString openFiles(const QString &fdDir) {
    QStringList targets;
    for (const QString &name : QDir(fdDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        targets << QFile::symLinkTarget(fdDir + QLatin1Char('/') + name);
    return targets.join(QLatin1Char('\n'));
}

QString waitForFile(const QString &file) {
    test::waitUntil([&] { return QFileInfo::exists(file); });
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}
} // namespace

TEST(ChildProcessTest, StartedProgramsDoNotInheritTheOpenStore) {
    test::TempHome home;
    const QString store = home.file(QStringLiteral("Kelbra1.fdb"));
    StoreSession ds;
    test::ScriptedInteraction ui;
    createStoreDatabase(ds, store, ui);
    ds.connect(store);
    const QString storeFile = QFileInfo(store).canonicalFilePath();
    ASSERT_TRUE(openFiles(QStringLiteral("/proc/self/fd")).contains(storeFile)); // the engine holds it here

    // Each way lists the started program's descriptors into a file (written aside, then moved
    // into place, so that a detached run is read only once complete).
    const auto listing = [&](const char *name) {
        const QString out = home.file(QLatin1String(name));
        return QStringList{QStringLiteral("-c"),
                           QStringLiteral("ls -l /proc/self/fd > \"$0.part\" && mv \"$0.part\" \"$0\""), out};
    };
    const struct {
        const char *name;
        std::function<void(const QStringList &)> start;
    } ways[] = {
        {"bound child (the office)",
         [&](const QStringList &args) {
             const pid_t pid = startBoundChild(QStringList{QStringLiteral("/bin/sh")} + args,
                                               home.file(QStringLiteral("child.log")));
             ASSERT_GT(pid, 0);
             int status = 0;
             ASSERT_EQ(waitpid(pid, &status, 0), pid);
         }},
        {"waited for (setfacl)",
         [&](const QStringList &args) {
             EXPECT_EQ(runAndWait(QStringLiteral("/bin/sh"), args, QString()), 0);
         }},
        {"detached (a new instance)",
         [&](const QStringList &args) {
             EXPECT_TRUE(startDetachedProgram(QStringLiteral("/bin/sh"), args));
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        const QStringList args = listing(way.name);
        way.start(args);
        const QString fds = waitForFile(args.last());
        EXPECT_TRUE(fds.contains(QStringLiteral(" 1 -> "))) << fds.toStdString(); // the listing is there
        EXPECT_FALSE(fds.contains(storeFile)) << fds.toStdString();
    }
    EXPECT_FALSE(startDetachedProgram(home.file(QStringLiteral("no-such-program")), {}));
    ds.dbMain().disconnect();
}
