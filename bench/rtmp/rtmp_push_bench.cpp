// Push throughput of the RTMP client against ffmpeg: the same H.264+AAC stream goes to the same local
// nginx as fast as the socket takes it, through IOT_RTMP_* and with `ffmpeg -c copy -f flv`, each at two
// stream lengths (a 60 s clip once and four times over), so that the fixed start-up (ffmpeg's process, probing; the client's connect) is told
// apart from the steady-state cost per megabyte. Every run's recording at nginx is read back: every
// frame must have arrived. Prints both pushers' steady-state throughput and CPU per MB, their start-up,
// the ratios, and the client's heap allocations per frame once it is past its first frames.
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "flv_file.h"
#include "media_pusher.h"
#include "media_reader.h"
#include "peers.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"

namespace {

using facadetest::MediaPusher;
using facadetest::PushMedia;
using facadetest::PushStep;

constexpr int kSeconds = 60;
constexpr int kLongLoops = 4;  // the longer stream is the clip this many times over
constexpr int kRepeats = 3;    // the fastest of these runs counts: the machine is shared
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
constexpr size_t kWarmUpFrames = 200;  // buffers have grown and the configurations are out

// What one push cost, and what nginx recorded of it.
struct Run {
    double wall_s = 0;
    double cpu_s = 0;
    uint64_t recorded_bytes = 0;  // media tag bodies in nginx's recording
    size_t frames = 0;            // media frames sent
    bool ok = false;              // sent without a failure and recorded frame for frame
};

// Steady-state cost from two lengths of the same stream: the difference is free of the fixed start-up.
struct Figures {
    double mb_per_s = 0;
    double cpu_s_per_mb = 0;
    double start_wall_s = 0;
    double start_cpu_s = 0;
};

struct ClientAllocations {
    uint64_t warm_up = 0;  // connect, set-up and the first frames
    double per_frame = 0;
};

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The clip `loops` times over, its times running on.
PushMedia Looped(const PushMedia& clip, int loops) {
    PushMedia media{{}, clip.fps, {}, clip.sample_rate};
    for (int i = 0; i < loops; ++i) {
        media.video.insert(media.video.end(), clip.video.begin(), clip.video.end());
        media.audio.insert(media.audio.end(), clip.audio.begin(), clip.audio.end());
    }
    return media;
}

// Waits until nginx has written the whole recording (it does so when the publisher has gone), then checks
// it frame for frame: as many audio and video tags as were sent. Sets the recorded bytes.
bool RecordedInFull(const testsupport::NginxPeer& nginx, const std::string& stream, size_t frames, Run* run) {
    std::vector<facadetest::FlvTag> tags;
    size_t media_tags = 0;
    for (int attempt = 0; attempt < 500 && media_tags < frames; ++attempt) {
        if (attempt > 0) usleep(10 * 1000);
        tags = facadetest::ReadFlvTags(nginx.RecordPath(stream));
        media_tags = 0;
        run->recorded_bytes = 0;
        for (const facadetest::FlvTag& tag : tags) {
            const bool configuration = tag.body.size() > 1 && tag.body[1] == 0;  // AVC and AAC sequence headers
            if (tag.type == 18 || configuration) continue;
            ++media_tags;
            run->recorded_bytes += tag.body.size();
        }
    }
    if (media_tags != frames) std::fprintf(stderr, "%s: %zu of %zu frames recorded\n", stream.c_str(), media_tags, frames);
    return media_tags == frames;
}

Run PushWithClient(const PushMedia& media, std::string url, ClientAllocations* allocations) {
    Run run;
    rtmp_client_s* client = nullptr;
    if (IOT_RTMP_Init(&client) != 0) return run;
    zenq_rtmp_config_s config{};
    config.timestamp_type = 1;
    config.video_format = ZENQ_RTMP_VIDEO_FORMAT_AVC;
    config.audio_format = ZENQ_RTMP_AUDIO_FORMAT_AAC;
    config.audio_rate = ZENQ_RTMP_AUDIO_RATE_44K;
    config.audio_extern_rate = ZENQ_RTMP_AUDIO_EXTERN_RATE_44100;
    config.audio_bit = ZENQ_RTMP_AUDIO_BIT_16BIT;
    config.duration_s = kSeconds;
    IOT_RTMP_SetConfig(client, &config);
    const std::vector<PushStep> schedule = facadetest::PushSchedule(media);
    MediaPusher pusher(media);

    const uint64_t at_start = AllocationCount();
    const double wall = WallSeconds(), cpu = CpuSeconds(RUSAGE_SELF);
    int failures = IOT_RTMP_Connect(client, url.data()) == 0 && IOT_RTMP_SendMetadata(client) == 0 ? 0 : 1;
    uint64_t warmed = at_start;
    for (size_t i = 0; i < schedule.size() && failures == 0; ++i) {
        if (i == kWarmUpFrames) warmed = AllocationCount();
        failures += pusher.Send(client, schedule[i]) != 0;
    }
    const uint64_t steady_allocations = AllocationCount() - warmed;
    IOT_RTMP_Disconnect(client);
    run.wall_s = WallSeconds() - wall;
    run.cpu_s = CpuSeconds(RUSAGE_SELF) - cpu;
    IOT_RTMP_Deinit(client);
    run.frames = schedule.size();
    run.ok = failures == 0;
    allocations->warm_up = warmed - at_start;
    allocations->per_frame = static_cast<double>(steady_allocations) / static_cast<double>(schedule.size() - kWarmUpFrames);
    return run;
}

Run PushWithFfmpeg(const std::string& flv, const std::string& url) {
    Run run;
    for (const facadetest::FlvTag& tag : facadetest::ReadFlvTags(flv)) {
        run.frames += tag.type != 18 && !(tag.body.size() > 1 && tag.body[1] == 0);
    }
    const double wall = WallSeconds(), cpu = CpuSeconds(RUSAGE_CHILDREN);
    run.ok = testsupport::RunCommand("timeout 120 ffmpeg -nostdin -v error -i '" + flv + "' -c copy -f flv '" + url +
                                     "'") == 0;
    run.wall_s = WallSeconds() - wall;
    run.cpu_s = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return run;
}

// The fastest of kRepeats runs (wall and CPU taken apart), each checked at nginx.
template <typename Push>
Run Fastest(const testsupport::NginxPeer& nginx, const std::string& name, Push push) {
    Run best;
    best.ok = true;
    for (int i = 0; i < kRepeats; ++i) {
        const std::string stream = name + std::to_string(i);
        Run run = push("rtmp://127.0.0.1:" + std::to_string(nginx.rtmp_port()) + "/live/" + stream);
        run.ok = run.ok && RecordedInFull(nginx, stream, run.frames, &run);
        best.ok = best.ok && run.ok;
        best.wall_s = i == 0 ? run.wall_s : std::min(best.wall_s, run.wall_s);
        best.cpu_s = i == 0 ? run.cpu_s : std::min(best.cpu_s, run.cpu_s);
        best.recorded_bytes = run.recorded_bytes;
        best.frames = run.frames;
    }
    return best;
}

Figures FromTwoLengths(const Run& short_run, const Run& long_run) {
    Figures f;
    const double mb = static_cast<double>(long_run.recorded_bytes - short_run.recorded_bytes) / 1e6;
    f.mb_per_s = mb / (long_run.wall_s - short_run.wall_s);
    f.cpu_s_per_mb = (long_run.cpu_s - short_run.cpu_s) / mb;
    const double short_mb = static_cast<double>(short_run.recorded_bytes) / 1e6;
    f.start_wall_s = short_run.wall_s - short_mb / f.mb_per_s;
    f.start_cpu_s = short_run.cpu_s - short_mb * f.cpu_s_per_mb;
    return f;
}

void Print(const char* name, const Run& short_run, const Run& long_run, const Figures& f) {
    std::printf("%-7s %3d s: wall %6.3f s cpu %6.3f s | %3d s: wall %6.3f s cpu %6.3f s | steady %6.1f MB/s %6.4f cpu s/MB"
                " | start-up wall %6.3f s cpu %6.3f s%s\n",
                name, kSeconds, short_run.wall_s, short_run.cpu_s, kSeconds * kLongLoops, long_run.wall_s, long_run.cpu_s,
                f.mb_per_s, f.cpu_s_per_mb, f.start_wall_s, f.start_cpu_s,
                short_run.ok && long_run.ok ? "" : "  (FAILED)");
}

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

bool MakeMedia(const testsupport::TempDir& dir) {
    const std::string h264 = dir.File("bench.h264"), aac = dir.File("bench.aac");
    // A camera-like bit rate (2 Mbit/s at 640x360), so the push moves real volumes of data.
    return testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=" +
                                   std::to_string(kFps) + " -t " + std::to_string(kSeconds) +
                                   " -pix_fmt yuv420p -c:v libx264 -preset veryfast -b:v 2M -g 50 -bf 0 -f h264 '" +
                                   h264 + "'") == 0 &&
           facadetest::MakeAdtsAac(aac, kSeconds, kSampleRate, 2) &&
           testsupport::RunCommand("ffmpeg -nostdin -v error -y -i '" + h264 + "' -i '" + aac + "' -c copy -f flv '" +
                                   dir.File("short.flv") + "'") == 0 &&
           testsupport::WriteFile(dir.File("loops.txt"), Repeated("file '" + dir.File("short.flv") + "'\n", kLongLoops)) &&
           testsupport::RunCommand("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + dir.File("loops.txt") +
                                   "' -c copy -f flv '" + dir.File("long.flv") + "'") == 0;
}

}  // namespace

