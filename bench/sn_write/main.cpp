// SPDX-License-Identifier: GPL-3.0-or-later
// bench-sn-write: when the entries of automatic serial-number writing reach the line.
//
// The real window and serial port write to a pseudo-terminal whose other end is read here; each
// 14-byte write request is timed from the click of "自动写入" to its last byte arriving, and
// answered as a module would. Prints one line per entry and round.

#include "form/dialogs.h"
#include "form/form.h"
#include "link/qserial_port_link.h"
#include "main_window.h"
#include "module/replies.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Message boxes are recorded, never shown; the import takes the list file prepared here.
class ScriptedDialogs : public Dialogs {
public:
    QString openAnswer;
    QStringList texts;
    void message(const QString& text, const QString&, Buttons, Icon) override { texts << text; }
    std::optional<QString> showOpen(const CommonDialog&) override { return openAnswer; }
};

} // namespace

// Each round clicks the write button, waits for a new message, then prints each request's arrival
// against a 2000 ms pace and the round's last message; the worst deviation over all rounds is
// printed last.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Times automatic serial-number writing on the line.");
    parser.addHelpOption();
    const QCommandLineOption entriesOption("entries", "Entries in the list (default 3).", "n", "3");
    const QCommandLineOption roundsOption("rounds", "Rounds of automatic writing (default 3).", "n", "3");
    parser.addOptions({entriesOption, roundsOption});
    parser.process(app);
    // A non-numeric or negative value reads as 0 or less, and is raised to 1.
    const int entries = std::max(1, parser.value(entriesOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Raw mode lets reply bytes pass unchanged, and non-blocking lets the read loop below stop
    // once the master is drained instead of waiting.
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The window opens COM4, which this variable points at the pseudo-terminal's slave path;
    // comm.set below names port 4.
    qputenv("KR7300_COM4", name);

    QTemporaryDir directory;
    QFile settings(directory.filePath("comm.set"));
    settings.open(QIODevice::WriteOnly);
    settings.write("4,19200\r\n");
    settings.close();
    QFile list(directory.filePath("list.txt"));
    list.open(QIODevice::WriteOnly);
    // The list is a count line, then one quoted line per entry whose second byte is its index in
    // two uppercase hex digits, e.g. entry 10 gives "28 0A 6B 1D 4E 0A 00 C5".
    list.write(QByteArray::number(entries) + "\r\n");
    for (int i = 1; i <= entries; ++i)
        list.write(QStringLiteral("\"28 %1 6B 1D 4E 0A 00 C5\"\r\n")
                       .arg(i, 2, 16, QChar(u'0'))
                       .toUpper()
                       .toLatin1());
    list.close();

    QSerialPortLink link;
    ScriptedDialogs dialogs;
    dialogs.openAnswer = list.fileName();
    MainWindow window(directory.path(), link, dialogs);
    Form& form = window.form();
    form.show();
    if (!link.portOpen()) {
        std::fprintf(stderr, "the tool did not open %s\n", name);
        return 1;
    }
    // The import reads the list through ScriptedDialogs::showOpen, which answers with the list's
    // path, so no dialog waits.
    QTest::mouseClick(form.cmdOpenFile, Qt::LeftButton);

    QElapsedTimer clock;
    QByteArray line;
    QList<double> arrivals;
    QSocketNotifier notifier(master, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            line.append(buffer, n);
        // Requests are cut into fixed 14-byte chunks, so a partial request stays in line until the
        // next read completes it; each chunk is stamped with ms since the click.
        while (line.size() >= 14) {
            arrivals << clock.nsecsElapsed() / 1e6;
            const QByteArray request = line.left(14);
            line.remove(0, 14);
            // Confirm as the module does: the stored number echoed under 22 08.
            const RequestReading reading = readRequest(request);
            const auto* write =
                reading.request ? std::get_if<SerialNumberWriteRequest>(&*reading.request) : nullptr;
            // Requests that are not serial-number writes are still counted in arrivals but get no
            // reply.
            if (!write)
                continue;
            const QByteArray reply =
                buildReply(SerialNumberReply{write->address, kFunctionSerialNumberStore, write->serial});
            if (::write(master, reply.constData(), size_t(reply.size())) < 0)
                std::perror("write");
        }
    });

    std::printf("automatic writing of %d entries, %d rounds; offset of each request's last byte on the "
                "line after the click\n",
                entries, rounds);
    double worst = 0;
    for (int round = 1; round <= rounds; ++round) {
        arrivals.clear();
        line.clear();
        // A round ends when a message beyond this count appears, within 2000 ms per entry plus two
        // spare, e.g. 3 entries allow 10000 ms.
        const qsizetype messages = dialogs.texts.size();
        clock.start();
        QTest::mouseClick(form.cmdWriteAllSn, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return dialogs.texts.size() > messages; }, 2000 * (entries + 2)))
            std::printf("round %d: no \"操作结束\" in time\n", round);
        // This wait lets the reply to the final request be written and read before the figures are
        // printed.
        QTest::qWait(200); // the last confirmation
        for (qsizetype i = 0; i < arrivals.size(); ++i) {
            // Request i+1 is expected at 2000 ms × (i+1), e.g. the third at 6000 ms; worst keeps
            // the largest absolute gap across every round.
            const double expected = 2000.0 * double(i + 1);
            worst = std::max(worst, std::abs(arrivals[i] - expected));
            std::printf("round %d entry %lld: %9.1f ms (%+6.1f ms)\n", round, qlonglong(i + 1), arrivals[i],
                        arrivals[i] - expected);
        }
        std::printf("round %d: %lld requests, last message \"%s\"\n", round, qlonglong(arrivals.size()),
                    qPrintable(dialogs.texts.value(dialogs.texts.size() - 1)));
    }
    std::printf("largest deviation from 2000 ms x n: %.1f ms\n", worst);
    ::close(slave);
    ::close(master);
    return 0;
}
