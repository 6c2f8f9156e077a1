#include "mapfile/ChosenRegisterMap.h"

#include <utility>

namespace corvane_sim {

RegisterMap MapOfFile(MapFile file)
{
    return RegisterMap(std::move(file.registers), std::move(file.stateTag), std::move(file.text));
}

ChosenMap ChooseRegisterMap(const char* path)
{
    ChosenMap chosen;
    if (path == nullptr || *path == '\0') {
        chosen.map = &StandardRegisterMap();
        return chosen;
    }
    auto loaded = LoadRegisterMapFile(path);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        chosen.problem = Describe(path, *error);
        return chosen;
    }
    chosen.fromFile =
        std::make_unique<const RegisterMap>(MapOfFile(std::move(std::get<MapFile>(loaded))));
    chosen.map = chosen.fromFile.get();
    return chosen;
}

}  // namespace corvane_sim
