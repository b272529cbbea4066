// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/invocation.h"

#include "cli/completion.h"
#include "cli/option_table.h"
#include "module/protocol.h"

#include <QLocale>
#include <cmath>
#include <map>

namespace {

const QString kProgram = QStringLiteral("kr7300d");

// For command "read" and message "unknown option --x" this gives "kr7300d read: unknown option
// --x" followed by "Try 'kr7300d read --help'." on the next line, with status Usage and no
// invocation.
ParsedArguments usage(const QString& command, const QString& message) {
    ParsedArguments parsed;
    parsed.status = ExitStatus::Usage;
    const QString who = command.isEmpty() ? kProgram : kProgram + u' ' + command;
    parsed.text = who + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + who +
                  QStringLiteral(" --help'.\n");
    return parsed;
}

ParsedArguments printed(const QString& text) {
    ParsedArguments parsed;
    parsed.text = text;
    return parsed;
}

// An option word as typed: "--count=3", "--count", "-c3", "-c".
struct OptionWord {
    QString typed; // "--count", "-c": as mistakes name it
    QString name;  // after the dashes, before any '='
    bool isShort = false;
    std::optional<QString> value; // given in the same word
};

// "--count=3" has '=' at index 7, so name is mid(2, 5) = "count" and value is "3". A short word
// takes only its first letter as the name, so "-c3" is "-c" with value "3". "-abc" is "-a" with
// value "bc".
OptionWord optionWord(const QString& argument) {
    OptionWord word;
    if (argument.startsWith(QLatin1String("--"))) {
        const qsizetype equals = argument.indexOf(u'=');
        word.name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        word.typed = QStringLiteral("--") + word.name;
        if (equals >= 0)
            word.value = argument.mid(equals + 1);
    } else {
        word.isShort = true;
        word.name = argument.mid(1, 1);
        word.typed = argument.left(2);
        if (argument.size() > 2)
            word.value = argument.mid(2);
    }
    return word;
}

// The first match in list order wins. A short word matches only options that have a short name.
const OptionSpec* findOption(const std::vector<const OptionSpec*>& options, const OptionWord& word) {
    for (const OptionSpec* option : options)
        if (word.isShort ? (!option->shortName.isNull() && word.name == QString(option->shortName))
                         : word.name == option->name)
            return option;
    return nullptr;
}

// Checks across options, and the defaults that follow from others.
std::optional<QString> completeInvocation(Invocation& invocation, const std::map<QString, QString>& given) {
    const auto has = [&](const char* name) { return given.count(QLatin1String(name)) > 0; };
    switch (invocation.command) {
    case Command::Scan:
        if (invocation.scanFrom > invocation.scanTo)
            return QStringLiteral("--from %1 lies after --to %2")
                .arg(invocation.scanFrom)
                .arg(invocation.scanTo);
        break;
    case Command::Read: {
        if (has("polls") && has("for"))
            return QStringLiteral("give --polls or --for, not both");
        // One poll unless told otherwise; --every alone polls until interrupted.
        if (!has("polls") && !has("for") && !has("every"))
            invocation.polls = 1;
        // The sensors from --first to the last one. With --first 1 it is kRegisterCount; with
        // --first kRegisterCount it is one.
        const int sensors = kRegisterCount - invocation.firstSensor + 1;
        if (!has("count"))
            invocation.registers = sensors;
        else if (invocation.registers > sensors)
            return QStringLiteral("--first %1 --count %2 reads past sensor %3")
                .arg(invocation.firstSensor)
                .arg(invocation.registers)
                .arg(kRegisterCount);
        break;
    }
    case Command::Address:
        if (has("address") && !has("set"))
            return QStringLiteral("--address goes with --set; without it the address is read by "
                                  "broadcast from the one module on the line");
        break;
    case Command::SerialsWrite:
        // The order of the entries is checked only when both --from and --to are given.
        if (invocation.fromEntry && invocation.toEntry && *invocation.fromEntry > *invocation.toEntry)
            return QStringLiteral("--from %1 lies after --to %2")
                .arg(*invocation.fromEntry)
                .arg(*invocation.toEntry);
        break;
    case Command::Identify:
    case Command::Count:
    case Command::SerialsRead:
        break;
    }
    return std::nullopt;
}

} // namespace

