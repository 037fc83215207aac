// Reads save files with the game's own decoders and says what they hold, one line per file:
//     mechshift-check FILE...
//     LevelData.dat: ok levels=10 unlocked=3 stars=3,3,0,... first=0
//     player.dat: ok level=12 health=40 xp=10 stamina=50
//     LevelData.dat: unreadable: truncated: 4 bytes needed, 1 left at byte 93
// The kind of record is told by the file name ("player.dat", else progress). Exit code: 0 when every file
// reads, 1 when one does not (a missing file counts as unreadable), 2 on a bad command line.
#include <cstdio>
#include <filesystem>
#include <string>

#include "frontend/level_manager.h"
#include "io/files.h"
#include "level/player_save.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mechshift-check FILE...\n");
        return 2;
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::string why;
        auto bytes = ms::readFile(path, ms::LevelData::kMaxFileBytes, &why);
        std::string out;
        if (bytes && path.filename() == "player.dat") {
            if (auto d = ms::PlayerData::deserialize(*bytes, &why))
                out = "ok level=" + std::to_string(d->level) + " health=" + std::to_string(d->health) +
                      " xp=" + std::to_string(d->xp) + " stamina=" + ms::formatGeneral(d->stamina);
        } else if (bytes) {
            if (auto d = ms::LevelData::decode(*bytes, &why)) {
                int unlocked = 0;
                for (bool b : d->getLevels()) unlocked += b ? 1 : 0;
                std::string stars;
                for (auto s : d->getStars()) stars.append(stars.empty() ? "" : ",").append(std::to_string(s));
                out = "ok levels=" + std::to_string(d->getLevels().size()) + " unlocked=" + std::to_string(unlocked) +
                      " stars=" + stars + " first=" + (d->getIsGameStartedFirstTime() ? "1" : "0");
            }
        }
        if (out.empty()) {
            out = "unreadable: " + why;
            rc = 1;
        }
        std::printf("%s: %s\n", path.filename().c_str(), out.c_str());
    }
    return rc;
}
