// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/invocation.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

// kr7300d's commands and options, each declared once: its names, its value's range, its default
// and its help. The parser checks by it, says its mistakes by it, and --help and the manual page
// are written from it.

enum class ValueKind {
    Switch,     // no value
    Number,     // a whole decimal number in low..high
    NumberList, // such numbers, comma-separated
    Rates,      // rates in low..high, comma-separated, or "all"
    Duration,   // 30s, 500ms, 10m, 2h; a plain number is seconds
    Choice,     // one of `choices`, stored as its index
    Text,       // anything but empty
};

struct ValueSpec {
    ValueKind kind = ValueKind::Switch;
    int low = 0;
    int high = 0;
    QStringList choices{};
    QString unit{}; // after the range, e.g. " ms"
};

using OptionValue = std::variant<std::monostate, int, QList<int>, qint64, QString>;
using StoreValue = void (*)(Invocation&, const OptionValue&);

struct OptionSpec {
    QString name{};      // --name
    QChar shortName{};   // -x, as mbpoll's users know it; null for none
    QString valueName{}; // "N", "MS", ...; empty for a switch
    ValueSpec value{};
    QString defaultValue{}; // read as if given when the option is absent; empty: none
    QString defaultText{};  // what an absent option means where no value says it
    QString help{};         // what it is; its range and default follow
    QString note{};         // said after them
    StoreValue store = nullptr;
};

// An argument that is no option: identify's POSITION, serials write's FILE.
struct OperandSpec {
    QString name{}; // "POSITION"
    QString noun{}; // "the POSITION", in "give the POSITION (1..255)"
    ValueSpec value{};
    QString help{};
    StoreValue store = nullptr;
};

struct CommandSpec {
    Command command = Command::Read;
    QString name{};
    QString summary{};
    QString description{};
    std::vector<OptionSpec> own{};    // the command's own options, in help order
    std::vector<OptionSpec> common{}; // the common options it takes, with its own defaults
    std::optional<OperandSpec> operand{};
};

const std::vector<CommandSpec>& commandSpecs();
const CommandSpec& specOf(Command command);
// The common options as the program's help and the manual list them, for every command at once.
const std::vector<OptionSpec>& commonOptionSpecs();
// The rates "--baud all" tries in a scan.
const QList<int>& allScanRates();

// What a value may be: "1..249", "1..249 each, comma-separated", "table, csv or json".
QString rangeText(const ValueSpec& value);
// The option's help with its range and default: "The module's address: 1..249 (default 1)."
QString optionHelp(const OptionSpec& option);
// "-a, --address N"
QString optionHeading(const OptionSpec& option);
// The value read and checked against its range; nullopt for anything else.
std::optional<OptionValue> readValue(const ValueSpec& value, const QString& text);
