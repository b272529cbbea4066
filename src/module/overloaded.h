// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One visitor for a std::variant from several lambdas.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out: clang before 17 deduces no aggregate's template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
