#include "util/ChildProcess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kelbra {

namespace {

void markCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Kernels before 5.11 have no close_range(CLOEXEC): read /proc/self/fd with the raw system
// call (opendir allocates, which is not allowed here). The buffer is small on purpose: QProcess
// runs the modifier in a vfork-like child on little stack, and a 4 KB buffer here crashed the
// parent under Qt 6.4.
bool markThroughProc() {
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    struct Dirent64 {
        ino64_t d_ino;
        off64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
    };
    alignas(8) char buf[512];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0)
            break;
        for (long off = 0; off < n;) {
            const auto *e = reinterpret_cast<const Dirent64 *>(buf + off);
            off += e->d_reclen;
            int fd = 0;
            const char *p = e->d_name;
            if (*p < '0' || *p > '9')
                continue; // "." and ".."
            for (; *p >= '0' && *p <= '9'; ++p)
                fd = fd * 10 + (*p - '0');
            if (fd > 2 && fd != dir)
                markCloseOnExec(fd);
        }
    }
    ::close(dir);
    return true;
}

} // namespace

void markInheritedFilesCloseOnExec() noexcept {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    if (markThroughProc())
        return;
    // No /proc either: every descriptor number the limit allows.
    struct rlimit lim {};
    const rlim_t top =
        ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY ? lim.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < top; ++fd)
        markCloseOnExec(int(fd));
}

void keepFilesFromChild(QProcess &process) {
    process.setChildProcessModifier(&markInheritedFilesCloseOnExec);
}

namespace {
std::vector<QByteArray> argvBytes(const QStringList &argvList) {
    std::vector<QByteArray> bytes;
    for (const QString &a : argvList)
        bytes.push_back(QFile::encodeName(a));
    return bytes;
}

std::vector<char *> argvPointers(std::vector<QByteArray> &bytes) {
    std::vector<char *> argv;
    for (auto &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    return argv;
}

// What the detached start reports back through its pipe.
struct DetachedReport {
    enum Kind : int { Started, ForkFailed, ExecFailed } kind;
    int value; // the pid, or errno
};
} // namespace

bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid) {
    // Qt 6.4's startDetached does not run a child process modifier, so the double fork is ours.
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    std::vector<QByteArray> bytes = argvBytes(QStringList{path} + arguments);
    std::vector<char *> argv = argvPointers(bytes);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        // A session of its own, then orphaned to init: nothing of ours (the terminal, the
        // process group, our exit) reaches the started program.
        ::setsid();
        const pid_t child = ::fork();
        if (child != 0) {
            const DetachedReport r{child > 0 ? DetachedReport::Started : DetachedReport::ForkFailed,
                                   child > 0 ? child : errno};
            (void)!::write(report[1], &r, sizeof r);
            ::_exit(0);
        }
        ::signal(SIGPIPE, SIG_DFL); // as QProcess does: the program gets the default it expects
        markInheritedFilesCloseOnExec();
        ::execv(argv[0], argv.data());
        const DetachedReport r{DetachedReport::ExecFailed, errno};
        (void)!::write(report[1], &r, sizeof r);
        ::_exit(127);
    }
    ::close(report[1]);
    // The middle process reports the pid; the program's exec closes the pipe unless it failed.
    bool started = false;
    qint64 startedPid = 0;
    DetachedReport r{};
    for (;;) {
        const ssize_t n = ::read(report[0], &r, sizeof r);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof r))
            break;
        if (r.kind == DetachedReport::Started) {
            started = true;
            startedPid = r.value;
        } else {
            started = false;
            break;
        }
    }
    ::close(report[0]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (started && pid)
        *pid = startedPid;
    return started;
}

pid_t startBoundChild(const QStringList &argvList, const QString &outputFile) {
    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    std::vector<QByteArray> bytes = argvBytes(argvList);
    std::vector<char *> argv = argvPointers(bytes);
    const QByteArray logPath = QFile::encodeName(outputFile);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) // the parent ended before the line above took effect
        ::_exit(127);
    ::setpgid(0, 0);
    const int fd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    markInheritedFilesCloseOnExec();
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

} // namespace kelbra
