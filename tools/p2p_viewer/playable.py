"""Turns the elementary streams the viewer wrote into one file a player takes (Matroska, by ffmpeg with
stream copy), and plays it with ffplay when there is a display."""

import os
import subprocess

from .media import rtp

VIDEO_CLOCK = 90000


def frame_rate(video):
    """From the RTP time stamps of the video frames; 15 when there are too few to tell."""
    if len(video) < 2 or video[-1]["timestamp"] == video[0]["timestamp"]:
        return 15
    return round((len(video) - 1) * VIDEO_CLOCK / ((video[-1]["timestamp"] - video[0]["timestamp"]) & 0xFFFFFFFF), 2)


def audio_input(audio, path):
    first = audio[0]
    if first["aac"]:
        return ["-f", "aac", "-i", path]  # ADTS frames
    index = first["audio_byte"] & 0x0F
    rate = rtp.SAMPLE_RATES[index] if index < len(rtp.SAMPLE_RATES) else 8000
    return ["-f", "alaw", "-ar", str(rate), "-ac", "2" if first["stereo"] else "1", "-i", path]


def mux(directory, frames):
    """directory/viewer.mkv from directory/video.es and audio.es; returns its path, or None."""
    video = [f for f in frames if not f["audio"]]
    audio = [f for f in frames if f["audio"]]
    if not video:
        return None
    out = os.path.join(directory, "viewer.mkv")
    command = ["ffmpeg", "-y", "-loglevel", "error", "-framerate", str(frame_rate(video)),
               "-f", "hevc" if video[0]["hevc"] else "h264", "-i", os.path.join(directory, "video.es")]
    if audio:
        command += audio_input(audio, os.path.join(directory, "audio.es"))
    command += ["-c", "copy", out]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print("ffmpeg could not mux the streams:", result.stdout.strip(), flush=True)
        return None
    return out


def play(path):
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("no display: play it with  ffplay", path, flush=True)
        return
    subprocess.run(["ffplay", "-loglevel", "error", "-autoexit", path])
