#include "platform/backends/Backends.h"

#ifdef VELLIUM_HAVE_QT
#include "platform/backends/qt/QtEntry.h"
#endif

namespace backend {
namespace {

// An array needs an element even when no backend with a screen was built.
constexpr Entry kEntries[] = {
#ifdef VELLIUM_HAVE_QT
    kQtEntry,
#endif
    Entry{nullptr, nullptr, nullptr},
};

} // namespace

std::span<const Entry> Entries() {
    return std::span<const Entry>(kEntries, std::size(kEntries) - 1);
}

const Entry* Choose() {
    for (const Entry& e : Entries())
        if (e.available()) return &e;
    return nullptr;
}

} // namespace backend
