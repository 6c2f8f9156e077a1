#include "ProcessLibrary.h"

#include "Settings.h"
#include "mapfile/ChosenRegisterMap.h"

#include <new>
#include <string>

namespace corvane_sim {

Library& ProcessLibrary()
{
    // Never destroyed: it has nothing to flush, and tearing its maps down
    // would be most of the work a short run does at exit. Kept in static
    // storage, everything it holds stays reachable for the leak checkers.
    alignas(Library) static unsigned char storage[sizeof(Library)];
    static Library* const library = [] {
        const LibrarySettings& settings = ProcessSettings().library;
        // Kept, like the library, for the whole process.
        static const ChosenMap* const chosen =
            new ChosenMap(ChooseRegisterMap(settings.registerMap));
        auto* withMap =
            new (storage) Library(settings, chosen->map ? *chosen->map : StandardRegisterMap());
        if (!chosen->map) {
            withMap->RefuseOpens(std::string(kRegisterMapVariable) + ": " + chosen->problem,
                                 chosen->hint);
        }
        return withMap;
    }();
    return *library;
}

}  // namespace corvane_sim
