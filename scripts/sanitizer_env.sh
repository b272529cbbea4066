# SPDX-License-Identifier: GPL-3.0-or-later
# Sanitizer settings shared by the sanitizer pass and the fuzz runs: any report ends the
# program with an error, leaks included (leaks inside the system's own libraries excepted).
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