ParsedArguments parseInvocation(const QStringList& arguments) {
    std::vector<const OptionSpec*> commonOptions;
    for (const OptionSpec& option : commonOptionSpecs())
        commonOptions.push_back(&option);

    // Common options may stand before the command; everything after it is the command's.
    QStringList before;
    int at = 0;
    // Scanning stops at the first word that does not start with '-', or that is exactly "-"; that
    // word is the command. Help, manual, completion and version here end the parse at once.
    for (; at < arguments.size() && arguments.at(at).startsWith(u'-') && arguments.at(at) != u"-"; ++at) {
        const QString& argument = arguments.at(at);
        if (argument == u"--help" || argument == u"-h")
            return printed(programHelp());
        if (argument == u"--manual")
            return printed(manualPage());
        // Only the word right after --completion is checked, and it must be "bash".
        if (argument == u"--completion")
            return at + 1 < arguments.size() && arguments.at(at + 1) == u"bash"
                       ? printed(bashCompletion())
                       : usage({}, QStringLiteral("--completion takes the shell: bash"));
        if (argument == u"--version")
            return printed(versionText());
        before << argument;
        // A value of a common option given as a separate word.
        const OptionWord word = optionWord(argument);
        const OptionSpec* option = findOption(commonOptions, word);
        // A common option whose value is in the next word takes that word too, so "--port
        // /dev/ttyS0 read" does not read the device as the command. Unknown words here are only
        // collected and are reported later against the command.
        if (option && !option->valueName.isEmpty() && !word.value && at + 1 < arguments.size())
            before << arguments.at(++at);
    }
    if (at >= arguments.size())
        return usage({}, before.isEmpty() ? QStringLiteral("no command given")
                                          : QStringLiteral("no command given after the options"));

    QString name = arguments.at(at++);
    // "help serials read" joins the last two words into the command name that the spec list uses.
    if (name == u"help") {
        if (at >= arguments.size())
            return printed(programHelp());
        name = arguments.at(at);
        if (name == u"serials" && at + 1 < arguments.size())
            name += u' ' + arguments.at(at + 1);
        for (const CommandSpec& spec : commandSpecs())
            if (name == spec.name)
                return printed(commandHelp(spec.command));
        return usage({}, QStringLiteral("no such command: %1").arg(name));
    }
    if (name == u"serials") {
        if (at >= arguments.size())
            return usage(name, QStringLiteral("say 'read' or 'write'"));
        // "serials --help" prints the help of both serials commands, since no subcommand is chosen
        // yet.
        if (arguments.at(at) == u"--help" || arguments.at(at) == u"-h")
            return printed(commandHelp(Command::SerialsRead) + u'\n' + commandHelp(Command::SerialsWrite));
        name += u' ' + arguments.at(at++);
    }
    const CommandSpec* found = nullptr;
    for (const CommandSpec& spec : commandSpecs())
        if (name == spec.name)
            found = &spec;
    if (!found)
        return usage({}, QStringLiteral("no such command: %1").arg(name));
    const CommandSpec& spec = *found;

    std::vector<const OptionSpec*> allowed;
    for (const OptionSpec& option : spec.own)
        allowed.push_back(&option);
    // A common option is added only when no own option has the same long name, so the command's
    // own option overrides it.
    for (const OptionSpec& option : spec.common)
        if (!findOption(allowed, optionWord(QStringLiteral("--") + option.name)))
            allowed.push_back(&option);

    // Each option's value by its name, at most once; and the operands.
    std::map<QString, QString> given;
    QStringList operands;
    // Words given before the command are parsed again here against the command's allowed options.
    // A common option that this command does not allow is rejected like any other unknown option.
    const QStringList rest = before + arguments.mid(at);
    bool optionsEnd = false;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& argument = rest.at(i);
        // Operands are words without a leading dash, a lone "-", and every word after "--".
        if (optionsEnd || !argument.startsWith(u'-') || argument == u"-") {
            operands << argument;
            continue;
        }
        if (argument == u"--") {
            optionsEnd = true;
            continue;
        }
        // Help is printed only if the parse reaches it before an earlier error in the list.
        if (argument == u"-h" || argument == u"--help")
            return printed(commandHelp(spec.command));
        const OptionWord word = optionWord(argument);
        const OptionSpec* option = findOption(allowed, word);
        if (!option)
            return usage(name, QStringLiteral("unknown option %1").arg(word.typed));
        QString value;
        // A flag rejects "=value". A valued option takes its inline value, or else the next word
        // even when that word starts with '-'.
        if (option->valueName.isEmpty()) {
            if (word.value)
                return usage(name, QStringLiteral("%1 takes no value").arg(word.typed));
        } else if (word.value) {
            value = *word.value;
        } else if (i + 1 < rest.size()) {
            value = rest.at(++i);
        } else {
            return usage(name, QStringLiteral("%1 needs a value (%2)").arg(word.typed, option->valueName));
        }
        // Duplicates are counted by long name, so "-c 3 --count 4" is "given twice".
        if (given.count(option->name))
            return usage(name, QStringLiteral("--%1 given twice").arg(option->name));
        given[option->name] = value;
    }

    Invocation invocation;
    invocation.command = spec.command;
    // Each allowed option, own ones first, is read from its given text or from its default. An
    // option with neither leaves its Invocation field at the struct's initial value.
    for (const OptionSpec* option : allowed) {
        const auto it = given.find(option->name);
        if (it == given.end() && option->defaultValue.isEmpty())
            continue;
        const QString text = it == given.end() ? option->defaultValue : it->second;
        const auto value = readValue(option->value, text);
        if (!value)
            return usage(name, QStringLiteral("bad value for --%1: '%2' (expected %3)")
                                   .arg(option->name, text,
                                        rangeText(option->value).isEmpty() ? option->valueName
                                                                           : rangeText(option->value)));
        if (option->store)
            option->store(invocation, *value);
    }

    // A command with an operand needs exactly one. For a command without one, any operand is
    // reported below as unexpected.
    if (spec.operand) {
        const OperandSpec& operand = *spec.operand;
        const QString range = rangeText(operand.value);
        if (operands.isEmpty())
            return usage(name, QStringLiteral("give %1").arg(operand.noun) +
                                   (range.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(range)));
        if (operands.size() > 1)
            return usage(name, QStringLiteral("one %1 only").arg(operand.name));
        const QString text = operands.takeFirst();
        const auto value = readValue(operand.value, text);
        if (!value)
            return usage(name, QStringLiteral("bad %1 '%2' (expected %3)")
                                   .arg(operand.name, text, range.isEmpty() ? operand.name : range));
        operand.store(invocation, *value);
    }
    if (!operands.isEmpty())
        return usage(name, QStringLiteral("unexpected argument '%1'").arg(operands.first()));
    // Runs last, because its checks depend on every value stored above.
    if (const auto mistake = completeInvocation(invocation, given))
        return usage(name, *mistake);

    ParsedArguments parsed;
    parsed.invocation = invocation;
    return parsed;
}

