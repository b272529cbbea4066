// SPDX-License-Identifier: GPL-3.0-or-later
// --help, the manual page and the texts they share, written from the option table.

#include "cli/answers.h"
#include "cli/invocation.h"
#include "cli/option_table.h"
#include "module/protocol.h"
#include "module/reply_status.h"

#include <utility>

namespace {

// Shared by programHelp, which wraps it as the opening paragraph, and by the DESCRIPTION section
// of manualPage, so the two always say the same.
const char* const kAbout =
    "Talks to KR7300D Modbus RTU temperature modules on a serial line, for test benches and "
    "production lines: finds modules, reads temperatures, reads and changes addresses, identifies "
    "sensors, and reads and writes their serial numbers in the service tool's list files. Every "
    "answer is checked (length, CRC, address, function, exception) before it is used.";

// Printed under Files: in --help and as the FILES section of the manual page.
const char* const kFiles =
    "Without --port and --baud, the port and rate come from the window's comm.set, and COMn leads "
    "where the window's port mapping leads (the variable KR7300_COMn, else ports.map): both are "
    "read beside the programs where that folder is writable, else from ~/.config/kr7300d-tool "
    "where present, else beside the programs.";

// Printed under Ctrl-C: in --help and as the SIGNALS section of the manual page.
const char* const kInterrupting =
    "Ctrl-C (SIGINT) or SIGTERM ends any command at once, and one is enough: the request waiting "
    "for its answer is cancelled and nothing more is sent. read, scan and serials write print what they have "
    "and "
    "exit with the status of what was done, 0 when nothing failed (a scan that found no module "
    "yet: 4): read the count of each status (the poll cancelled gives no record and is not "
    "counted), scan the modules that answered so far (saying it was interrupted), serials write "
    "the entries written, the one whose echo it did not wait for (unconfirmed: the module may have "
    "stored it, serials read shows it, and writing it again does no harm) and where it stopped. "
    "serials read, address, identify and count, which have nothing to show for a part done, say "
    "what they were doing and end as the signal ends a program (130 after Ctrl-C, 143 after "
    "SIGTERM, as the shell reports it): serials read writes no list, address --set may have "
    "changed the address and identify may have stored the sensor's number.";

// Pairs of a command line and what it does. --help prints the line indented by 2 with the text
// wrapped at a margin of 6, and the manual page makes the line a bold tag.
const std::pair<const char*, const char*> kExamples[] = {
    {"kr7300d scan --port /dev/ttyUSB0 --baud all",
     "Find every module on the line at 9600, 19200 and 38400 baud."},
    {"kr7300d read --address 1,7 --polls 100 --every 500 --format csv > run.csv",
     "Poll modules 1 and 7 a hundred times each, every half second, into a CSV file."},
    {"kr7300d read -p /dev/ttyUSB0 -b 19200 -a 3 -r 5 -c 4 -l 500",
     "Sensors 5 to 8 of module 3 every half second, until Ctrl-C."},
    {"kr7300d serials read --count 24 --out module1.txt", "Save the serial numbers of positions 1 to 24."},
    {"kr7300d serials write module1.txt --address 2", "Write them into the module at address 2."},
};

// The order here is the order in which --help, each command's --help and the manual page list the
// exit statuses.
const std::pair<ExitStatus, const char*> kExitStatuses[] = {
    {ExitStatus::Ok, "everything asked was done"},
    {ExitStatus::Usage, "usage error: a mistake on the command line, a bad value, or no port given or "
                        "saved; nothing was sent"},
    {ExitStatus::PortUnavailable, "the port cannot be opened (the reason is printed; for a permission "
                                  "problem, join the dialout group), or it went away during the run"},
    {ExitStatus::NoAnswer, "no answer: a module did not answer in time, or a scan found none"},
    {ExitStatus::BadAnswer, "bad answer: cut short, a wrong CRC, from another address or function, or "
                            "an exception"},
    {ExitStatus::FileError, "file error: a list file cannot be read, is malformed or has a wrong check "
                            "byte (nothing was sent), or cannot be written"},
};

// What each status a record carries means; its token comes from the module library.
const std::pair<ReplyStatus, const char*> kStatusMeanings[] = {
    {ReplyStatus::Ok, "a good answer"},
    {ReplyStatus::NoReply, "nothing came back in time"},
    {ReplyStatus::CutShort, "the answer was cut short"},
    {ReplyStatus::TooLong, "more bytes came than the answer has"},
    {ReplyStatus::CrcWrong, "the answer's CRC is wrong: spoilt on the line"},
    {ReplyStatus::OtherAddress, "a module at another address answered; detail: its address, in decimal"},
    {ReplyStatus::OtherFunction, "the answer is to another function"},
    {ReplyStatus::Exception, "the module refused, with its exception code in hex (01 illegal function, "
                             "02 illegal data address, 03 illegal data value, 04 device failure)"},
    {ReplyStatus::Malformed, "right length, CRC, address and function, but not the bytes this answer has"},
    {ReplyStatus::EchoDiffers, "a serial-number write's echo holds other bytes than were written"},
    {ReplyStatus::NotOpen, "the port was not open: nothing was sent"},
    {ReplyStatus::WriteFailed, "the port refused the request; detail: the system's reason"},
    {ReplyStatus::PortLost, "the port went away while waiting; detail: the system's reason"},
    {ReplyStatus::LineBusy, "the line never fell quiet for the request (noise, another talker) and no "
                            "good answer came"},
    {ReplyStatus::PortError, "the port stayed open but reading from it kept failing; detail: the "
                             "system's reason"},
    {ReplyStatus::GatewayNoPath, "a Modbus TCP gateway answered for the module: it has no path to that "
                                 "address (exception 0A); the module was not asked"},
    {ReplyStatus::GatewayNoReply, "a Modbus TCP gateway answered for the module: the module did not "
                                  "respond to it (exception 0B)"},
    {ReplyStatus::Cancelled, "ended before an answer came; in the service tool's recordings only, as "
                             "kr7300d prints no record for a poll that Ctrl-C or --for cut off"},
};

// "exception-NN" for the exception, whose token carries its code.
QString tokenPattern(ReplyStatus status) {
    // The exception token is built with code 0, and its last two characters are replaced by NN;
    // every other status's token is used as it is.
    if (status == ReplyStatus::Exception)
        return replyStatusToken(ReplyOutcome{status, 0}).chopped(2) + QStringLiteral("NN");
    return replyStatusToken(status);
}

// Greedy word wrap. Words are split on spaces only, so runs of spaces collapse and a newline stays
// inside a word. Each line is indented by indent, and the indent counts against width: with indent
// 8 and width 79, a word joins the line while 8 + line + 1 + word stays at or under 79.
QString wrap(const QString& text, int indent, int width = 79) {
    QString out;
    QString line;
    const QString margin(indent, u' ');
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The check needs a non-empty line, so a word longer than the width still goes on a line
        // of its own, unbroken, instead of producing an empty line.
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > width) {
            out += margin + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // Empty or all-space text gives an empty string, with no newline.
    if (!line.isEmpty())
        out += margin + line + u'\n';
    return out;
}

QString optionLines(const std::vector<OptionSpec>& options) {
    QString out;
    for (const OptionSpec& option : options) {
        const QString heading = optionHeading(option);
        // A heading with a short form is indented by 2 and one without by 6; the help text follows
        // on the next lines, wrapped with an 8-space margin.
        out += (option.shortName.isNull() ? QStringLiteral("      ") : QStringLiteral("  ")) + heading +
               u'\n' + wrap(optionHelp(option), 8);
    }
    return out;
}

QString operandHelp(const OperandSpec& operand) {
    // The operand's help, then ': ' and the range that rangeText gives for its value when that
    // range is not empty, then a full stop.
    QString text = operand.help;
    if (const QString range = rangeText(operand.value); !range.isEmpty())
        text += QStringLiteral(": ") + range;
    return text + u'.';
}

QString exitStatusLines() {
    QString text = QStringLiteral("Exit status:\n");
    // The meaning is wrapped with a 5-space margin and the first line's margin is cut off, because
    // "  N  " already fills those 5 columns; later lines keep the margin and line up under the
    // text while the code is one digit.
    for (const auto& [status, meaning] : kExitStatuses)
        text += QStringLiteral("  %1  ").arg(exitCode(status)) + wrap(QString::fromUtf8(meaning), 5).mid(5);
    return text;
}

QString statusLines() {
    QString text = QStringLiteral("Statuses (and the exit status each leads to):\n");
    // Each status's token pattern is followed by the exit status that exitStatusOf gives for it,
    // then by its meaning wrapped with a 6-space margin.
    for (const auto& [status, meaning] : kStatusMeanings)
        text += QStringLiteral("  %1 (%2)\n").arg(tokenPattern(status)).arg(exitCode(exitStatusOf(status))) +
                wrap(QString::fromUtf8(meaning), 6);
    return text;
}

// What follows the command's name in its synopsis: its operand and its own options.
QString synopsisArguments(const CommandSpec& spec) {
    // Only the command's own options are named, since synopsis adds [common options] for the rest.
    // An option's value name, when it has one, goes inside the brackets after the option.
    QStringList words;
    if (spec.operand)
        words << spec.operand->name;
    for (const OptionSpec& option : spec.own)
        words << QStringLiteral("[--") + option.name +
                     (option.valueName.isEmpty() ? QString() : u' ' + option.valueName) + u']';
    return words.join(u' ');
}

QString synopsis(const CommandSpec& spec) {
    const QString arguments = synopsisArguments(spec);
    return QStringLiteral("kr7300d ") + spec.name + (arguments.isEmpty() ? QString() : u' ' + arguments) +
           QStringLiteral(" [common options]");
}

// Text for troff: backslashes doubled, hyphens as minus signs, no line opening with a control character.
QString roff(const QString& text) {
    // Backslashes are replaced first, by \e, troff's printable backslash; done after the next
    // replacements, this step would also change the backslashes those replacements add.
    QString out = text;
    out.replace(u'\\', QLatin1String("\\e")).replace(u'-', QLatin1String("\\-"));
    // Troff reads a line that starts with . or ' as a request, and the zero-width \& in front
    // keeps such a line as text. These replacements only catch lines after a newline, so the start
    // of the text is checked below.
    out.replace(QLatin1String("\n."), QLatin1String("\n\\&."))
        .replace(QLatin1String("\n'"), QLatin1String("\n\\&'"));
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QLatin1String("\\&"));
    return out;
}

