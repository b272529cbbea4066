// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d-sim: a KR7300D temperature module on a pseudo-terminal or behind a device server on
// 127.0.0.1, for tests and bench work.

#include "line.h"
#include "module.h"
#include "options.h"
#include "pty.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Replaces an old symlink at `path`, never a regular file.
bool makeLink(const QString& path, const QString& target) {
    const QByteArray link = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    // The link is tried first as is; if anything already occupies the path, symlink fails with
    // EEXIST.
    if (::symlink(to.constData(), link.constData()) == 0)
        return true;
    // Only an existing symlink is replaced. A regular file or directory at the path, or any error
    // other than EEXIST, makes the call fail.
    if (errno != EEXIST || QFileInfo(path).isSymLink() == false)
        return false;
    return ::unlink(link.constData()) == 0 && ::symlink(to.constData(), link.constData()) == 0;
}

// Removes the link only while it still leads to our device.
void removeLink(const QString& path, const QString& target) {
    // The link's target is compared with the device's absolute path. A link that has since been
    // pointed elsewhere, for example by another simulator's makeLink, is left in place.
    if (QFileInfo(path).isSymLink() &&
        QFileInfo(path).symLinkTarget() == QFileInfo(target).absoluteFilePath())
        ::unlink(QFile::encodeName(path).constData());
}

// A listening socket on 127.0.0.1 only (port 0: a free one); its port in `*bound`.
int listenOnLoopback(int port, int* bound, QString* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QStringLiteral("socket: %1").arg(std::strerror(errno));
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port. getsockname below reads back the port that was
    // actually bound.
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = QStringLiteral("127.0.0.1:%1: %2").arg(port).arg(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

} // namespace

int main(int argc, char* argv[]) {
    // Termination signals are read from a descriptor in the loop, so the link is always removed.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // The signals are blocked before QCoreApplication exists, so any thread started later inherits
    // the mask. They then queue for the signalfd read in run() and do not end the process, which
    // lets main() reach its cleanup code.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    // A connection the tool has closed makes write() fail with EPIPE, which run() logs, rather
    // than ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Reply bytes are paced in fractions of a millisecond; the default 50 us timer slack is coarse.
    prctl(PR_SET_TIMERSLACK, 1UL);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kr7300d-sim");
    int exitCode = 0;
    // When parsing ends the run (no options are returned), exitCode already holds the code to
    // return.
    const std::optional<SimOptions> options = parseOptions(QCoreApplication::arguments(), &exitCode);
    if (!options)
        return exitCode;

    const int signalFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        std::fprintf(stderr, "kr7300d-sim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    QString error;
    std::vector<SimulatedModule> modules;
    for (const ModuleConfig& config : options->modules)
        modules.emplace_back(config);
    // Behind a device server there is no terminal, so LineSimulator gets -1 as its master.
    if (options->network.kind != NetworkConfig::Kind::None) {
        if (!options->link.isEmpty()) {
            std::fprintf(stderr, "kr7300d-sim: --link names a terminal; a device server has none\n");
            return 2;
        }
        int port = 0;
        const int listening = listenOnLoopback(options->network.port, &port, &error);
        if (listening < 0) {
            std::fprintf(stderr, "kr7300d-sim: cannot listen on %s\n", qPrintable(error));
            return 1;
        }
        const bool gateway = options->network.kind == NetworkConfig::Kind::ModbusTcp;
        // The URL is the first line of stdout, which is what SimulatorProcess::start waits for.
        // The flush is needed because stdout to a pipe is fully buffered.
        std::fprintf(stdout, "%s://127.0.0.1:%d\n", gateway ? "mbap" : "tcp", port);
        std::fflush(stdout);
        LineSimulator line(-1, signalFd, modules, options->line);
        line.serveNetwork(listening, options->network);
        const int result = line.run();
        ::close(listening);
        ::close(signalFd);
        return result;
    }
    std::optional<PseudoTerminal> pty = openPseudoTerminal(&error);
    if (!pty) {
        std::fprintf(stderr, "kr7300d-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The link is made before the device path is printed, so anyone waiting on the first line
    // finds the link already in place.
    if (!options->link.isEmpty() && !makeLink(options->link, pty->path)) {
        std::fprintf(stderr, "kr7300d-sim: cannot make the link %s: %s\n", qPrintable(options->link),
                     std::strerror(errno));
        closePseudoTerminal(*pty);
        return 1;
    }
    std::fprintf(stdout, "%s\n", qPrintable(pty->path));
    std::fflush(stdout);

    LineSimulator line(pty->master, signalFd, modules, options->line);
    const int result = line.run();

    // This is reached whenever run() returns, either on a termination signal or on a ppoll error.
    if (!options->link.isEmpty())
        removeLink(options->link, pty->path);
    closePseudoTerminal(*pty);
    ::close(signalFd);
    return result;
}
