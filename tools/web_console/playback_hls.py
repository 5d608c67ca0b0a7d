"""Turns the playback relay's recording, while it grows, into an HLS playlist the page plays from its first
picture: the file is fed to ffmpeg as it grows, and ffmpeg copies the H.264 stream into 1-s segments. When
the file has not grown for IDLE_S the playback is taken as over: ffmpeg's input ends, so it writes the last
segment and closes the playlist (a playback may be shorter than one group of pictures). One remux at a time;
a new playback replaces the previous one. ffmpeg's complaints go to the recording's name + ".hls.log".

Threads: restart and stop come from the web server's executor; each remux runs on a thread of its own that
waits for the first bytes and feeds ffmpeg, and ends with the playback or when a newer one starts."""

import glob
import os
import subprocess
import threading
import time

PLAYLIST = "vod.m3u8"
# How long the device may take to send the playback's first bytes, and how long a pause means its end.
FIRST_BYTES_S = 15
IDLE_S = 2.0
POLL_S = 0.1
CHUNK = 64 * 1024


class PlaybackHls:
    def __init__(self, recording, hls_dir):
        self.recording = recording
        self.hls_dir = hls_dir
        self.lock = threading.Lock()
        self.process = None
        self.generation = 0

    def restart(self):
        """Drops the previous playlist and starts the remux once the new recording has bytes; returns at once."""
        with self.lock:
            self.generation += 1
            generation = self.generation
            self.stop_locked()
            for path in glob.glob(os.path.join(self.hls_dir, "vod*")):
                os.remove(path)
        threading.Thread(target=self.remux, args=(generation,), daemon=True).start()

    def remux(self, generation):
        deadline = time.monotonic() + FIRST_BYTES_S
        while time.monotonic() < deadline and not self.has_bytes():
            time.sleep(POLL_S)
        with self.lock:
            if generation != self.generation or not self.has_bytes():
                return
            self.process = process = subprocess.Popen(
                ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "flv", "-i", "pipe:0", "-map", "0:v", "-c", "copy",
                 "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_playlist_type", "event",
                 "-hls_segment_filename", os.path.join(self.hls_dir, "vod-%04d.ts"),
                 os.path.join(self.hls_dir, PLAYLIST)],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=open(self.recording + ".hls.log", "w"),
                start_new_session=True)
        try:
            self.feed(process.stdin, generation)
            process.stdin.close()
        except (BrokenPipeError, ValueError):
            pass  # stopped, or ffmpeg gave up on the input

    def feed(self, sink, generation):
        """Copies the recording into sink while it grows, until it rests for IDLE_S or a newer playback starts."""
        with open(self.recording, "rb") as source:
            rested_since = time.monotonic()
            while generation == self.generation and time.monotonic() - rested_since < IDLE_S:
                data = source.read(CHUNK)
                if data:
                    sink.write(data)
                    sink.flush()
                    rested_since = time.monotonic()
                else:
                    time.sleep(POLL_S)

    def has_bytes(self):
        return os.path.exists(self.recording) and os.path.getsize(self.recording) > 13  # more than the FLV header

    def stop(self):
        with self.lock:
            self.generation += 1
            self.stop_locked()

    def stop_locked(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.process = None
