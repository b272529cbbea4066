// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// A value, or why there is none: what a function returns where it may fail for a reason its
// caller shows or acts on. The reason is a message for people by default; a layer whose callers
// tell reasons apart gives its own type (an enum, a verdict). Outcome<void, Why> is "done, or why
// not".
//
//     Outcome<ListToWrite> load(...) { if (bad) return failure(QStringLiteral("...")); return list; }
//     const auto loaded = load(...);
//     if (!loaded) complain(loaded.why()); else use(*loaded);

// The reason an Outcome is made from, kept apart from a value so that the two may share a type.
template <typename Why>
struct Failure {
    Why why;
};

template <typename Why>
Failure<std::decay_t<Why>> failure(Why&& why) {
    return {std::forward<Why>(why)};
}

template <typename T, typename Why = QString>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <typename W>
    Outcome(Failure<W> failure) : state_(std::in_place_index<1>, Why(std::move(failure.why))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; asking a failed outcome for it throws std::bad_variant_access.
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    // Why there is no value; asking a good outcome throws std::bad_variant_access.
    const Why& why() const { return std::get<1>(state_); }

private:
    std::variant<T, Why> state_;
};

template <typename Why>
class [[nodiscard]] Outcome<void, Why> {
public:
    Outcome() = default;
    template <typename W>
    Outcome(Failure<W> failure) : why_(Why(std::move(failure.why))) {}

    bool ok() const { return !why_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Why it was not done; asking a good outcome throws std::bad_optional_access.
    const Why& why() const { return why_.value(); }

private:
    std::optional<Why> why_;
};
