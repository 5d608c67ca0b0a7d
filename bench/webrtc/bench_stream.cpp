/*
 * Makes the WebRTC benchmark's H.264 clip with ffmpeg and reads its access units into memory. Also
 * gives process-wide CPU time, resident memory, a monotonic microsecond clock and a UDP socket
 * bound to a kernel-chosen loopback port.
 */
#include "bench_stream.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "process.h"

bool MakeBenchStream(const std::string& path, int seconds, BenchStream* out) {
    // allf=t makes the added noise change from frame to frame; ffmpeg's own output goes to
    // /dev/null.
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -t " +
                          std::to_string(seconds) +
                          " -vf noise=alls=30:allf=t -pix_fmt yuv420p -c:v libx264 -bf 0 -g 50 -b:v 2M -maxrate 2M "
                          "-bufsize 2M -f h264 '" + path + "' >/dev/null 2>&1";
    if (testsupport::RunCommand(command) != 0) return false;
    out->path = path;
    out->frames = facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264, facadetest::ReadBytes(path));
    // An output with no access units counts as failure, just like a non-zero exit.
    return !out->frames.empty();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentKiB() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kib = 0;
    while (fgets(line, sizeof line, status)) {
        // Keeps the number after the VmRSS: line, in KiB; the result is 0 when the file cannot be
        // opened or has no such line.
        if (strncmp(line, "VmRSS:", 6) == 0) kib = atof(line + 6);
    }
    fclose(status);
    return kib;
}

int64_t MonotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LoopbackSink::LoopbackSink() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel pick one; getsockname reads it back.
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t len = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
}

LoopbackSink::~LoopbackSink() { close(fd_); }
