#pragma once

// How the process answers signals that would otherwise end it without a word.
namespace ProcessSignals {

// Call once at start-up. A write past the file-size limit (`ulimit -f`) raises SIGXFSZ, which
// by default ends the process and loses every change not yet saved. Ignored, the write fails
// instead with the system's reason ("File too large"), which the caller reports as it reports
// any failed write.
void ignoreFileSizeLimitSignal();

} // namespace ProcessSignals