// A tagged paragraph whose tag is bold words and italic value: ".BI "\-a, \-\-address " "N"".
QString roffTag(const QString& bold, const QString& italic) {
    // An operand has only an italic name and a switch only a bold heading. Otherwise both halves
    // are quoted so spaces stay inside one argument to .BI, and the trailing space keeps the bold
    // and italic parts apart.
    if (bold.isEmpty())
        return QStringLiteral(".TP\n.I ") + roff(italic) + u'\n';
    if (italic.isEmpty())
        return QStringLiteral(".TP\n.B ") + roff(bold) + u'\n';
    return QStringLiteral(".TP\n.BI \"%1 \" \"%2\"\n").arg(roff(bold), roff(italic));
}

QString roffOptions(const std::vector<OptionSpec>& options) {
    QString out;
    for (const OptionSpec& option : options) {
        // The bold part is "-x, --name" when the option has a short form x, and "--name" alone
        // when it has none; the value name becomes the italic part.
        QString bold = option.shortName.isNull() ? QString() : QStringLiteral("-%1, ").arg(option.shortName);
        bold += QStringLiteral("--") + option.name;
        out += roffTag(bold, option.valueName) + roff(optionHelp(option)) + u'\n';
    }
    return out;
}

} // namespace

QString commandName(Command command) {
    return specOf(command).name;
}

