// The benchmark's stream and measuring helpers: one H.264 file, its frames in memory, CPU and memory
// of this process, loopback sinks that take datagrams and never answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media_reader.h"

struct BenchStream {
    std::string path;  // Annex B file, for ffmpeg
    std::vector<facadetest::AccessUnit> frames;
};

// 640x480 H.264 at 2 Mbit/s and 25 fps with a key frame every 2 s; false when ffmpeg failed.
bool MakeBenchStream(const std::string& path, int seconds, BenchStream* out);

double CpuSeconds();      // this process, every thread
double ResidentKiB();     // VmRSS
int64_t MonotonicUs();

// A UDP socket bound on 127.0.0.1 that nobody reads: the kernel drops what overflows its buffer.
class LoopbackSink {
public:
    LoopbackSink();
    ~LoopbackSink();
    LoopbackSink(const LoopbackSink&) = delete;
    LoopbackSink& operator=(const LoopbackSink&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
