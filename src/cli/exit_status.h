// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What kr7300d's exit status tells a script. Stated in every --help and the manual page.
enum class ExitStatus : int {
    Ok = 0,              // everything asked was done
    Usage = 2,           // a mistake on the command line or no port to use; nothing was sent
    PortUnavailable = 3, // the port cannot be opened, or went away during the run
    NoAnswer = 4,        // a module did not answer (timeout), or a scan found none
    BadAnswer = 5,       // an answer was cut short, corrupt, from another address, or an exception
    FileError = 6,       // a list file cannot be read, is malformed, or cannot be written
};

inline int exitCode(ExitStatus status) {
    return int(status);
}