QString commandHelp(Command command) {
    const CommandSpec& spec = specOf(command);
    const QString usage = QStringLiteral("Usage: ");
    // "Usage: " is 7 characters, so the synopsis is wrapped with a 7-space margin and the first
    // line's margin is dropped; continuation lines then start under the synopsis's first word.
    QString text = usage + wrap(synopsis(spec), int(usage.size())).mid(usage.size()) + u'\n';
    text += wrap(spec.description, 0) + u'\n';
    if (spec.operand)
        text += QStringLiteral("Arguments:\n  ") + spec.operand->name + u'\n' +
                wrap(operandHelp(*spec.operand), 8) + u'\n';
    if (!spec.own.empty())
        text += QStringLiteral("Options:\n") + optionLines(spec.own) + u'\n';
    text += QStringLiteral("Common options:\n") + optionLines(spec.common) + u'\n';
    // Only read gets the statuses, because its records are the ones that carry them.
    if (command == Command::Read)
        text += statusLines() + u'\n';
    text += exitStatusLines();
    return text;
}

QString programHelp() {
    QString text = QStringLiteral("Usage: kr7300d COMMAND [OPTIONS]\n"
                                  "       kr7300d --help | --version\n\n");
    text += wrap(QString::fromUtf8(kAbout), 0);
    text += QStringLiteral("\nCommands:\n");
    // arg(name, -15) pads the name with spaces on the right to 15 characters, so the summaries
    // start in one column.
    for (const CommandSpec& spec : commandSpecs())
        text += QStringLiteral("  %1%2\n").arg(spec.name, -15).arg(spec.summary);
    text += QStringLiteral("\nCommon options (each command's --help lists those it takes):\n");
    text += optionLines(commonOptionSpecs());
    // --version is not among the common option specs, so it is written here by hand, as the manual
    // page also does.
    text += QStringLiteral("      --version\n") + wrap(QStringLiteral("Show the version and exit."), 8);
    text += u'\n';
    text += QStringLiteral("Files:\n");
    text += wrap(QString::fromUtf8(kFiles), 2);
    text += QStringLiteral("\nCtrl-C:\n");
    text += wrap(QString::fromUtf8(kInterrupting), 2);
    text += QStringLiteral("\nExamples:\n");
    for (const auto& [command, what] : kExamples)
        text += QStringLiteral("  ") + QString::fromUtf8(command) + u'\n' + wrap(QString::fromUtf8(what), 6);
    text += u'\n' + exitStatusLines();
    return text;
}

