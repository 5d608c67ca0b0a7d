// The two pushers the benchmark compares, each sending the benchmark stream `pushes` times at once in
// real time to nginx through the arrival proxy.
#pragma once

#include "bench_media.h"
#include "push_run.h"

namespace livebench {

// The SDK, in this process: ov_init, StartPushStreaming commands, a camera thread per push.
PushRun RunSdkPushes(const BenchMedia& media, int pushes, const RunSetup& setup);
// `ffmpeg -re -c copy` from the FLV of the same frames, one process per push.
PushRun RunFfmpegPushes(const BenchMedia& media, int pushes, const RunSetup& setup);

}  // namespace livebench
