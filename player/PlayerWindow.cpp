#include "player/PlayerWindow.h"