int main() {
    testsupport::TempDir dir;
    if (!MakeMedia(dir)) {
        std::fprintf(stderr, "could not make the benchmark media with ffmpeg\n");
        return 1;
    }
    const PushMedia clip{facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264,
                                                     facadetest::ReadBytes(dir.File("bench.h264"))),
                         kFps, facadetest::ReadAdtsFrames(facadetest::ReadBytes(dir.File("bench.aac"))), kSampleRate};
    const PushMedia looped = Looped(clip, kLongLoops);
    testsupport::NginxPeer nginx;
    if (!nginx.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    std::printf("media: %zu video + %zu audio frames, %d s; pushed once and %d times over, fastest of %d runs each\n",
                clip.video.size(), clip.audio.size(), kSeconds, kLongLoops, kRepeats);
    ClientAllocations allocations;
    const Run client_short =
        Fastest(nginx, "cs", [&](const std::string& url) { return PushWithClient(clip, url, &allocations); });
    const Run client_long =
        Fastest(nginx, "cl", [&](const std::string& url) { return PushWithClient(looped, url, &allocations); });
    const Run ffmpeg_short =
        Fastest(nginx, "fs", [&](const std::string& url) { return PushWithFfmpeg(dir.File("short.flv"), url); });
    const Run ffmpeg_long =
        Fastest(nginx, "fl", [&](const std::string& url) { return PushWithFfmpeg(dir.File("long.flv"), url); });
    const Figures client = FromTwoLengths(client_short, client_long), ffmpeg = FromTwoLengths(ffmpeg_short, ffmpeg_long);
    Print("client", client_short, client_long, client);
    Print("ffmpeg", ffmpeg_short, ffmpeg_long, ffmpeg);
    std::printf("recorded at nginx, every frame of every run: client %.1f MB, ffmpeg %.1f MB for %d s\n",
                static_cast<double>(client_long.recorded_bytes) / 1e6,
                static_cast<double>(ffmpeg_long.recorded_bytes) / 1e6, kSeconds * kLongLoops);
    std::printf("ratio client/ffmpeg, steady state: throughput %.2f  cpu per MB %.2f\n", client.mb_per_s / ffmpeg.mb_per_s,
                client.cpu_s_per_mb / ffmpeg.cpu_s_per_mb);
    std::printf(
        "client allocations: %llu while connecting and sending the first %zu frames, then %.3f per frame"
        " (counted: %s)\n",
        static_cast<unsigned long long>(allocations.warm_up), kWarmUpFrames, allocations.per_frame,
        AllocationCounterScope());
    nginx.Stop();
    const bool ok = client_short.ok && client_long.ok && ffmpeg_short.ok && ffmpeg_long.ok;
    return ok ? 0 : 1;
}