QString manualPage() {
    // The .TH line leaves its date field empty and takes the version from KR7300_VERSION, which
    // must expand to a string literal to join the literals around it.
    QString page =
        QStringLiteral(".TH KR7300D 1 \"\" \"kr7300d " KR7300_VERSION "\" \"User Commands\"\n"
                       ".SH NAME\nkr7300d \\- the KR7300D temperature module from the command line\n"
                       ".SH SYNOPSIS\n");
    for (const CommandSpec& spec : commandSpecs()) {
        const QString arguments = synopsisArguments(spec);
        // Each synopsis line is the command name in bold, its arguments escaped for troff, then
        // common options in italic, with .br breaking the line.
        page += QStringLiteral(".B kr7300d %1\n").arg(roff(spec.name)) +
                (arguments.isEmpty() ? QString() : roff(arguments) + u'\n') +
                QStringLiteral("[\\fIcommon options\\fR]\n.br\n");
    }
    page += QStringLiteral(".B kr7300d \\-\\-help\n.br\n.B kr7300d \\-\\-version\n");
    page += QStringLiteral(".SH DESCRIPTION\n") + roff(QString::fromUtf8(kAbout)) + u'\n';
    page += QStringLiteral(".PP\nEach command's \\fB\\-\\-help\\fR prints its part of this page.\n");
    page += QStringLiteral(".SH COMMANDS\n");
    for (const CommandSpec& spec : commandSpecs()) {
        page += QStringLiteral(".SS \"%1\"\n").arg(roff(spec.name));
        page += roff(spec.description) + u'\n';
        if (spec.operand)
            page += roffTag(QString(), spec.operand->name) + roff(operandHelp(*spec.operand)) + u'\n';
        page += roffOptions(spec.own);
        // The common options where this command differs from the rest.
        std::vector<OptionSpec> differing;
        // Each of the command's common options is compared by help text with the general option of
        // the same name. Only options whose help differs are repeated under the command; the rest
        // are left to COMMON OPTIONS.
        for (const OptionSpec& option : spec.common)
            for (const OptionSpec& general : commonOptionSpecs())
                if (option.name == general.name && optionHelp(option) != optionHelp(general))
                    differing.push_back(option);
        page += roffOptions(differing);
    }
    page += QStringLiteral(".SH COMMON OPTIONS\n");
    page += roffOptions(commonOptionSpecs());
    page += QStringLiteral(".TP\n.B \\-\\-version\nShow the version and exit.\n");
    page += QStringLiteral(".SH STATUSES\n") +
            roff(QStringLiteral("Each record of read carries one of these words in its status column "
                                "(CSV), field (JSON) or column (table); they are the ones the service "
                                "tool's recordings write. Where a status has a detail, it goes in the "
                                "detail column of the CSV (empty otherwise), the \"detail\" field of the "
                                "JSON object (absent otherwise), and after the status in the table.")) +
            u'\n';
    // Each status becomes a tagged paragraph: the token pattern in bold, then its meaning and,
    // except for Cancelled, the exit status it leads to.
    for (const auto& [status, meaning] : kStatusMeanings) {
        page +=
            QStringLiteral(".TP\n.B %1\n").arg(roff(tokenPattern(status))) + roff(QString::fromUtf8(meaning));
        // No record of kr7300d is cancelled, so no exit status follows from it.
        page += status == ReplyStatus::Cancelled
                    ? QStringLiteral(".\n")
                    : QStringLiteral(" (exit status %1).\n").arg(exitCode(exitStatusOf(status)));
    }
    page += QStringLiteral(".SH SIGNALS\n") + roff(QString::fromUtf8(kInterrupting)) + u'\n';
    page += QStringLiteral(".SH FILES\n") + roff(QString::fromUtf8(kFiles)) + u'\n';
    page += QStringLiteral(".SH EXIT STATUS\n");
    // Each exit status is a bold numeric tag, followed by its meaning.
    for (const auto& [status, meaning] : kExitStatuses)
        page +=
            QStringLiteral(".TP\n.B %1\n").arg(exitCode(status)) + roff(QString::fromUtf8(meaning)) + u'\n';
    page += QStringLiteral(".SH EXAMPLES\n");
    for (const auto& [command, what] : kExamples)
        page += QStringLiteral(".TP\n.B ") + roff(QString::fromUtf8(command)) + u'\n' +
                roff(QString::fromUtf8(what)) + u'\n';
    page += QStringLiteral(".SH SEE ALSO\n.BR kr7300d\\-tool (1),\n.BR kr7300d\\-sim (1)\n");
    return page;
}
