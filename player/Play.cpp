#include "player/Play.h"
namespace player {
int PlayMain(int&, char**, const std::string&) {
    return 1;
}
} // namespace player