// "1.5m" does not end in "ms" or "s" but does end in "m", so number is "1.5" and scale is 60000,
// giving 90000. A bare "30" keeps the default scale of seconds and gives 30000.
std::optional<qint64> parseDuration(const QString& text) {
    struct Unit {
        const char* suffix;
        double ms;
    };
    // Longest suffix first: "ms" before "m" and "s".
    static const Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}};
    QString number = text;
    double scale = 1000;
    for (const Unit& unit : kUnits) {
        if (text.endsWith(QLatin1String(unit.suffix))) {
            number = text.chopped(qsizetype(qstrlen(unit.suffix)));
            scale = unit.ms;
            break;
        }
    }
    // A leading digit is required, so "-1", "+1", ".5" and a bare unit such as "s" are all
    // rejected.
    if (number.isEmpty() || !(number.at(0).isDigit()))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    const double ms = value * scale;
    // Up to a year; a duration that rounds to no time at all is no duration.
    if (!ok || !std::isfinite(ms) || ms < 1 || ms > 366.0 * 24 * 3600000)
        return std::nullopt;
    // Rounds to the nearest millisecond, so "1.5ms" becomes 2.
    return qint64(std::llround(ms));
}

QString versionText() {
    // KR7300_VERSION is joined into the literal at compile time, and the text ends in a newline
    // for direct printing.
    return kProgram + QStringLiteral(" " KR7300_VERSION "\n");
}
