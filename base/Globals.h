// Globals.h - a subsystem's process-wide variables with their initial values, written once in a
// list that both defines them and returns them to those values. A run of the program starts
// from the initial values, and the tests run many runs in one process, so each subsystem's reset
// must give back exactly what the definitions gave: with one list, a new variable cannot be
// forgotten by the reset, nor reset to another value than it starts with.
//
//   #define PAPER_GLOBALS(X) X(int, iRandomIndex, 0) X(RECT, rcPaper)
//   PAPER_GLOBALS(VELLIUM_DEFINE_GLOBAL)
//   void ResetPaperGlobals() { PAPER_GLOBALS(VELLIUM_RESET_GLOBAL) }
//
// An entry without an initial value is value-initialised (zero, empty, null). The type may be an
// array (`int[64]`); a type with a comma in it needs an alias.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#define VELLIUM_DEFINE_GLOBAL(type, name, ...) std::type_identity_t<type> name{__VA_ARGS__};
#define VELLIUM_RESET_GLOBAL(type, name, ...)                                                      \
    globals::Restore(name, std::type_identity_t<type>{__VA_ARGS__});

namespace globals {

template <class T>
requires(!std::is_array_v<T>) void Restore(T& variable, T&& initial) {
    variable = std::move(initial);
}

template <class T, std::size_t N> void Restore(T (&variable)[N], const T (&initial)[N]) {
    std::copy(initial, initial + N, variable);
}

} // namespace globals
