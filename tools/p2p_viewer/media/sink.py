"""Where rebuilt frames go: video and audio elementary streams plus a description of every frame."""

import json
import os
import time


class FileSink:
    def __init__(self, directory, limit):
        self.directory = directory
        self.limit = limit
        self.frames = []
        self.first_frame_at = None  # time.monotonic() of the first frame written
        os.makedirs(directory, exist_ok=True)
        self.video = open(os.path.join(directory, "video.es"), "wb")
        self.audio = open(os.path.join(directory, "audio.es"), "wb")

    @property
    def full(self):
        return self.limit and len(self.frames) >= self.limit

    def write(self, frame):
        if self.full:
            return
        if self.first_frame_at is None:
            self.first_frame_at = time.monotonic()
        (self.audio if frame.audio else self.video).write(frame.data)
        self.frames.append(frame.describe())

    def close(self, summary):
        self.video.close()
        self.audio.close()
        summary["frames"] = self.frames
        with open(os.path.join(self.directory, "summary.json"), "w") as out:
            json.dump(summary, out)
