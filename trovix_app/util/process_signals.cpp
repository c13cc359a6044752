/*
 * Ignores SIGXFSZ where defined, so oversized writes fail instead.
 */
#include "util/process_signals.h"

#include <csignal>

namespace ProcessSignals {

void ignoreFileSizeLimitSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace ProcessSignals
