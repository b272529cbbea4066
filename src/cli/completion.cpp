// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/completion.h"

#include "cli/option_table.h"

#include <map>
#include <vector>

namespace {

// A word in single quotes, as bash reads it back unchanged.
QString quoted(const QString& word) {
    QString text = word;
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so it's comes out as
    // 'it'\''s'. An empty word comes out as '', which a case branch uses as the pattern for an
    // empty $1.
    text.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

// What follows an option or stands as an operand, as the script offers it: the value's words,
// "<file>" for a path, "<number>" for a value with nothing to offer. Empty for a switch.
QString valueWords(const ValueSpec& value) {
    switch (value.kind) {
    case ValueKind::Switch:
        return {};
    case ValueKind::Number:
    case ValueKind::NumberList:
    case ValueKind::Duration:
        return QStringLiteral("<number>");
    // The rates follow all in the order allScanRates gives them, separated by single spaces so
    // that compgen -W splits them into words.
    case ValueKind::Rates: {
        QStringList words{QStringLiteral("all")};
        for (int rate : allScanRates())
            words << QString::number(rate);
        return words.join(u' ');
    }
    case ValueKind::Choice:
        return value.choices.join(u' ');
    case ValueKind::Text: // a device or a file
        return QStringLiteral("<file>");
    }
    // Reached only for a kind that none of the cases names; the empty result makes such an option
    // act as a switch in the script.
    return {};
}

// Each option's long form comes first, then its short form if it has one. removeDuplicates keeps
// the first of equal words, so an option that is both the command's own and common is offered
// once.
QStringList optionWords(const std::vector<OptionSpec>& options) {
    QStringList words;
    for (const OptionSpec& option : options) {
        words << QStringLiteral("--") + option.name;
        if (!option.shortName.isNull())
            words << QStringLiteral("-") + option.shortName;
    }
    words.removeDuplicates();
    return words;
}

// One branch of `case "$1 $2"` per value kind: the command's options (an option of its own
// before a common one of the same name, as the parser takes them).
void addValueBranches(std::map<QString, QStringList>& branches, const QString& command,
                      const std::vector<const OptionSpec*>& options) {
    // Names already handled. The caller puts a command's own options before the common ones, so
    // the first entry of a name decides its value words, and a later common option of that name is
    // skipped.
    QStringList seen;
    for (const OptionSpec* option : options) {
        if (seen.contains(option->name))
            continue;
        seen << option->name;
        const QString words = valueWords(option->value);
        // Switches give empty words, and options without a value name take no value. Neither gets
        // a branch, so the script treats both as words that need nothing after them.
        if (words.isEmpty() || option->valueName.isEmpty())
            continue;
        // Keyed by value words, so every command-option pair taking the same words joins one
        // branch. Before any command, command is empty and the pattern is ' --name', which matches
        // "$1 $2" when $1 is empty.
        branches[words] << quoted(command + QStringLiteral(" --") + option->name);
        if (!option->shortName.isNull())
            branches[words] << quoted(command + QStringLiteral(" -") + option->shortName);
    }
}

} // namespace

// Builds three sets of case branches from the command table, then splices them and the quoted
// command words into a fixed script, between the case and esac lines of its helper functions.
QString bashCompletion() {
    QStringList commands;                     // first words, as typed after kr7300d
    std::map<QString, QStringList> following; // "serials" -> read write
    std::map<QString, QStringList> kinds;     // value words -> "command option" patterns
    QString optionBranches;
    const auto addOptions = [&](const QString& command, const std::vector<OptionSpec>& own,
                                const std::vector<OptionSpec>& common) {
        // Own options first, then common ones: both the order of the offered words and the
        // first-name-wins rule of addValueBranches depend on this.
        std::vector<OptionSpec> all = own;
        all.insert(all.end(), common.begin(), common.end());
        optionBranches +=
            QStringLiteral("    %1) echo %2 ;;\n").arg(quoted(command), quoted(optionWords(all).join(u' ')));
        // These are pointers into all, which outlives the call below; addValueBranches builds
        // strings from them, so no pointer is kept past the lambda.
        std::vector<const OptionSpec*> pointers;
        for (const OptionSpec& option : all)
            pointers.push_back(&option);
        addValueBranches(kinds, command, pointers);
    };

    // The options allowed before a command are the common ones plus --version, stored under the
    // empty command name so that _kr7300d_options '' returns them. --version has no value name, so
    // it gets no value branch.
    std::vector<OptionSpec> before = commonOptionSpecs();
    before.push_back({.name = QStringLiteral("version")});
    addOptions(QString(), {}, before);
    for (const CommandSpec& spec : commandSpecs()) {
        // A two-word name such as serials read is split: its first word is offered once among the
        // commands, and the rest is added to that first word's list of second words.
        const QStringList words = spec.name.split(u' ');
        if (!commands.contains(words.first()))
            commands << words.first();
        if (words.size() > 1)
            following[words.first()] << words.mid(1).join(u' ');
        addOptions(spec.name, spec.own, spec.common);
        // The operand's pattern is the name followed by a space, which is what "$1 $2" becomes
        // when the script asks with an empty option.
        if (spec.operand)
            kinds[valueWords(spec.operand->value)] << quoted(spec.name + u' ');
    }
    // help is not in the command table. It is offered as a first word, and the script's help
    // branch completes the command that follows it.
    commands << QStringLiteral("help");

    QString kindBranches;
    // std::map iterates in key order, so the branches come out sorted by their value words and the
    // script is the same on every run.
    for (const auto& [words, patterns] : kinds) {
        // Six patterns a line.
        QStringList lines;
        // Patterns are joined with | in groups of six, and the groups with a backslash-newline,
        // which bash reads as a line continuation; 14 patterns give lines of 6, 6 and 2.
        for (qsizetype at = 0; at < patterns.size(); at += 6)
            lines << patterns.mid(at, 6).join(u'|');
        kindBranches += QStringLiteral("    %1) echo %2 ;;\n")
                            .arg(lines.join(QStringLiteral("|\\\n        ")), quoted(words));
    }
    QString followingBranches;
    for (const auto& [first, rest] : following)
        followingBranches +=
            QStringLiteral("    %1) echo %2 ;;\n").arg(quoted(first), quoted(rest.join(u' ')));

    const QString commandWords = quoted(commands.join(u' '));
    // In the generated _kr7300d, an option followed by a lone = skips the = and its value. An
    // option without = skips the next word only when _kr7300d_value says it takes one. A first
    // word that has second words joins the next word only if that word lies before the cursor.
    return QStringLiteral(
               "# bash completion for kr7300d: its commands, their options and the values these take.\n"
               "# Written by `kr7300d --completion bash` from the program's option table, as its help is.\n"
               "\n"
               "# The options of command $1 (empty: before the command).\n"
               "_kr7300d_options() {\n"
               "    case $1 in\n") +
           optionBranches +
           QStringLiteral(
               "    esac\n"
               "}\n"
               "\n"
               "# What option $2 of command $1 takes (empty $2: the command's operand): its words,\n"
               "# <file>, or <number> when there is nothing to offer; nothing for a switch.\n"
               "_kr7300d_value() {\n"
               "    case \"$1 $2\" in\n") +
           kindBranches +
           QStringLiteral("    esac\n"
                          "}\n"
                          "\n"
                          "# The second words of the commands named by two.\n"
                          "_kr7300d_second() {\n"
                          "    case $1 in\n") +
           followingBranches +
           QStringLiteral(
               "    esac\n"
               "}\n"
               "\n"
               "_kr7300d() {\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev= command= word value i=1 second\n"
               "    COMPREPLY=()\n"
               "    # The command: the first words that are neither options nor their values. Bash\n"
               "    # splits words at '=' and ':': --option=VALUE comes as three, tcp://HOST:PORT as five.\n"
               "    while ((i < COMP_CWORD)); do\n"
               "        word=${COMP_WORDS[i]}\n"
               "        if [[ $word == : ]]; then\n"
               "            ((i += 1))\n"
               "        elif [[ $word == -?* ]]; then\n"
               "            if [[ ${COMP_WORDS[i + 1]} == = ]]; then\n"
               "                ((i += 2))\n"
               "            elif [[ -n $(_kr7300d_value \"$command\" \"$word\") ]]; then\n"
               "                ((i += 1))\n"
               "            fi\n"
               "        elif [[ -z $command ]]; then\n"
               "            command=$word\n"
               "            second=$(_kr7300d_second \"$command\")\n"
               "            if [[ -n $second ]] && ((i + 1 < COMP_CWORD)); then\n"
               "                ((i += 1))\n"
               "                command+=\" ${COMP_WORDS[i]}\"\n"
               "            fi\n"
               "        fi\n"
               "        ((i += 1))\n"
               "    done\n"
               "\n"
               "    # An option's value: after the option, or after its '='.\n"
               "    ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
               "    [[ $cur == : || $prev == : ]] && return\n"
               "    if [[ $cur == = && $prev == -?* ]]; then\n"
               "        cur=\n"
               "    elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then\n"
               "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
               "    fi\n"
               "    if [[ $prev == -?* ]]; then\n"
               "        value=$(_kr7300d_value \"$command\" \"$prev\")\n"
               "        case $value in\n"
               "        '') ;;\n"
               "        '<number>') return ;;\n"
               "        '<file>')\n"
               "            compopt -o filenames 2>/dev/null\n"
               "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "            return\n"
               "            ;;\n"
               "        *)\n"
               "            mapfile -t COMPREPLY < <(compgen -W \"$value\" -- \"$cur\")\n"
               "            return\n"
               "            ;;\n"
               "        esac\n"
               "    fi\n"
               "\n"
               "    local words\n"
               "    case $command in\n"
               "    '')\n"
               "        words=$(_kr7300d_options '')\n"
               "        [[ $cur == -* ]] || words=") +
           commandWords +
           QStringLiteral("\n"
                          "        ;;\n"
                          "    help)\n"
                          "        words=") +
           commandWords +
           QStringLiteral("\n"
                          "        [[ $prev == help ]] || words=$(_kr7300d_second \"$prev\")\n"
                          "        ;;\n"
                          "    *)\n"
                          "        second=$(_kr7300d_second \"$command\")\n"
                          "        if [[ -n $second ]]; then\n"
                          "            words=$second\n"
                          "        elif [[ $cur == -* ]]; then\n"
                          "            words=$(_kr7300d_options \"$command\")\n"
                          "        elif [[ $(_kr7300d_value \"$command\" '') == '<file>' ]]; then\n"
                          "            compopt -o filenames 2>/dev/null\n"
                          "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
                          "            return\n"
                          "        else\n"
                          "            words=$(_kr7300d_options \"$command\")\n"
                          "        fi\n"
                          "        ;;\n"
                          "    esac\n"
                          "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
                          "}\n"
                          "complete -F _kr7300d kr7300d\n");
}
