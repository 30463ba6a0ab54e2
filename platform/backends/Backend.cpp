#include "platform/backends/Backend.h"

#include "platform/backends/headless/Headless.h"

namespace backend {
namespace {
DisplayBackend* g_backend = nullptr;
}

DisplayBackend& Get() {
    return g_backend ? *g_backend : DefaultHeadless();
}

void Set(DisplayBackend* b) {
    g_backend = b;
}

} // namespace backend
