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

struct OpState {
    std::vector<Rule> rules;
    int calls = 0;
};

std::array<OpState, std::size_t(Op::Count)> g_ops;
bool g_any = false;

} // namespace

void Inject(Op op, HRESULT result, int times, int after) {
    g_ops[std::size_t(op)].rules.push_back(Rule{result, times, after});
    g_any = true;
}

HRESULT Check(Op op) {
    OpState& s = g_ops[std::size_t(op)];
    ++s.calls;
    if (!g_any) return 0;
    for (auto it = s.rules.begin(); it != s.rules.end(); ++it) {
        if (it->after > 0) {
            --it->after;
            continue;
        }
        HRESULT r = it->result;
        if (it->times > 0 && --it->times == 0) s.rules.erase(it);
        return r;
    }
    return 0;
}

int Calls(Op op) {
    return g_ops[std::size_t(op)].calls;
}

void Reset() {
    for (OpState& s : g_ops)
        s = OpState{};
    g_any = false;
}

} // namespace faults
