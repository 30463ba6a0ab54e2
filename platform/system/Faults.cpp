#include "platform/system/Faults.h"

#include <array>
#include <vector>

namespace faults {
namespace {

struct Rule {
    HRESULT result;
    int times; // -1: for ever
    int after;
};

std::array<std::vector<Rule>, std::size_t(Op::Count)> g_rules;

} // namespace

namespace detail {
int g_calls[std::size_t(Op::Count)] = {};
bool g_any = false;
} // namespace detail

void Inject(Op op, HRESULT result, int times, int after) {
    g_rules[std::size_t(op)].push_back(Rule{result, times, after});
    detail::g_any = true;
}

HRESULT detail::Injected(Op op) {
    std::vector<Rule>& rules = g_rules[std::size_t(op)];
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (it->after > 0) {
            --it->after;
            continue;
        }
        HRESULT r = it->result;
        if (it->times > 0 && --it->times == 0) rules.erase(it);
        return r;
    }
    return 0;
}

int Calls(Op op) {
    return detail::g_calls[std::size_t(op)];
}

void Reset() {
    // Given back, not kept: tests count what is allocated around a Reset.
    for (std::vector<Rule>& rules : g_rules)
        rules = std::vector<Rule>();
    for (int& calls : detail::g_calls)
        calls = 0;
    detail::g_any = false;
}

} // namespace faults
