#include "engine/state/clicker_state.h"

namespace norvex {

constinit ClickerState clickerState;

}  // namespace norvex
