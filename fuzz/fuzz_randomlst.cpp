// fuzz_randomlst - Random.lst as the drawing library meets it: CreateDrawnArray when the library
// is built over a data folder of three drawings, choices in both orders, and the store at its
// end; and ArchiveDrawnArray on its own, which must either load a whole array that stores and
// loads back unchanged, or answer false and leave the array as it was.
#include "fuzz/FuzzSupport.h"

#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/system/Clock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool Same(const std::vector<CDrawn>& a, const std::vector<CDrawn>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].strPath != b[i].strPath || (a[i].bDrawn != 0) != (b[i].bDrawn != 0)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"a.rdr", "b.rdr", "Third.RDR"})
        if (!fuzz::WriteFile(fuzz::DataPath() + name, fuzz::RenderFile(100, 100))) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetAllGlobals();
    clk::UseVirtual();
    fuzz::WriteSettings();
    const std::string file = fuzz::DataPath() + "Random.lst";
    fuzz::WriteFile(file, data, size);

    pFileList = new CFileList();
    for (int i = 0; i < 4; ++i)
        pFileList->GetNextDrawing(true);
    pFileList->GetNextDrawing(false);

    fuzz::WriteFile(file, data, size);
    std::vector<CDrawn> loaded{CDrawn("untouched", TRUE)};
    if (pFileList->ArchiveDrawnArray(loaded, false)) {
        if (!pFileList->ArchiveDrawnArray(loaded, true)) __builtin_trap();
        std::vector<CDrawn> again;
        if (!pFileList->ArchiveDrawnArray(again, false) || !Same(again, loaded)) __builtin_trap();
    } else if (loaded.size() != 1 || loaded[0].strPath != "untouched") {
        __builtin_trap();
    }
    delete pFileList;
    pFileList = nullptr;
    ResetAllGlobals();
    return 0;
}
